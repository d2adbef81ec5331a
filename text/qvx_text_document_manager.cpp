/*
 * Keeps the register of open text documents: sessions by document, views by id, and an index from
 * path to document that stops one path from being opened twice. Opening a path either reuses the
 * session filed under it or builds, registers and shows a new one. A view is entered in the order
 * list, the view map and the model together, and leaves them together. Many steps emit signals
 * whose slots may close views or delete the manager, so the code holds guarded pointers and looks
 * at its state again before going on.
 */
#include "text/qvx_text_document_manager.h"

#include "filesystem_observation/service.h"
#include "logging/log_stream.h"
#include "logging/user_path.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The limit itself is still editable: a prepared file of 16777215 bytes opens for editing in
// automatic mode, one of 16777216 bytes as large read-only.
constexpr qint64 largest_editable_file_bytes = 16777215;

// Until start-up points it into the profile, drafts still need a home: without one a dirty document
// could never be closed.
QString fallback_recovery_directory()
{
    // An empty location stays empty, as joining a name to it would give a path relative to the
    // working directory.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("text_document_recovery"));
}

// Turns a text of any length into 64 hex digits that can serve as a folder name. The same text
// gives the same name in every run.
QString hex_sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}

QVX_text_document_manager_private::QVX_text_document_manager_private(QVX_text_document_manager* manager)
    : q(manager), default_recovery_directory(qvx::normalize_user_path(fallback_recovery_directory()))
{
}

QVX_text_document_manager::QVX_text_document_manager(QObject* parent)
    : QObject(parent), d(std::make_unique<QVX_text_document_manager_private>(this))
{
    // Owned by the manager through Qt's parent link, so it is not deleted by hand.
    d->model = new QVX_text_document_model(this);
}

QVX_text_document_manager::~QVX_text_document_manager()
{
    // Pending work is cancelled in the destructor body, while the private data that it uses still
    // exists.
    set_final_text_view_close_handler({});
    cancel_text_saves();
    cancel_text_copies(QString());
    d->cancel_conflict_draft_retentions();
    // The list of keys is a copy, so entries can be removed while it is walked.
    for (const QString& document_id : d->document_observations.keys())
        d->remove_document_observation(document_id);
}

QVX_text_document_model* QVX_text_document_manager::model() const
{
    return d->model;
}

QString QVX_text_document_manager::active_document_id() const
{
    return d->active_document_id_value;
}

QString QVX_text_document_manager::active_view_id() const
{
    return d->active_view_id_value;
}

bool QVX_text_document_manager::has_dirty_documents() const
{
    return dirty_document_count() > 0;
}

// Asks each registered session when called and caches nothing, so a session that leaves the
// register stops counting at once.
int QVX_text_document_manager::dirty_document_count() const
{
    int count = 0;
    for (const auto* session : d->sessions_by_document_id)
        if (session->has_unresolved_changes())
            ++count;
    return count;
}

bool QVX_text_document_manager::bind_document_observation(
    std::shared_ptr<qvx::filesystem_observation::Service> service,
    qvx::filesystem_observation::Configuration configuration)
{
    // Can succeed only once, and only before the first document is opened. No session can
    // therefore exist that was registered without the service while later ones have it.
    if (!service || d->observation_service || !d->sessions_by_document_id.isEmpty())
        return false;
    configuration.validate();
    d->observation_service = std::move(service);
    d->observation_configuration = configuration;
    return true;
}

// Read when a session is created; sessions that are already open keep the directory they were
// given.
void QVX_text_document_manager::set_default_recovery_directory(const QString& directory)
{
    d->default_recovery_directory = qvx::normalize_user_path(directory);
}

QVX_text_document_session*
QVX_text_document_manager::session_for_document_id(const QString& document_id) const
{
    return d->sessions_by_document_id.value(document_id);
}

QVX_text_document_session* QVX_text_document_manager::session_for_view_id(const QString& view_id) const
{
    return d->sessions_by_view_id.value(view_id);
}

QObject* QVX_text_document_manager::text_document_session(const QString& view_id) const
{
    return session_for_view_id(view_id);
}

// A blank id stands for the active view. Other ids are trimmed and returned without a check that
// such a view exists.
QString QVX_text_document_manager::resolve_view_id(const QString& view_id) const
{
    const QString trimmed = view_id.trimmed();
    return trimmed.isEmpty() ? d->active_view_id_value : trimmed;
}

// The earliest view in the order that still has a session, or an empty id when there is none.
QString QVX_text_document_manager::fallback_view_id() const
{
    for (const QString& view_id : d->view_order)
        if (d->sessions_by_view_id.value(view_id))
            return view_id;
    return {};
}

// Stops a session from taking over a path that another open document holds. An empty result means
// there is no objection, which includes a read that has already failed and a session that is no
// longer registered.
std::optional<qvx::Prepared_text_document>
QVX_text_document_manager::path_ownership_refusal(const QVX_text_document_session* session,
                                                  const qvx::Prepared_text_document& prepared) const
{
    if (!prepared.error_text.isEmpty() || !d->session_is_registered(session, session->document_id()))
        return std::nullopt;
    const auto owner = d->document_id_by_path_key.constFind(recorded_bookmark_path_key(prepared.path));
    // A path that nobody holds, or that this same document holds, is no conflict.
    if (owner == d->document_id_by_path_key.cend() || *owner == session->document_id())
        return std::nullopt;
    // The bytes are shared, not copied; the refusal keeps the disk state that was read.
    qvx::Prepared_text_document refusal = prepared;
    refusal.error_text = QStringLiteral("The file cannot be read.");
    refusal.error_code = QStringLiteral("file_unavailable");
    refusal.error_detail = QStringLiteral("The resolved path is already owned by another open document.");
    return refusal;
}

QString QVX_text_document_manager_private::make_unique_document_id(const QString& key)
{
    const QString base = QVX_text_document_manager::make_document_id(key);
    if (!sessions_by_document_id.contains(base))
        return base;
    // The serial is shared by all documents and keeps growing, so the loop ends. If the base is
    // taken and the serial stands at 7, it tries base_7, then base_8.
    for (;;) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(next_document_serial++);
        if (!sessions_by_document_id.contains(candidate))
            return candidate;
    }
}

// Compares the pointer as well as the id, so a retired session does not pass just because a newer
// one has its id.
bool QVX_text_document_manager_private::session_is_registered(const QVX_text_document_session* session,
                                                              const QString& document_id) const
{
    return session && sessions_by_document_id.value(document_id) == session;
}

// Opens a path, a prepared document or a given text, and returns the id of the view that shows it.
// An empty result means that nothing was opened, or that the manager was deleted by a slot on the
// way.
QString QVX_text_document_manager::create_or_activate_session(const QString& path, const QVariantMap& options,
                                                              Requested_mode mode, bool force_large_read_only,
                                                              bool force_new_tab, bool activate,
                                                              std::optional<QString> text,
                                                              const qvx::Prepared_text_document* prepared)
{
    if (d->workspace_close_pending)
        return {};
    QString key;
    if (prepared) {
        // A document that has already been read is filed under the path it carries and skips the
        // admission check, which applies only to requests still to be read.
        key = qvx::normalize_user_path(prepared->path);
    } else {
        if (!d->acquisition_admission)
            return {};
        key = qvx::normalize_path_for_compare(path);
    }
    QVX_text_document_session* existing = nullptr;
    if (!key.isEmpty() && d->document_id_by_path_key.contains(key))
        existing = d->sessions_by_document_id.value(d->document_id_by_path_key.value(key));

    const QString title = explicit_title_from_options(options);
    const QString placement = placement_key_from_options(options);
    const bool autosave = autosave_from_options(options);
    const qint64 maximum_bytes =
        maximum_file_bytes_from_options(options, existing ? existing->maximum_file_bytes() : 0);
    // For a prepared document the size already read decides, without another look at the disk. An
    // explicit request for editing is not overruled by size, only by the force flag.
    QString mode_text;
    if (prepared)
        mode_text =
            mode == Requested_mode::large_read_only || force_large_read_only ||
                    (mode == Requested_mode::automatic && prepared->size > largest_editable_file_bytes)
                ? QStringLiteral("large_read_only")
                : QStringLiteral("editable");
    else
        mode_text = resolve_mode_for_path(path, mode, force_large_read_only);

    if (existing) {
        if (existing->workspace_close_pending())
            return {};
        // All views of a document share one session and so one policy. A request with another
        // mode, autosave setting or size limit is refused before anything on the open session is
        // changed.
        if (!session_policy_matches_request(existing, mode_text, autosave, maximum_bytes)) {
            qz_warning() << "Text document path is already open with a different policy."
                         << " path=" << path << " existing_mode=" << existing->mode()
                         << " requested_mode=" << mode_text << " existing_autosave=" << existing->autosave()
                         << " requested_autosave=" << autosave
                         << " existing_maximum_file_bytes=" << existing->maximum_file_bytes()
                         << " requested_maximum_file_bytes=" << maximum_bytes;
            return {};
        }
        if (!title.isEmpty())
            existing->set_title(title);
        const QPointer<QVX_text_document_manager> alive(this);
        QString view;
        // Set only when an existing view is activated. A new view sends its own presentation
        // request, and a second one from here would repeat it.
        bool present = false;
        if (force_new_tab) {
            view = create_view_for_session(existing, placement, activate);
        } else {
            const QStringList views = existing->view_ids();
            // Prefers the view last active in this document, then its first one.
            view = existing->active_view_id();
            if (view.isEmpty() && !views.isEmpty())
                view = views.first();
            if (activate && !view.isEmpty()) {
                existing->set_active_view_id(view);
                set_active_view(view);
                present = true;
            }
        }
        if (!alive)
            return {};
        sync_external_change_observations();
        // Slots may have activated something else by now, in which case this view is not brought
        // forward.
        if (present && d->active_view_id_value == view)
            Q_EMIT text_view_presentation_requested(view);
        return view;
    }

    // Without a path there is no key to build an id from, so a running number makes the untitled
    // document distinct.
    const QString document_id = key.isEmpty() ? make_untitled_document_id(d->next_untitled_serial++)
                                              : d->make_unique_document_id(key);
    // Configured and filled before registration connects its signals, so none of these setters
    // triggers a view refresh or an announcement.
    auto* session = new QVX_text_document_session(document_id, this);
    session->set_mode(mode_text);
    session->set_read_only(mode_text == QLatin1String("large_read_only"));
    session->set_autosave(autosave);
    session->set_maximum_file_bytes(maximum_bytes);
    const QString recovery_directory =
        options.value(QStringLiteral("recovery_directory"), d->default_recovery_directory).toString();
    session->set_recovery_storage_directory(qvx::normalize_user_path(recovery_directory));
    QString draft_directory = options.value(QStringLiteral("recovery_draft_directory")).toString();
    // Untitled ids restart in every run, so only a path names a draft home that is this document's alone.
    if (draft_directory.isEmpty() && !recovery_directory.isEmpty() && !key.isEmpty())
        draft_directory = QDir(recovery_directory).filePath(hex_sha256(key));
    session->set_recovery_draft_directory(qvx::normalize_user_path(draft_directory));
    // Given text wins over a prepared document. Only the last part of the suggested name is kept:
    // "notes/a.txt" becomes "a.txt".
    if (text)
        session->initialize_from_text(
            *text, QFileInfo(options.value(QStringLiteral("suggested_file_name")).toString()).fileName());
    else if (prepared)
        session->adopt_prepared_document(*prepared, nullptr);
    if (!title.isEmpty())
        session->set_title(title);
    else if (session->title().isEmpty())
        session->set_derived_title(base_name_for_path(path));
    // Has to come before the view is created, because activating a view refreshes the document's
    // rows and looks the session up by id.
    d->register_session(session);
    const QString view = create_view_for_session(session, placement, activate);
    Q_EMIT dirty_documents_changed();
    return view;
}

QString QVX_text_document_manager::create_view_for_session(QVX_text_document_session* session,
                                                           const QString& placement_key, bool activate)
{
    if (!session || d->workspace_close_pending || session->workspace_close_pending())
        return {};
    const QString view_id = make_view_id(session->document_id(), d->next_view_serial++);
    QVX_text_document_view_descriptor descriptor = session->make_view_descriptor(view_id);
    descriptor.placement_key = placement_key;
    descriptor.panel_object_name = make_panel_object_name(view_id);
    descriptor.active = activate;
    // Read before the id is appended, so the model row equals the view's index in the order list.
    const int row = static_cast<int>(d->view_order.size());
    d->drop_bookmark_navigation();
    // Both records are in place before the session adds the view, so slots run by that call can
    // already find it.
    d->view_order.append(view_id);
    d->sessions_by_view_id.insert(view_id, session);
    const QPointer<QVX_text_document_manager> alive(this);
    session->add_view(view_id);
    if (!alive)
        return {};
    d->model->insert_view(row, descriptor);
    d->mark_workspace_changed(QString());
    if (activate) {
        set_active_view(view_id);
        // Asks for presentation only if the activation held; a slot may have moved it to another
        // view.
        if (alive && d->active_view_id_value == view_id)
            Q_EMIT text_view_presentation_requested(view_id);
    }
    return view_id;
}

// Switches the active view and keeps the active document in step with it. An id without a session
// is accepted and leaves no document active, which is how the selection is cleared.
void QVX_text_document_manager::set_active_view(const QString& view_id)
{
    // The closes a stored checkpoint carries out during the application close still move the active view.
    if ((d->workspace_close_pending && !d->applying_workspace_closes) || view_id == d->active_view_id_value)
        return;
    d->drop_bookmark_navigation();
    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> old_session =
        d->sessions_by_view_id.value(d->active_view_id_value);
    // Copied now, since the session may be gone by the time its views are refreshed.
    const QString old_document_id = old_session ? old_session->document_id() : QString();
    const QPointer<QVX_text_document_session> new_session = d->sessions_by_view_id.value(view_id);
    const QString new_document_id = new_session ? new_session->document_id() : QString();
    // A pending bookmark reveal survives only if it was meant for the view now being activated.
    if (old_session && old_session->pending_bookmark_view_id() != view_id)
        old_session->clear_bookmark_reveal();
    // Both ids change before any signal goes out, so a listener never sees the new view with the
    // old document.
    d->active_view_id_value = view_id;
    d->active_document_id_value = new_document_id;
    // Tells whether this switch still stands. A slot can activate another view or close this one;
    // the outer call then stops, as the nested one has sent its own signals and anything more from
    // here would be out of date.
    const auto still_current = [&] {
        if (!alive || d->active_view_id_value != view_id || d->active_document_id_value != new_document_id)
            return false;
        return new_document_id.isEmpty() ||
               (new_session && d->sessions_by_view_id.value(view_id) == new_session.data());
    };
    if (new_session)
        new_session->set_active_view_id(view_id);
    d->mark_workspace_changed(QString());
    if (!still_current())
        return;
    // The old document's rows are refreshed too, as that is what takes the active mark off the
    // view being left.
    if (old_session && d->session_is_registered(old_session, old_document_id))
        d->refresh_document_views(old_document_id);
    if (!still_current())
        return;
    if (new_session)
        d->refresh_document_views(new_document_id);
    if (!still_current())
        return;
    Q_EMIT active_view_id_changed();
    if (!still_current())
        return;
    // Sent on every switch, even between two views of one document, so listeners must not take it
    // as proof that the document changed.
    Q_EMIT active_document_id_changed();
}

// Hooks a new session up to the manager, then files it under its id and path and starts the
// tracking that depends on both.
void QVX_text_document_manager_private::register_session(QVX_text_document_session* session)
{
    const QString document_id = session->document_id();
    const QPointer<QVX_text_document_session> guarded(session);
    // Wraps an action so that it runs only while the session is registered under this id. A
    // removed session lives on until its deferred deletion and can still emit.
    const auto when_registered = [this, guarded, document_id](auto&& action) {
        return [this, guarded, document_id, action] {
            if (session_is_registered(guarded, document_id))
                action();
        };
    };
    const auto refresh = [this, document_id] { refresh_document_views(document_id); };
    // The refresh can run slots that delete the manager or close the document, so both are checked
    // again before the announcement.
    const auto refresh_and_announce = [this, guarded, document_id] {
        const QPointer<QVX_text_document_manager> alive(q);
        refresh_document_views(document_id);
        if (alive && session_is_registered(guarded, document_id))
            Q_EMIT q->dirty_documents_changed();
    };
    const auto announce = [this] { Q_EMIT q->dirty_documents_changed(); };
    using Session = QVX_text_document_session;
    session->initialize_bookmarks(bookmarks_enabled);
    QObject::connect(
        session, &Session::source_attribution_demand_changed, q,
        when_registered([this, guarded] { Q_EMIT q->source_attribution_demand_changed(guarded); }));
    // Written out by hand because the wrapper above takes no arguments and this signal carries
    // two.
    QObject::connect(session, &Session::source_attribution_activated, q,
                     [this, guarded, document_id](const QString& identity, qulonglong request_id) {
                         if (session_is_registered(guarded, document_id))
                             Q_EMIT q->source_attribution_activated(guarded, identity, request_id);
                     });
    QObject::connect(session, &Session::title_changed, q, when_registered(refresh));
    QObject::connect(session, &Session::file_path_changed, q, when_registered(refresh_and_announce));
    // A second connection to the same signal. Qt calls slots in the order they were connected, so
    // the views are refreshed before the observations are synchronised.
    QObject::connect(session, &Session::file_path_changed, q,
                     when_registered([this] { q->sync_external_change_observations(); }));
    // Queued: a write that ends and another that begins in the same turn leave the held check waiting.
    QObject::connect(
        session, &Session::write_pending_changed, q,
        [this, guarded, document_id] { resume_document_observation_after_write(guarded, document_id); },
        Qt::QueuedConnection);
    QObject::connect(session, &Session::mode_changed, q, when_registered(refresh));
    QObject::connect(session, &Session::dirty_changed, q, when_registered(refresh_and_announce));
    QObject::connect(session, &Session::autosave_changed, q, when_registered(refresh_and_announce));
    QObject::connect(session, &Session::read_only_changed, q, when_registered(refresh_and_announce));
    QObject::connect(session, &Session::file_state_changed, q, when_registered(refresh));
    QObject::connect(session, &Session::error_text_changed, q, when_registered(announce));
    QObject::connect(session, &Session::save_state_changed, q, when_registered(announce));
    QObject::connect(session, &Session::autosave_due, q,
                     [this, guarded, document_id] { on_autosave_due(guarded, document_id); });
    // Edits to a document that conflicts with the disk keep its draft current.
    QObject::connect(session, &Session::text_changed, q, [this, guarded, document_id] {
        if (session_is_registered(guarded, document_id) && guarded->changed_on_disk())
            q->request_conflict_draft_retention(guarded, false);
    });
    // From here on the wrapped handlers take effect; until now they found the session unregistered
    // and did nothing.
    sessions_by_document_id.insert(document_id, session);
    // Follows the insertion, so state changes caused by a found draft reach the views and
    // listeners.
    q->discover_recovery_draft(session);
    update_document_path_index(document_id, session->file_path());
    const QPointer<QVX_text_document_manager> alive(q);
    track_workspace_session(session);
    q->track_bookmarks(session);
    if (alive)
        q->sync_external_change_observations();
}

// Files a document under its current path and removes the keys it had before, so it is found under
// one path at most. An empty path only removes: after a move from /a to /b the index holds /b
// alone, and after closing neither.
void QVX_text_document_manager_private::update_document_path_index(const QString& document_id,
                                                                   const QString& path)
{
    if (document_id.isEmpty())
        return;
    // Erasing returns the next element, so the iterator is advanced by hand only when nothing was
    // erased.
    for (auto it = document_id_by_path_key.begin(); it != document_id_by_path_key.end();) {
        if (it.value() == document_id)
            it = document_id_by_path_key.erase(it);
        else
            ++it;
    }
    const QString key = qvx::normalize_user_path(path);
    if (!key.isEmpty())
        document_id_by_path_key.insert(key, document_id);
}

void QVX_text_document_manager_private::refile_after_disk_baseline(const QString& document_id,
                                                                   const QString& path)
{
    // A sample taken before the new baseline says nothing about it, so it is dropped before
    // observation is synchronised.
    external_change_settle_samples.remove(document_id);
    update_document_path_index(document_id, path);
    q->sync_external_change_observations();
    refresh_document_views(document_id);
}

// Builds the whole row again from the session instead of changing single fields. An unknown view
// id is ignored.
void QVX_text_document_manager_private::refresh_view(const QString& view_id)
{
    QVX_text_document_session* session = sessions_by_view_id.value(view_id);
    if (!session)
        return;
    QVX_text_document_view_descriptor descriptor = session->make_view_descriptor(view_id);
    descriptor.placement_key = QStringLiteral("document_center_tab");
    descriptor.panel_object_name = QVX_text_document_manager::make_panel_object_name(view_id);
    // Worked out from the manager's active id on each refresh, so a change of active view shows
    // only once both the old and the new row have been refreshed.
    descriptor.active = view_id == active_view_id_value;
    model->update_view(view_id, descriptor);
}

void QVX_text_document_manager_private::refresh_document_views(const QString& document_id)
{
    const QPointer<QVX_text_document_session> session = sessions_by_document_id.value(document_id);
    if (!session)
        return;
    const QPointer<QVX_text_document_manager> alive(q);
    for (const QString& view_id : session->view_ids()) {
        // A model update can run slots that close the document or delete the manager, so this is
        // checked again for each view.
        if (!alive || !session_is_registered(session, document_id))
            return;
        // Skips a view that was closed or handed to another session since the loop began.
        if (sessions_by_view_id.value(view_id) == session.data())
            refresh_view(view_id);
    }
}

// Takes a view out of every record the manager keeps. The session is left alone; whether it still
// has a use is settled separately in remove_session_if_unused.
void QVX_text_document_manager_private::remove_view_record(const QString& view_id)
{
    drop_bookmark_navigation();
    // Copies are cancelled while the view can still be looked up.
    q->cancel_text_copies(view_id);
    sessions_by_view_id.remove(view_id);
    view_order.removeAll(view_id);
    model->remove_view(view_id);
    mark_workspace_changed(QString());
}

// Lets go of a session once its last view is gone. A repeated call does nothing, as the session is
// then no longer registered.
void QVX_text_document_manager_private::remove_session_if_unused(QVX_text_document_session* session)
{
    if (!session || session->view_count() >= 1)
        return;
    const QString document_id = session->document_id();
    if (!session_is_registered(session, document_id))
        return;
    const QPointer<QVX_text_document_manager> alive(q);
    const QPointer<QVX_text_document_session> guarded(session);
    // The draft work is wound up while the session is still registered.
    q->retire_session_conflict_draft_retention(session);
    // An empty path frees the key, so opening the same file again builds a new session.
    update_document_path_index(document_id, QString());
    sessions_by_document_id.remove(document_id);
    q->sync_external_change_observations();
    if (!alive || !guarded)
        return;
    // Deferred because this may run inside a slot called by the session itself, which must outlive
    // that call.
    session->deleteLater();
    // Nothing to clear if another document has become active in the meantime.
    if (active_document_id_value == document_id) {
        active_document_id_value.clear();
        Q_EMIT q->active_document_id_changed();
        if (!alive)
            return;
    }
    // Sent after the removal, so a listener that asks for the count no longer gets this document
    // included.
    Q_EMIT q->dirty_documents_changed();
}
