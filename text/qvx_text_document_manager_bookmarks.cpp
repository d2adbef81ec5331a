/*
 * Keeps bookmarks for files whose sessions have closed and hands them to a session when its file
 * opens again. Closed entries sit in a catalogue keyed by identity; track_bookmarks wires a
 * session up, adopt_closed_bookmarks moves an entry into it, and retain_bookmarks_before_close
 * puts the lines back when the last view goes. Two revisions tell of changes, one for the closed
 * entries alone and one for the whole set. An adopted flag on the session tells whether a closed
 * entry may still be waiting for it, so an early close doesn't overwrite waiting bookmarks.
 */
#include "logging/log_stream.h"
#include "logging/user_path.h"
#include "text/qvx_text_document_manager_private.h"

namespace {

using Entry = QVX_text_document_manager::Bookmark_entry;

const QByteArray utf8_bom("\xEF\xBB\xBF");

QString path_key(const QString& path)
{
    return QVX_text_document_manager::recorded_bookmark_path_key(path);
}

// Removes every closed entry of the file with this key; true when one was removed.
bool remove_entries_for_key(QMap<QString, Entry>& catalogue, const QString& key)
{
    // An empty key would match entries whose path also gives an empty key, so it removes nothing.
    if (key.isEmpty())
        return false;
    bool removed = false;
    for (auto it = catalogue.begin(); it != catalogue.end();) {
        if (path_key(it->path) == key) {
            it = catalogue.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

}

void QVX_text_document_manager_private::bookmark_catalog_changed()
{
    ++bookmark_catalog_revision;
    mark_workspace_changed(QString());
}

// A change of the closed entries is also a change of the whole set, so callers use this or
// bookmark_catalog_changed, not both.
void QVX_text_document_manager_private::closed_bookmarks_changed()
{
    ++closed_bookmark_revision;
    bookmark_catalog_changed();
}

void QVX_text_document_manager::set_bookmarks_enabled(bool enabled)
{
    d->bookmarks_enabled = enabled;
}

void QVX_text_document_manager::set_bookmark_identity_resolvers(Bookmark_identity_resolver path_to_identity,
                                                                Bookmark_identity_resolver identity_to_path)
{
    d->path_to_identity = std::move(path_to_identity);
    d->identity_to_path = std::move(identity_to_path);
}

bool QVX_text_document_manager::bookmark_workspace_available() const
{
    return d->bookmark_catalogue_available && (!d->workspace || !d->workspace->unavailable);
}

bool QVX_text_document_manager::bookmarks_available() const
{
    if (d->bookmarks_enabled && bookmark_workspace_available())
        return true;
    // The flag is shared by the whole process, so the warning appears once however many managers
    // there are.
    static bool logged = false;
    if (!std::exchange(logged, true))
        qz_debug_warning() << "Text document bookmarks are unavailable.";
    return false;
}

quint64 QVX_text_document_manager::bookmark_catalog_revision() const
{
    return d->bookmark_catalog_revision;
}

quint64 QVX_text_document_manager::closed_bookmark_revision() const
{
    return d->closed_bookmark_revision;
}

// Refuses while a load, a bookmark change or a workspace close is in progress, and also when the
// document, or one of its views, is waiting to close after a save. Adoption and the bookmark walk
// both rest on this test.
bool QVX_text_document_manager::bookmark_navigation_allowed(const QVX_text_document_session* session) const
{
    if (!session || !d->bookmarks_enabled || !d->save_admission || d->workspace_close_pending ||
        session->workspace_close_pending() || session->content_load_guard() || session->bookmark_mutating() ||
        !d->session_is_registered(session, session->document_id()))
        return false;
    for (const QString& document_id : std::as_const(d->close_document_after_save)) {
        if (document_id == session->document_id())
            return false;
    }
    for (const QStringList& views : std::as_const(d->close_views_after_save)) {
        for (const QString& view_id : views) {
            if (session->has_view(view_id))
                return false;
        }
    }
    return true;
}

// Needs adoption to be done as well, so that no edit is made while the stored lines are still
// waiting to come in.
bool QVX_text_document_manager::bookmark_mutation_allowed(const QVX_text_document_session* session) const
{
    return bookmark_navigation_allowed(session) && session->source_available() &&
           session->bookmarks_adopted() && bookmark_workspace_available();
}

void QVX_text_document_manager::set_bookmark_line_alignment(qvx::text::Bookmark_line_alignment alignment)
{
    d->bookmark_line_alignment = std::move(alignment);
}

qvx::text::Bookmark_line_alignment QVX_text_document_manager::bookmark_line_alignment() const
{
    return d->bookmark_line_alignment;
}

QString QVX_text_document_manager::bookmark_identity_for_path(const QString& path) const
{
    if (path.isEmpty())
        return {};
    // A resolver that returns an empty string falls through to the path form, so a file with a
    // path gets either the resolver's own identity or one beginning with file:.
    if (d->path_to_identity) {
        const QString resolved = d->path_to_identity(path);
        if (!resolved.isEmpty())
            return resolved;
    }
    return QStringLiteral("file:") + qvx::normalize_user_path(path);
}

void QVX_text_document_manager::track_bookmarks(QVX_text_document_session* session)
{
    if (session->bookmark_identity().isEmpty())
        session->set_bookmark_identity(bookmark_identity_for_path(session->file_path()));
    // The slots capture the document id as well as a guarded pointer, so they act only while that
    // very session is still registered under that id.
    const QPointer<QVX_text_document_session> guarded(session);
    const QString document_id = session->document_id();
    connect(session, &QVX_text_document_session::annotation_revision_changed, this,
            [this, guarded, document_id] {
                if (d->session_is_registered(guarded, document_id))
                    d->bookmark_catalog_changed();
            });
    connect(session, &QVX_text_document_session::file_state_changed, this, [this, guarded, document_id] {
        if (d->session_is_registered(guarded, document_id))
            adopt_closed_bookmarks(guarded);
    });
    // Adoption can be refused while a session is loading or busy, so a save state change tries
    // again until it has gone through.
    connect(session, &QVX_text_document_session::save_state_changed, this, [this, guarded, document_id] {
        if (d->session_is_registered(guarded, document_id) && !guarded->bookmarks_adopted())
            adopt_closed_bookmarks(guarded);
    });
    if (d->bookmarks_enabled && d->bookmark_catalogue_available) {
        const QPointer<QVX_text_document_manager> alive(this);
        adopt_closed_bookmarks(session);
        if (alive)
            d->bookmark_catalog_changed();
    }
}

// On refusal the adopted flag is left as it was, so a later call can try again.
void QVX_text_document_manager::adopt_closed_bookmarks(QVX_text_document_session* session)
{
    if (!bookmark_navigation_allowed(session) || !bookmark_workspace_available() ||
        !session->source_available())
        return;
    const QString key = path_key(session->file_path());
    auto found = d->closed_catalogue.find(session->bookmark_identity());
    if (found == d->closed_catalogue.end() && !session->file_path().isEmpty())
        found = std::find_if(d->closed_catalogue.begin(), d->closed_catalogue.end(),
                             [&key](const Entry& entry) { return path_key(entry.path) == key; });
    // Nothing stored also counts as adopted; from then on the session's own lines are the ones
    // kept at close.
    if (found == d->closed_catalogue.end()) {
        session->set_bookmarks_adopted(true);
        return;
    }
    // A copy is needed, because erasing below ends the life of the map's entry.
    const Entry entry = *found;
    // An identity given by a resolver wins over the path identity.
    if (!entry.identity.startsWith(QLatin1String("file:")))
        session->set_bookmark_identity(entry.identity);
    d->closed_catalogue.erase(found);
    // Other entries with the same path go too, or a later lookup by path could bring old lines
    // back.
    remove_entries_for_key(d->closed_catalogue, key);
    session->set_bookmarks_adopted(true);
    d->closed_bookmarks_changed();
    const QPointer<QVX_text_document_session> guarded(session);
    session->adopt_bookmarks(entry.lines);
    if (!guarded)
        return;
    guarded->raise_annotation_revision(entry.revision);
    if (guarded)
        guarded->advance_annotation_revision();
}

void QVX_text_document_manager::retry_bookmark_adoption()
{
    const QPointer<QVX_text_document_manager> alive(this);
    // keys() gives a separate list, and each session is looked up afresh, because adopting for one
    // may remove another.
    for (const QString& document_id : d->sessions_by_document_id.keys()) {
        if (!alive)
            return;
        QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
        if (session && !session->bookmarks_adopted())
            adopt_closed_bookmarks(session);
    }
}

void QVX_text_document_manager::rebind_bookmarks(QVX_text_document_session* session, bool carry)
{
    const QString identity = bookmark_identity_for_path(session->file_path());
    const QString previous = session->bookmark_identity();
    if (identity == previous)
        return;
    const bool live = d->bookmarks_enabled && d->bookmark_catalogue_available;
    bool closed_changed = false;
    if (live && carry) {
        // Bookmarks still waiting for adoption move with the file; adopted ones travel as markers.
        const std::optional<Entry> pending =
            session->bookmarks_adopted() || !d->closed_catalogue.contains(previous)
                ? std::nullopt
                : std::optional<Entry>(d->closed_catalogue.value(previous));
        closed_changed = d->closed_catalogue.remove(previous) > 0;
        // The call stands before the || so that it runs even when something was already removed.
        closed_changed = d->closed_catalogue.remove(identity) > 0 || closed_changed;
        closed_changed =
            remove_entries_for_key(d->closed_catalogue, path_key(session->file_path())) || closed_changed;
        if (pending && !pending->lines.isEmpty()) {
            d->closed_catalogue.insert(identity,
                                       {session->file_path(), pending->lines, pending->revision, identity});
            closed_changed = true;
        }
    }
    session->set_bookmark_identity(identity);
    if (!live)
        return;
    if (closed_changed)
        d->closed_bookmarks_changed();
    else
        d->bookmark_catalog_changed();
}

Entry QVX_text_document_manager::closed_bookmark_entry(QVX_text_document_session* session,
                                                       const QList<int>& lines) const
{
    Entry entry{session->file_path(), lines, d->bookmark_catalog_revision, session->bookmark_identity()};
    // A closed entry refers to the file's lines on disk, not to unsaved edits.
    if (session->dirty() && session->source_available()) {
        const QByteArray loaded = session->save_baseline().capture;
        QByteArrayView bytes(loaded);
        if (session->loaded_has_utf8_bom() && bytes.startsWith(utf8_bom))
            bytes = bytes.sliced(utf8_bom.size());
        entry.lines = session->relocated_bookmarks(bytes, lines);
    }
    return entry;
}

// Has to run before the session's last view is removed, as capture_bookmarks takes the lines from
// the live session.
void QVX_text_document_manager::retain_bookmarks_before_close(QVX_text_document_session* session)
{
    if (!d->bookmarks_enabled || !bookmark_workspace_available())
        return;
    const QString identity = session->bookmark_identity();
    // A session that hasn't adopted yet leaves its waiting entry in place. One that has adopted
    // replaces it, and when no lines are left it removes any old entry, so deleted bookmarks don't
    // come back.
    if (!d->applying_workspace_closes && session->source_available() && session->bookmarks_adopted() &&
        !identity.isEmpty()) {
        const Entry entry = closed_bookmark_entry(session, session->capture_bookmarks());
        if (!entry.lines.isEmpty()) {
            d->closed_catalogue.insert(identity, entry);
            d->closed_bookmarks_changed();
            return;
        }
        if (d->closed_catalogue.remove(identity) > 0) {
            d->closed_bookmarks_changed();
            return;
        }
    }
    d->bookmark_catalog_changed();
}

void QVX_text_document_manager::retain_failed_source_bookmarks(QVX_text_document_session* session,
                                                               const QList<int>& lines)
{
    // Clearing the flag lets a later adoption attempt take the lines back into this same session.
    session->set_bookmarks_adopted(false);
    if (!d->bookmarks_enabled || !d->bookmark_catalogue_available || session->bookmark_identity().isEmpty())
        return;
    Entry entry = closed_bookmark_entry(session, lines);
    if (!entry.lines.isEmpty()) {
        // The entry gets the number that the catalogue is about to take: with the catalogue at 12,
        // both end at 13.
        entry.revision = d->bookmark_catalog_revision + 1;
        d->closed_catalogue.insert(session->bookmark_identity(), entry);
        ++d->closed_bookmark_revision;
    }
    ++d->bookmark_catalog_revision;
    d->mark_workspace_changed(QString());
}

void QVX_text_document_manager::forget_bookmarks(const QString& identity)
{
    if (!d->bookmarks_enabled || !d->bookmark_catalogue_available || identity.isEmpty())
        return;
    const bool removed = d->closed_catalogue.remove(identity) > 0;
    const QPointer<QVX_text_document_manager> alive(this);
    QList<QPointer<QVX_text_document_session>> sessions;
    for (QVX_text_document_session* session : std::as_const(d->sessions_by_document_id))
        sessions.append(session);
    // Works on guarded pointers, since clearing one session's bookmarks can lead to the end of
    // another or of the manager.
    for (const QPointer<QVX_text_document_session>& session : std::as_const(sessions)) {
        if (!alive)
            return;
        if (!session || session->bookmark_identity() != identity)
            continue;
        // Open sessions with this identity are emptied too; otherwise their close would store the
        // lines again.
        session->adopt_bookmarks({});
        if (alive && session)
            session->advance_annotation_revision();
    }
    if (alive && removed)
        d->closed_bookmarks_changed();
}
