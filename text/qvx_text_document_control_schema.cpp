/*
 * Builds the catalogue entry of the "qvx.text_document" class: its labels, usage examples and
 * actions with their argument schemas. Small helpers each return the JSON-schema fragment of one
 * argument, and the export function combines them, so an argument shared by several actions reads
 * the same in each. Everything is built anew on each call and no state is kept.
 */
#include "text/qvx_text_document_control_schema.h"

#include <QStringList>

namespace qvx {
namespace {

// The smallest fragment, a type with a description; limits such as a minimum are added by the
// helper that needs them.
QVariantMap property(const QString& type, const QString& description)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("description"), description}};
}

// Describes an object that permits no argument outside the given properties, so a new argument has
// to be added to the action's property map as well as to the code that reads it. An empty required
// list makes every argument optional.
QVariantMap schema(const QVariantMap& properties, const QStringList& required)
{
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("required"), required},
            {QStringLiteral("additionalProperties"), false}};
}

// Revisions travel as text because a JSON number read as a double is exact only up to 2^53, while
// a revision can use all 64 bits.
QVariantMap revision()
{
    return property(QStringLiteral("string"), QStringLiteral("Unsigned decimal revision."));
}

// The description sends callers to list_documents, as handles have no meaning beyond the live
// document they were given out for.
QVariantMap document_handle()
{
    return property(QStringLiteral("string"),
                    QStringLiteral("Opaque live handle from list_documents; invalid after final close."));
}

// Both revisions are required, so a token holding just one of them does not satisfy the schema.
// The result is a nested object, unlike the plain string and integer arguments.
QVariantMap expected_content_token()
{
    return schema(
        {{QStringLiteral("binding_revision"), revision()}, {QStringLiteral("content_revision"), revision()}},
        {QStringLiteral("binding_revision"), QStringLiteral("content_revision")});
}

// The text is to be handed back as received, together with the same filters. A cursor made for one
// handle or identity is not meant to continue a listing of another.
QVariantMap cursor()
{
    return property(
        QStringLiteral("string"),
        QStringLiteral("Opaque continuation from the previous page; unchanged filters required."));
}

QVariantMap limit()
{
    // The bounds appear twice, in the description for readers and as keywords for schema checkers,
    // so both must change together. The default of 32 is given in the description alone.
    QVariantMap map =
        property(QStringLiteral("integer"), QStringLiteral("Rows per page, 1..64; default 32."));
    map.insert(QStringLiteral("minimum"), 1);
    map.insert(QStringLiteral("maximum"), 64);
    return map;
}

// Serves as a filter in list_bookmarks and as the target of a closed bookmark in the add and
// remove actions.
QVariantMap identity()
{
    return property(
        QStringLiteral("string"),
        QStringLiteral("Closed bookmark identity from list_bookmarks, or a known Note identity."));
}

QVariantMap path()
{
    return property(QStringLiteral("string"),
                    QStringLiteral("Absolute closed-file path. Does not read the file or open a tab."));
}

// The first line is 1, not 0; code that counts rows from zero has to convert.
QVariantMap line()
{
    return property(QStringLiteral("integer"), QStringLiteral("One-based logical line."));
}

// Counts bytes, not characters: after "é", which takes two bytes in UTF-8, the next offset is 2.
// It is text for the same reason as a revision.
QVariantMap byte_offset()
{
    return property(QStringLiteral("string"),
                    QStringLiteral("Zero-based UTF-8 byte offset as unsigned decimal; default 0."));
}

// The lower bound of 4 is the length of the longest UTF-8 scalar, so a page can hold at least one
// whole scalar and reading always moves forward.
QVariantMap max_bytes()
{
    return property(QStringLiteral("integer"),
                    QStringLiteral("Maximum source bytes, 4..4096; default 4096."));
}

}

QVX_control_provider_class_export qvx_text_document_control_export()
{
    // The access word given with each action: the listing and reading actions use this one, and
    // the two that change bookmarks use the other.
    const QString read_only = QStringLiteral("read_only");
    const QString annotation_only = QStringLiteral("annotation_only");
    QVX_control_provider_class_export result;
    // The required lists hold only what every form of a call needs. Adding and removing a bookmark
    // require just the line, because the target may be a live handle with its token or a closed
    // path or identity; that choice is told in the descriptions, not in the schema.
    result.id(QStringLiteral("qvx.text_document"))
        .label(QStringLiteral("Text documents"))
        .description(
            QStringLiteral("Live editor source and shared bookmarks, without document presentation."))
        .category(QStringLiteral("editor"))
        .usage(QStringLiteral("qvxctl call qvx.text_document list_documents --args-stdin"),
               QStringLiteral("List live document handles and source tokens."))
        .usage(QStringLiteral("qvxctl call qvx.text_document list_bookmarks --args-stdin"),
               QStringLiteral("Discover live and closed bookmarks. Closed lines are last-known coordinates."))
        .class_action(QStringLiteral("list_documents"),
                      QStringLiteral("List live documents once each. Follow next_cursor until complete."),
                      schema({{QStringLiteral("limit"), limit()}, {QStringLiteral("cursor"), cursor()}}, {}),
                      read_only)
        .class_action(
            QStringLiteral("read_source"),
            QStringLiteral("Read exact live UTF-8 source, including unsaved and pathless text. Nonzero "
                           "byte_offset requires the previous content token; offsets must be scalar "
                           "boundaries."),
            schema({{QStringLiteral("document_handle"), document_handle()},
                    {QStringLiteral("byte_offset"), byte_offset()},
                    {QStringLiteral("max_bytes"), max_bytes()},
                    {QStringLiteral("expected_content_token"), expected_content_token()}},
                   {QStringLiteral("document_handle")}),
            read_only)
        .class_action(
            QStringLiteral("list_bookmarks"),
            QStringLiteral("List live and closed marks with bounded live excerpts. Optionally select a "
                           "live handle or closed identity. Empty pages may advance across sparse "
                           "source; follow next_cursor."),
            schema({{QStringLiteral("limit"), limit()},
                    {QStringLiteral("cursor"), cursor()},
                    {QStringLiteral("document_handle"), document_handle()},
                    {QStringLiteral("identity"), identity()}},
                   {}),
            read_only)
        .class_action(
            QStringLiteral("add_bookmark"),
            QStringLiteral("Add idempotently by live handle plus expected_content_token, or by closed "
                           "path/identity. Closed add requires no revision and does not open or read "
                           "the file."),
            schema({{QStringLiteral("document_handle"), document_handle()},
                    {QStringLiteral("expected_content_token"), expected_content_token()},
                    {QStringLiteral("path"), path()},
                    {QStringLiteral("identity"), identity()},
                    {QStringLiteral("line"), line()}},
                   {QStringLiteral("line")}),
            annotation_only)
        .class_action(
            QStringLiteral("remove_bookmark"),
            QStringLiteral("Remove idempotently using a live content token, or a closed identity/path "
                           "and expected_annotation_revision, including when its file is "
                           "unavailable."),
            schema({{QStringLiteral("document_handle"), document_handle()},
                    {QStringLiteral("expected_content_token"), expected_content_token()},
                    {QStringLiteral("path"), path()},
                    {QStringLiteral("identity"), identity()},
                    {QStringLiteral("line"), line()},
                    {QStringLiteral("expected_annotation_revision"), revision()}},
                   {QStringLiteral("line")}),
            annotation_only);
    return result;
}

}
