/*
 * Replaces source text in one live document for a control caller. The handle is resolved to a
 * session, the largest possible answers are measured, the deadline is tested, and then the manager
 * is asked to edit against the revisions the caller names. Its answer map becomes a success, or
 * its error code a failure. Measuring comes before the manager call because a refusal afterwards
 * would hide an edit already made.
 */
#include "text/qvx_text_document_control_private.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"

namespace {

// Twenty digits, as many as an unsigned 64-bit number can have, so no real revision takes more
// room in the measured answer.
const QString largest_revision = QStringLiteral("18446744073709551615");

// Missing or non-decimal text gives 0, because toULongLong returns 0 when it fails.
quint64 decimal_of(const QVariant& value)
{
    return value.toString().toULongLong();
}

}

qvx::QVX_control_result QVX_text_document_control::Impl::replace_source(const QVariantMap& arguments,
                                                                        Deadline deadline,
                                                                        const Accept_function& accept)
{
    const QString document_handle = arguments.value(QStringLiteral("document_handle")).toString();
    QVX_text_document_session* session = session_for_handle(document_handle);
    if (!session)
        return stale();

    // The edit is made only when the longest answer it can give, success or unknown outcome, is delivered.
    const qvx::QVX_control_result longest = qvx::QVX_control_result::success(
        QVariantMap{{QStringLiteral("document_handle"), document_handle},
                    {QStringLiteral("applied"), true},
                    {QStringLiteral("changed"), false},
                    {QStringLiteral("content_token"),
                     QVariantMap{{QStringLiteral("binding_revision"), largest_revision},
                                 {QStringLiteral("content_revision"), largest_revision}}},
                    {QStringLiteral("persistence"), QStringLiteral("pending")}});
    qvx::QVX_control_result unknown =
        failure(QStringLiteral("outcome_unknown"),
                QStringLiteral("The source edit outcome is unknown; read the source before retrying."));
    unknown.payload = QVariantMap{{QStringLiteral("outcome"), QStringLiteral("unknown")}};
    // Both answers are tried because which one is needed is known only after the edit. The success
    // uses false for "changed" since it is one letter longer than true.
    if (!qvx::qvx_text_document_control_result_fits(longest) || !accept(longest) ||
        !qvx::qvx_text_document_control_result_fits(unknown) || !accept(unknown))
        return oversized();

    // Without byte_offset the range stays empty, which the manager can tell from offset 0 with 0
    // bytes to delete.
    std::optional<std::pair<quint64, quint64>> range;
    if (arguments.contains(QStringLiteral("byte_offset")))
        range = std::pair{decimal_of(arguments.value(QStringLiteral("byte_offset"))),
                          decimal_of(arguments.value(QStringLiteral("delete_bytes")))};
    const QVariantMap expected = arguments.value(QStringLiteral("expected_content_token")).toMap();
    // The last point where lateness stops the edit; after the manager call the outcome is reported
    // however late it is.
    if (std::chrono::steady_clock::now() >= deadline)
        return qvx::qvx_text_document_control_expired();

    QVariantMap answer = manager->replace_text_source(
        session->view_ids().constFirst(), decimal_of(expected.value(QStringLiteral("binding_revision"))),
        decimal_of(expected.value(QStringLiteral("content_revision"))),
        arguments.value(QStringLiteral("source")).toString(), range);
    // Taking the flag out keeps "ok" from appearing in the payload sent to the caller.
    if (answer.take(QStringLiteral("ok")).toBool()) {
        answer.insert(QStringLiteral("document_handle"), document_handle);
        return qvx::QVX_control_result::success(answer);
    }
    const QString code = answer.value(QStringLiteral("error_code")).toString();
    if (code == QLatin1String("stale"))
        return stale();
    // This is the object measured above, so its size has already been accepted.
    if (code == QLatin1String("outcome_unknown"))
        return unknown;
    return failure(code, QStringLiteral("The live document refused the source edit."));
}
