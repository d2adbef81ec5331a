/*
 * Rebuilds documents, views, the active view and the id counters from a recovery directory.
 * restore_workspace locks the directory, reads it and checks the complete content before it
 * registers any session, so a failed check leaves no partly restored documents. Failures go
 * through fail_workspace_restore, which keeps the workspace object but marks it unavailable. After
 * the checks, an optional admission callback may refuse single documents; the kept sessions are
 * then registered, their views added in stored order, and the active view chosen last.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/log_stream.h"
#include "logging/user_path.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/qvx_text_document_session.h"
#include "text/workspace_store.h"

#include <QDir>
#include <QTimer>
#include <QJsonArray>

#include <limits>

namespace {

// Counters travel as decimal strings; 0 and the largest value are never handed out.
bool read_serial(const QJsonObject& object, const QString& key, quint64& value)
{
    bool converted = false;
    // toString gives an empty string for a JSON number, so "7" is accepted while a bare 7 is
    // rejected. Text also avoids the precision a JSON double loses above 2^53.
    const quint64 read = object.value(key).toString().toULongLong(&converted, 10);
    if (!converted || read == 0 || read == std::numeric_limits<quint64>::max())
        return false;
    value = read;
    return true;
}

// The defaults of 1 apply when there is no manifest yet, so numbering starts at the lowest value
// read_serial accepts.
struct Restore_counters {
    quint64 untitled = 1;
    quint64 document = 1;
    quint64 view = 1;
};

bool read_counters(const QJsonObject& manifest, Restore_counters& counters, QJsonArray& views)
{
    // An empty manifest is valid and yields no views. If records exist all the same,
    // restore_workspace still fails, because their documents have no view.
    if (manifest.isEmpty())
        return true;
    if (!read_serial(manifest, QStringLiteral("next_untitled"), counters.untitled) ||
        !read_serial(manifest, QStringLiteral("next_document"), counters.document) ||
        !read_serial(manifest, QStringLiteral("next_view"), counters.view) ||
        !manifest.value(QStringLiteral("views")).isArray())
        return false;
    views = manifest.value(QStringLiteral("views")).toArray();
    return true;
}

// Every view must be well formed, unique and belong to a restored document.
bool views_valid(const QJsonArray& views, const QHash<QString, QVX_text_document_session*>& sessions,
                 QSet<QString>& view_ids, QSet<QString>& documents_with_view)
{
    for (const QJsonValue& value : views) {
        const QJsonObject view = value.toObject();
        const QString view_id = view.value(QStringLiteral("view_id")).toString();
        const QString document_id = view.value(QStringLiteral("document_id")).toString();
        // The placement key must be a string but may be empty, and the state must be an object but
        // may have no entries.
        if (!value.isObject() || view_id.isEmpty() || view_ids.contains(view_id) ||
            !sessions.contains(document_id) || !view.value(QStringLiteral("placement_key")).isString() ||
            !view.value(QStringLiteral("state")).isObject())
            return false;
        view_ids.insert(view_id);
        documents_with_view.insert(document_id);
    }
    return true;
}

QString recorded_path_key(const QJsonObject& metadata)
{
    return QVX_text_document_manager::recorded_bookmark_path_key(
        metadata.value(QStringLiteral("file_path")).toString());
}

// The active view of a refused document passes to the first view of a kept one.
QString admitted_active_view(const QJsonArray& views, const QString& active_view,
                             const QSet<QString>& refused)
{
    // With views v1 of A, v2 of B and v3 of C, active v2 and B refused, the result is v1: the
    // search starts again at the front instead of taking the next neighbour. If no document was
    // kept, the result is empty.
    for (const QJsonValue& value : views) {
        const QJsonObject view = value.toObject();
        if (view.value(QStringLiteral("view_id")).toString() != active_view)
            continue;
        if (!refused.contains(view.value(QStringLiteral("document_id")).toString()))
            return active_view;
        for (const QJsonValue& other : views)
            if (!refused.contains(other.toObject().value(QStringLiteral("document_id")).toString()))
                return other.toObject().value(QStringLiteral("view_id")).toString();
        return {};
    }
    // Reached when no view matches, which after the caller's check means that the active view was
    // empty.
    return active_view;
}

}

// restore_workspace calls this with the metadata and current bytes of each record, and a false
// result refuses the document. It has to be set before the restore to have an effect.
void QVX_text_document_manager::set_text_workspace_restore_admission(Restore_admission admission)
{
    d->restore_admission = std::move(admission);
}

// Returns false so that callers can report and leave in one statement. The workspace stays
// allocated, so a second restore_workspace call is rejected, while unavailable lets later closes
// proceed without a checkpoint.
bool QVX_text_document_manager_private::fail_workspace_restore(const QString& text)
{
    workspace->unavailable = true;
    set_workspace_error(text);
    Q_EMIT q->workspace_configured_changed();
    return false;
}

bool QVX_text_document_manager_private::lock_workspace(const QString& directory)
{
    workspace->lock = std::make_unique<QLockFile>(QDir(directory).filePath(QStringLiteral("workspace.lock")));
    // Age never breaks the lock; only a holder that no longer runs loses it.
    workspace->lock->setStaleLockTime(0);
    // A timeout of 0 makes one attempt without waiting, so startup does not block on another
    // holder.
    if (workspace->lock->tryLock(0))
        return true;
    const QLockFile::LockError code = workspace->lock->error();
    qz_debug_warning() << "Document recovery workspace lock failed."
                       << " path=" << directory << " code=" << static_cast<int>(code);
    // The workspace is reported as in use only if the lock file names a process, a host and an
    // application. With incomplete details the code falls through to the general message.
    if (code == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (workspace->lock->getLockInfo(&pid, &host, &application) && pid > 0 && !host.isEmpty() &&
            !application.isEmpty())
            return fail_workspace_restore(QStringLiteral("The document recovery workspace is in use."));
    }
    if (code == QLockFile::PermissionError)
        return fail_workspace_restore(
            QStringLiteral("Could not lock the document recovery workspace: access denied."));
    return fail_workspace_restore(QStringLiteral("Could not lock the document recovery workspace."));
}

bool QVX_text_document_manager::restore_workspace(const QString& directory)
{
    // Restoring works once per manager and only before a document is open, so stored ids cannot
    // collide with those of live sessions.
    if (d->workspace || !d->sessions_by_document_id.isEmpty())
        return false;
    d->workspace = std::make_shared<Workspace_state>();
    // The timer belongs to the manager and fires once per start, so a checkpoint has to be
    // requested again after each run.
    d->workspace->checkpoint_timer = new QTimer(this);
    d->workspace->checkpoint_timer->setSingleShot(true);
    QObject::connect(d->workspace->checkpoint_timer, &QTimer::timeout, this,
                     [this] { begin_workspace_checkpoint(); });
    d->workspace->directory = qvx::normalize_user_path(directory);
    const QString& root = d->workspace->directory;
    // Registered before the directory is opened, so the reservation also stands when the restore
    // fails.
    d->save_copy_reserved_roots.append(root);
    if (root.isEmpty() || !QDir().mkpath(root))
        return d->fail_workspace_restore(
            QStringLiteral("The document recovery directory could not be opened."));
    // The lock is taken before reading, so that another instance cannot rewrite the files
    // meanwhile. lock_workspace has already reported the error when it returns false.
    if (!d->lock_workspace(root))
        return false;
    qvx::text::workspace::Load_result loaded = qvx::text::workspace::read_workspace(root);
    if (!loaded.ok)
        return d->fail_workspace_restore(loaded.error);
    Restore_counters counters;
    QJsonArray views;
    if (!read_counters(loaded.manifest, counters, views))
        return d->fail_workspace_restore(
            QStringLiteral("The document recovery workspace has invalid view metadata."));

    // Sessions live under a temporary parent until every check passed; the rest go with it.
    QObject holder;
    QHash<QString, QVX_text_document_session*> sessions;
    QSet<QString> path_keys;
    for (auto it = loaded.records.cbegin(); it != loaded.records.cend(); ++it) {
        auto* session = new QVX_text_document_session(it.key(), &holder);
        QString error;
        if (!session->restore_workspace_record(it->metadata, it->current_bytes, it->loaded_bytes, &error))
            return d->fail_workspace_restore(error);
        // Two records for one file would give two sessions competing for it. Documents without a
        // path have an empty key and may occur any number of times.
        const QString key = path_identity_key(session->file_path());
        if (!key.isEmpty() && path_keys.contains(key))
            return d->fail_workspace_restore(
                QStringLiteral("The document recovery workspace contains a duplicate file."));
        if (!key.isEmpty())
            path_keys.insert(key);
        sessions.insert(it.key(), session);
    }
    QSet<QString> view_ids;
    QSet<QString> documents_with_view;
    if (!views_valid(views, sessions, view_ids, documents_with_view))
        return d->fail_workspace_restore(
            QStringLiteral("The document recovery workspace contains an invalid view."));
    // views_valid has confirmed that each collected id belongs to a session, so equal sizes mean
    // equal sets. Three sessions with views for two of them fail here.
    if (documents_with_view.size() != sessions.size())
        return d->fail_workspace_restore(
            QStringLiteral("The document recovery workspace contains a document without a view."));
    QString active_view = loaded.manifest.value(QStringLiteral("active_view")).toString();
    if (!active_view.isEmpty() && !view_ids.contains(active_view))
        return d->fail_workspace_restore(
            QStringLiteral("The document recovery workspace has an invalid active view."));

    // The content checks are over at this point; from here on the function leaves early only if
    // the manager is destroyed.
    d->workspace->restoring = true;
    QHash<QString, Bookmark_entry> open_bookmarks =
        restore_bookmark_capability(loaded.manifest.value(QStringLiteral("bookmarks")));
    d->check_restored_bookmarks(open_bookmarks, loaded.records, sessions);
    QSet<QString> refused;
    if (d->restore_admission) {
        // Admission runs after validation, so a damaged workspace fails as a whole even if the
        // faulty document would have been refused.
        for (auto it = loaded.records.cbegin(); it != loaded.records.cend(); ++it) {
            if (d->restore_admission(it->metadata, it->current_bytes))
                continue;
            refused.insert(it.key());
            // The refused session is still a child of holder and is deleted with it on return. Its
            // absence from this hash also makes the view loop skip its views.
            sessions.remove(it.key());
            open_bookmarks.remove(it.key());
        }
    }
    active_view = admitted_active_view(views, active_view, refused);
    // The counters are taken over even when documents were refused, so the ids of those documents
    // are not handed out again.
    d->next_untitled_serial = counters.untitled;
    d->next_document_serial = counters.document;
    d->next_view_serial = counters.view;
    d->drop_bookmark_navigation();

    const QPointer<QVX_text_document_manager> alive(this);
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        QVX_text_document_session* session = it.value();
        // Moves ownership from holder to the manager. Without this the session would be deleted
        // when the function returns, although it is registered.
        session->setParent(this);
        const auto entry = open_bookmarks.constFind(it.key());
        // The identity is set before registration and the bookmarks are restored after it, so
        // register_session already sees the stored identity.
        const bool has_entry = d->bookmark_catalogue_available && entry != open_bookmarks.cend();
        if (has_entry)
            session->set_bookmark_identity(entry->identity);
        d->register_session(session);
        if (!alive)
            return false;
        if (has_entry && d->bookmarks_enabled)
            d->restore_session_bookmarks(session, *entry);
        d->workspace->change_counts.insert(it.key(), 1);
        // If the session still resolves to the recorded file, both counts are 1 and the stored
        // record matches. If its path now differs, the counts are 1 and 0, which leaves the
        // document ahead of its record.
        const bool same_file = recorded_bookmark_path_key(session->file_path()) ==
                               recorded_path_key(loaded.records.value(it.key()).metadata);
        d->workspace->committed_change_counts.insert(it.key(), same_file ? 1 : 0);
    }
    // Going through the manifest in order preserves the stored view order. Appending at count()
    // closes the gaps: if the first view was refused, the second gets position 0.
    for (const QJsonValue& value : std::as_const(views)) {
        const QJsonObject view = value.toObject();
        const QString view_id = view.value(QStringLiteral("view_id")).toString();
        QVX_text_document_session* session =
            sessions.value(view.value(QStringLiteral("document_id")).toString());
        if (!session)
            continue;
        QVX_text_document_view_descriptor descriptor = session->make_view_descriptor(view_id);
        descriptor.placement_key = view.value(QStringLiteral("placement_key")).toString();
        descriptor.panel_object_name = make_panel_object_name(view_id);
        descriptor.active = view_id == active_view;
        // The order and the lookup are filled before add_view, so code that reacts to the new view
        // can already find its session.
        d->view_order.append(view_id);
        d->sessions_by_view_id.insert(view_id, session);
        session->add_view(view_id);
        if (!alive)
            return false;
        d->model->insert_view(d->model->count(), descriptor);
        d->workspace->view_states.insert(view_id,
                                         view.value(QStringLiteral("state")).toObject().toVariantMap());
    }
    // Set after the loop, because the active view may be any of the stored ones and has to exist
    // by then.
    set_active_view(active_view);
    if (!alive)
        return false;
    d->workspace->record_names = loaded.record_names;
    d->workspace->restoring = false;
    // The manifest on disk still lists the refused documents, so the workspace is marked as
    // changed to have it written without them.
    if (!refused.isEmpty())
        d->mark_workspace_changed(QString());
    // One reload per large document is enough, so it is requested through the first view even if
    // there are several.
    for (QVX_text_document_session* session : std::as_const(sessions))
        if (session->mode() == QStringLiteral("large_read_only") && !session->view_ids().isEmpty())
            request_text_view_reload(session->view_ids().constFirst());
    Q_EMIT dirty_documents_changed();
    Q_EMIT workspace_configured_changed();
    return true;
}
