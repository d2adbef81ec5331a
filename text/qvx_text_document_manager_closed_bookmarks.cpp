/*
 * Pages through the bookmarks kept for closed files, and sets or clears one of them at a time.
 * Both operations work on the same catalogue, a sorted map from a file's identity to its path,
 * lines and revision. A listing hands back its last row as a cursor together with the closed
 * revision, and the next page is refused if that revision has moved. An edit first works out which
 * file is meant, then checks for an open session and a matching revision, and writes only when
 * something changes.
 */
#include "text/qvx_text_document_manager_private.h"
#include "text/text_document_input_path.h"

#include <QFileInfo>

namespace {

using Entry = QVX_text_document_manager::Bookmark_entry;

constexpr int largest_listing = 1024;

QVariantMap bookmark_failure(const QString& code)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error_code"), code}};
}

}

QVariantMap QVX_text_document_manager::closed_bookmarks(const QString& identity,
                                                        const QString& after_identity, int after_line,
                                                        int limit, quint64 closed_revision) const
{
    if (!bookmarks_available())
        return bookmark_failure(QStringLiteral("unavailable"));
    const quint64 current = d->closed_bookmark_revision;
    // A line cursor needs its identity, and an identity cursor needs the current closed revision.
    // A first page may pass 0 to accept whatever revision is current. If the revision is now 7, a
    // page asked for with 6 is refused, because rows may have come or gone in between.
    if (limit < 1 || limit > largest_listing || after_line < 0 ||
        (after_line != 0 && after_identity.isEmpty()) ||
        (!after_identity.isEmpty() && closed_revision != current) ||
        (closed_revision != 0 && closed_revision != current))
        return bookmark_failure(QStringLiteral("stale"));
    // Starts at the later of the wanted identity and the cursor, so lowerBound passes over entries
    // already listed. Without an identity filter the cursor alone decides, and an empty one starts
    // at the first entry.
    const QString start =
        identity.isEmpty() ? after_identity : (identity < after_identity ? after_identity : identity);
    QVariantList rows;
    QString next_identity;
    int next_line = 0;
    for (auto it = d->closed_catalogue.lowerBound(start); it != d->closed_catalogue.cend(); ++it) {
        if (!identity.isEmpty() && it.key() != identity)
            break;
        const bool continued = it.key() == after_identity;
        for (const int line : it->lines) {
            // The listing goes on at the first line after the one the caller saw last.
            if (continued && line <= after_line)
                continue;
            if (rows.size() == limit) {
                const QVariantMap last = rows.constLast().toMap();
                next_identity = last.value(QStringLiteral("identity")).toString();
                next_line = last.value(QStringLiteral("line")).toInt();
                break;
            }
            rows.append(QVariantMap{{QStringLiteral("identity"), it.key()},
                                    {QStringLiteral("path"), it->path},
                                    {QStringLiteral("line"), line},
                                    {QStringLiteral("annotation_revision"), QString::number(it->revision)}});
        }
        if (!next_identity.isEmpty())
            break;
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("next_identity"), next_identity},
            {QStringLiteral("next_line"), next_line},
            {QStringLiteral("closed_revision"), QString::number(current)}};
}

// Sets or clears one line. Asking for a state that already holds under the same identity succeeds
// with changed false and leaves the entry and its revision alone.
QVariantMap QVX_text_document_manager::set_closed_bookmark(
    const QString& path, const QString& identity, int line, bool present,
    std::optional<quint64> expected_annotation_revision, const Closed_bookmark_admission& admission)
{
    if (!bookmarks_available() || !d->save_admission || d->workspace_close_pending)
        return bookmark_failure(QStringLiteral("unavailable"));
    // Exactly one of path and identity must be given: the comparison is true when both are empty
    // or both are filled. Clearing needs an expected revision, while setting may go without one.
    if (line < 1 || path.isEmpty() == identity.isEmpty() || (!present && !expected_annotation_revision))
        return bookmark_failure(QStringLiteral("invalid_arguments"));
    QString file;
    QString resolved_identity = identity;
    if (!path.isEmpty()) {
        if (QFileInfo(path).isRelative())
            return bookmark_failure(QStringLiteral("invalid_arguments"));
        file = qvx::resolve_text_document_input_path(path);
        resolved_identity = bookmark_identity_for_path(file);
    } else if (d->closed_catalogue.contains(identity)) {
        file = d->closed_catalogue.value(identity).path;
    } else if (!present && identity.startsWith(QLatin1String("file:")) &&
               QFileInfo(identity.mid(5)).isAbsolute()) {
        file = identity.mid(5);
    } else if (d->identity_to_path) {
        file = d->identity_to_path(identity);
    }
    if (file.isEmpty())
        return bookmark_failure(QStringLiteral("unknown_identity"));
    // No file has U+0000 in its name; a bookmark that no listing could show would be kept for good.
    if (present && (file.contains(QChar::Null) || (admission && !admission(resolved_identity, file, line))))
        return bookmark_failure(QStringLiteral("invalid_arguments"));
    const QString key = recorded_bookmark_path_key(file);
    // An open file's bookmarks belong to its session.
    for (const QVX_text_document_session* session : std::as_const(d->sessions_by_document_id))
        if (session->source_available() && (session->bookmark_identity() == resolved_identity ||
                                            recorded_bookmark_path_key(session->file_path()) == key))
            return bookmark_failure(QStringLiteral("stale"));
    QString stored_key = resolved_identity;
    // With no entry under the resolved identity, an entry with the same path key is used, so its
    // bookmarks move along instead of the file gaining a second entry.
    if (!d->closed_catalogue.contains(resolved_identity))
        for (auto it = d->closed_catalogue.cbegin(); it != d->closed_catalogue.cend(); ++it)
            if (recorded_bookmark_path_key(it->path) == key) {
                stored_key = it.key();
                break;
            }
    // A file with no entry starts from an empty one at the current catalogue revision, and that is
    // the value an expected revision is then compared with.
    Entry entry = d->closed_catalogue.value(stored_key,
                                            Entry{file, {}, d->bookmark_catalog_revision, resolved_identity});
    if (expected_annotation_revision && *expected_annotation_revision != entry.revision)
        return bookmark_failure(QStringLiteral("stale"));
    // A differing key counts as a change even when the line is already as asked, because the entry
    // still has to move to the resolved identity.
    const bool changed = present != entry.lines.contains(line) || stored_key != resolved_identity;
    if (changed) {
        // The lines stay in ascending order, which the listing's cursor relies on: 7 added to 4
        // and 9 goes between them.
        if (present && !entry.lines.contains(line))
            entry.lines.insert(std::lower_bound(entry.lines.begin(), entry.lines.end(), line), line);
        else if (!present)
            entry.lines.removeAll(line);
        d->closed_bookmarks_changed();
        // Read after the call above, so the entry carries the catalogue revision as that call
        // leaves it.
        entry.revision = d->bookmark_catalog_revision;
        entry.identity = resolved_identity;
        entry.path = file;
        // The old key goes first, so a moved entry is not listed twice. An entry with no lines
        // left is not stored again.
        d->closed_catalogue.remove(stored_key);
        if (entry.lines.isEmpty())
            d->closed_catalogue.remove(resolved_identity);
        else
            d->closed_catalogue.insert(resolved_identity, entry);
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("identity"), resolved_identity},
            {QStringLiteral("annotation_revision"), QString::number(entry.revision)},
            {QStringLiteral("closed_revision"), QString::number(d->closed_bookmark_revision)}};
}
