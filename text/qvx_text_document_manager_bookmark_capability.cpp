/*
 * Converts the bookmark catalogue to and from the JSON kept with a workspace. Reading is all or
 * nothing: one malformed entry makes the catalogue unavailable, and no part of it is used. After a
 * successful read the closed entries go into the manager's catalogue and the open ones return to
 * the caller. Those are then matched with the restored documents and either handed to their
 * sessions or moved to the closed catalogue.
 */
#include "text/qvx_text_document_manager_private.h"

#include <QFileInfo>
#include <QJsonArray>

#include <limits>

namespace {

using Entry = QVX_text_document_manager::Bookmark_entry;

// A decimal string of 1 ..= 2^64 - 2, as the workspace stores its counters.
bool bookmark_serial(const QJsonValue& value, quint64& serial)
{
    bool ok = false;
    // A JSON number gives an empty string here and fails to parse, so "5" is accepted and 5 is
    // not. The output is written only on success.
    const quint64 parsed = value.toString().toULongLong(&ok, 10);
    if (!ok || parsed == 0 || parsed == std::numeric_limits<quint64>::max())
        return false;
    serial = parsed;
    return true;
}

// The revision is written as decimal text, the form that bookmark_serial demands when it is read
// back.
QJsonObject entry_object(const Entry& entry)
{
    QJsonArray lines;
    for (const int line : entry.lines)
        lines.append(line);
    return {{QStringLiteral("path"), entry.path},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("identity"), entry.identity},
            {QStringLiteral("revision"), QString::number(entry.revision)}};
}

// Strictly increasing whole numbers of 1 ..= 2^31 - 1.
bool read_lines(const QJsonArray& array, QList<int>& lines)
{
    // Starting from 0 puts the first line under the same rule as the rest. The list 2, 7, 5 fails
    // at 5, and 4, 4 fails at the second 4.
    int previous = 0;
    for (const QJsonValue& value : array) {
        if (!value.isDouble())
            return false;
        const double number = value.toDouble();
        // The range is tested before the cast, which keeps the conversion defined, and the negated
        // form also refuses NaN. A fraction such as 3.5 becomes 3 and no longer equals itself.
        if (!(number >= 1 && number <= std::numeric_limits<int>::max()) || number != double(qint64(number)))
            return false;
        const int line = int(number);
        if (line <= previous)
            return false;
        lines.append(line);
        previous = line;
    }
    return true;
}

bool read_entries(const QJsonObject& object, QHash<QString, Entry>& entries)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject member = it.value().toObject();
        if (it.key().isEmpty() || !it.value().isObject() ||
            !member.value(QStringLiteral("path")).isString() ||
            !member.value(QStringLiteral("identity")).isString() ||
            !member.value(QStringLiteral("lines")).isArray())
            return false;
        Entry entry;
        entry.path = member.value(QStringLiteral("path")).toString();
        entry.identity = member.value(QStringLiteral("identity")).toString();
        // An empty path is allowed, as for a document without a file, but a relative one is not.
        // On failure the hash may already hold earlier entries, so the caller must discard it.
        if ((!entry.path.isEmpty() && QFileInfo(entry.path).isRelative()) ||
            !bookmark_serial(member.value(QStringLiteral("revision")), entry.revision) ||
            !read_lines(member.value(QStringLiteral("lines")).toArray(), entry.lines))
            return false;
        entries.insert(it.key(), entry);
    }
    return true;
}

}

// Takes both entry sets from the caller but the two revisions from the manager, so these must be
// up to date before the call.
QJsonObject QVX_text_document_manager::bookmark_capability(const QHash<QString, Bookmark_entry>& open,
                                                           const QMap<QString, Bookmark_entry>& closed) const
{
    QJsonObject open_object;
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        open_object.insert(it.key(), entry_object(it.value()));
    QJsonObject closed_object;
    for (auto it = closed.cbegin(); it != closed.cend(); ++it)
        closed_object.insert(it.key(), entry_object(it.value()));
    return {{QStringLiteral("version"), 1},
            {QStringLiteral("revision"), QString::number(d->bookmark_catalog_revision)},
            {QStringLiteral("closed_revision"), QString::number(d->closed_bookmark_revision)},
            {QStringLiteral("open"), open_object},
            {QStringLiteral("closed"), closed_object}};
}

QHash<QString, QVX_text_document_manager::Bookmark_entry>
QVX_text_document_manager::restore_bookmark_capability(const QJsonValue& value)
{
    // The raw value is kept before any check, so it is still there when the catalogue turns out to
    // be unreadable.
    d->retained_bookmark_capability = value;
    // A workspace without this value is not an error: the catalogue's availability stays as it
    // was.
    if (value.isUndefined())
        return {};
    const QJsonObject object = value.toObject();
    quint64 revision = 0;
    QHash<QString, Entry> open;
    QHash<QString, Entry> closed;
    bool valid = value.isObject() && object.value(QStringLiteral("version")).toInt(-1) == 1 &&
                 object.value(QStringLiteral("version")).isDouble() &&
                 bookmark_serial(object.value(QStringLiteral("revision")), revision) &&
                 object.value(QStringLiteral("open")).isObject() &&
                 object.value(QStringLiteral("closed")).isObject() &&
                 read_entries(object.value(QStringLiteral("open")).toObject(), open) &&
                 read_entries(object.value(QStringLiteral("closed")).toObject(), closed);
    // Closed entries are looked up by identity, so the key must repeat it, and each needs a path.
    for (auto it = closed.cbegin(); valid && it != closed.cend(); ++it)
        valid = !it->path.isEmpty() && it->identity == it.key();
    // A non-empty identity may occur once across closed and open together; the same one in both
    // sets fails. Open entries without an identity are skipped, so several of them can exist side
    // by side.
    QSet<QString> identities;
    for (const QHash<QString, Entry>* entries : {&closed, &open})
        for (auto it = entries->cbegin(); valid && it != entries->cend(); ++it) {
            if (it->identity.isEmpty())
                continue;
            valid = !identities.contains(it->identity);
            identities.insert(it->identity);
        }
    if (!valid) {
        d->bookmark_catalogue_available = false;
        return {};
    }
    d->bookmark_catalog_revision = revision;
    // Without a closed_revision of its own, the closed catalogue starts at the common revision.
    d->closed_bookmark_revision = revision;
    if (object.contains(QStringLiteral("closed_revision"))) {
        quint64 closed_revision = 0;
        if (!bookmark_serial(object.value(QStringLiteral("closed_revision")), closed_revision)) {
            d->bookmark_catalogue_available = false;
            return {};
        }
        d->closed_bookmark_revision = closed_revision;
    }
    // Old entries are cleared only once the new ones have passed all checks. Entries with no lines
    // carry no bookmarks and are left out.
    d->closed_catalogue.clear();
    for (auto it = closed.cbegin(); it != closed.cend(); ++it)
        if (!it->lines.isEmpty())
            d->closed_catalogue.insert(it.key(), it.value());
    return open;
}

// Open entries must fit the restored documents; any misfit makes the whole catalogue unavailable.
void QVX_text_document_manager_private::check_restored_bookmarks(
    QHash<QString, Entry>& open, const QHash<QString, qvx::text::workspace::Record>& records,
    const QHash<QString, QVX_text_document_session*>& sessions)
{
    if (!bookmark_catalogue_available)
        return;
    const auto key = [](const QString& path) {
        return QVX_text_document_manager::recorded_bookmark_path_key(path);
    };
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        const QString recorded =
            records.value(it.key()).metadata.value(QStringLiteral("file_path")).toString();
        // The record must exist and name the same file, and path and identity must be both set or
        // both empty. An entry with an identity but no path is a misfit.
        if (!records.contains(it.key()) || key(recorded) != key(it->path) ||
            it->path.isEmpty() != it->identity.isEmpty()) {
            bookmark_catalogue_available = false;
            closed_catalogue.clear();
            open.clear();
            return;
        }
    }
    // An entry whose file the restored document no longer names waits in the closed catalogue.
    for (auto it = open.begin(); it != open.end();) {
        // The first loop compared with the stored record; this one looks at the live session,
        // which may be missing or have another path by now.
        const QVX_text_document_session* session = sessions.value(it.key());
        if (session && key(session->file_path()) == key(it->path)) {
            ++it;
            continue;
        }
        if (!it->identity.isEmpty() && !it->lines.isEmpty())
            closed_catalogue.insert(it->identity, *it);
        // erase returns the next element, so the iterator is advanced by hand only for entries
        // that stay.
        it = open.erase(it);
    }
}

void QVX_text_document_manager_private::restore_session_bookmarks(QVX_text_document_session* session,
                                                                  const Entry& entry)
{
    if (session->source_available()) {
        session->set_bookmarks_adopted(true);
        // Adopting the bookmarks may end the session, so the guard is tested before the revision
        // is raised.
        const QPointer<QVX_text_document_session> guarded(session);
        session->adopt_bookmarks(entry.lines);
        if (guarded)
            guarded->raise_annotation_revision(entry.revision);
    } else if (!session->bookmark_identity().isEmpty() && !entry.lines.isEmpty()) {
        // With its source unavailable the session cannot take the lines, so they wait under its
        // identity. Without an identity or without lines nothing is stored.
        closed_catalogue.insert(session->bookmark_identity(), entry);
    }
}
