/*
 * Opens and reloads text documents without blocking the caller. A request is checked, given an id
 * and a snapshot of the state it depends on, and entered in a table; a later event-loop turn hands
 * the file reading to a worker. The worker's outcome returns to the manager, which compares the
 * snapshot with the live sessions before it changes one. The result goes out through a ready
 * signal under the same id, and the table entry is removed after that. Sessions, hooks and signal
 * handlers can delete objects on the way, so guarded pointers are tested after such calls.
 */
#include "text/qvx_text_document_manager.h"

#include "quillpane/quillpane_item.h"
#include "text/document_workers.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/text_document_input_path.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <exception>

namespace {

using Acquisition = QVX_text_document_manager_private::Text_acquisition;
using Acquisition_result = QVX_text_document_manager_private::Acquisition_result;

// 16 * 1024 * 1024 bytes, or 16 MiB. The comparison is inclusive: a file of exactly 16777216 bytes
// counts as large, one of 16777215 does not.
constexpr qint64 smallest_large_file_bytes = 16777216;

QVariantMap refused()
{
    return {{QStringLiteral("accepted"), false}};
}

QVariantMap rejection(const QString& error)
{
    return {{QStringLiteral("presentation"), QStringLiteral("rejected")}, {QStringLiteral("error"), error}};
}

// Rethrows the stored exception to find its type. The pointer must not be null, so call this from
// a catch block with std::current_exception().
QString failure_text(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The file cannot be read.");
    }
}

// The worker step: only copies, no manager, no session.
Acquisition_result prepare_on_worker(const QString& path, qint64 maximum_file_bytes,
                                     const QList<QString>& loaded_keys,
                                     const QHash<QString, qint64>& session_limits,
                                     const QVX_text_document_manager::Prepare_hook& prepare_hook,
                                     const QVX_text_document_manager::Read_hook& read_hook)
{
    Acquisition_result outcome;
    // An empty read hook cannot be called, so a default result stands in for it. The lambda holds
    // the hook by reference, and the hook outlives the prepare call below.
    const auto read_callback = [&read_hook](const qvx::Prepared_text_document& document) {
        return read_hook ? read_hook(document) : qvx::Text_document_read_result{};
    };
    try {
        QHash<QString, long long> limits;
        for (auto it = session_limits.cbegin(); it != session_limits.cend(); ++it)
            limits.insert(it.key(), it.value());
        outcome.prepared =
            qvx::prepare_text_document(path, maximum_file_bytes, loaded_keys, limits, read_callback);
    } catch (...) {
        // The exception must not leave the worker, so it becomes a rejection. The prepared pointer
        // stays null here, and finish_text_acquisition then passes this result on without opening
        // anything.
        outcome.result = rejection(failure_text(std::current_exception()));
        return outcome;
    }
    // Runs on the worker thread, so the hook must not touch sessions or the manager. If it throws,
    // the prepared document stays set and the rejection sits beside it; the later source and
    // policy checks still apply.
    if (prepare_hook) {
        try {
            outcome.result = prepare_hook(*outcome.prepared);
        } catch (...) {
            outcome.result = rejection(failure_text(std::current_exception()));
        }
    }
    return outcome;
}

// The cancelled flag tells the receiver which kind of refusal it got: true when the state moved on
// or the path is blocked, false when the open session does not fit the requested policy. An error
// text already in the result is kept.
void mark_rejected(QVariantMap& result, bool cancelled)
{
    result.insert(QStringLiteral("success"), false);
    result.insert(QStringLiteral("cancelled"), cancelled);
    result.insert(QStringLiteral("presentation"), QStringLiteral("rejected"));
}

}

// With three empty hooks the result has no presentation of its own, so finish_text_acquisition
// falls back to the editor.
QVariantMap QVX_text_document_manager::request_text_document_open(const QString& path,
                                                                  const QVariantMap& options)
{
    return request_text_document_open(path, options, {}, {}, {});
}

QVariantMap QVX_text_document_manager::request_text_document_open(const QString& path,
                                                                  const QVariantMap& options,
                                                                  Prepare_hook prepare_hook,
                                                                  Finish_hook finish_hook,
                                                                  Read_hook read_hook)
{
    if (d->workspace_close_pending || !d->acquisition_admission)
        return refused();
    // A blank path passes without the observation service; a path with visible characters needs
    // it.
    if (!path.trimmed().isEmpty() && !d->observation_service)
        return refused();
    // Both the file and the recovery draft directory are tested, since either may lie under a path
    // being retired. The cheap emptiness test comes first, so paths are resolved only when there
    // is a retirement to compare with.
    if (!d->text_retirements.isEmpty() &&
        (d->text_retirement_covers(qvx::resolve_text_document_input_path(path)) ||
         d->text_retirement_covers(qvx::resolve_text_document_input_path(
             options.value(QStringLiteral("recovery_draft_directory")).toString()))))
        return refused();
    auto acquisition = std::make_shared<Acquisition>();
    // Opens and reloads draw from one serial. After text_open_7 the next reload is text_reload_8,
    // so ids differ in number as well as in prefix.
    acquisition->request_id = QStringLiteral("text_open_%1").arg(d->next_acquisition_serial++);
    acquisition->path = qvx::text::anchor_document_input_path(path);
    acquisition->options = options;
    acquisition->prepare_hook = std::move(prepare_hook);
    acquisition->finish_hook = std::move(finish_hook);
    acquisition->read_hook = std::move(read_hook);
    // A copy of the retirements as they are now. One that ends while the worker reads is gone from
    // the live table but still blocks this open when it finishes.
    acquisition->retirements = d->text_retirements.values();
    acquisition->maximum_file_bytes = maximum_file_bytes_from_options(options, 0);
    const bool limit_given = options.contains(QStringLiteral("maximum_file_bytes"));
    // Records which session stood behind each path key. The worker may not touch sessions, so it
    // gets copies of the keys and limits, and text_open_source_is_current later compares the
    // recorded sessions with the live ones.
    for (auto it = d->document_id_by_path_key.cbegin(); it != d->document_id_by_path_key.cend(); ++it) {
        QVX_text_document_session* session = d->sessions_by_document_id.value(it.value());
        if (!session)
            continue;
        // This holds every indexed session that exists, while the loaded ids below take just those
        // whose source is available. A session without its source is thus still watched for
        // replacement but is not given to the worker as loaded.
        acquisition->indexed_sessions.insert(it.key(), session);
        if (!limit_given)
            acquisition->session_maximum_file_bytes.insert(it.key(), session->maximum_file_bytes());
        if (session->source_available())
            acquisition->loaded_document_ids.insert(it.key(), it.value());
    }
    return d->enter_acquisition(acquisition);
}

// Refuses while the session is closing, writing, loading or changing bookmarks, because
// text_acquisition_is_current would turn down the same states later.
QVariantMap QVX_text_document_manager::request_text_view_reload(const QString& view_id)
{
    const QString resolved = resolve_view_id(view_id);
    QVX_text_document_session* session = d->sessions_by_view_id.value(resolved);
    if (!session || d->workspace_close_pending || !d->acquisition_admission ||
        session->workspace_close_pending() || session->write_pending() || session->content_load_guard() ||
        session->bookmark_mutating())
        return refused();
    if (session->file_path().isEmpty()) {
        session->set_error_text(QStringLiteral("No file path is available for reload."));
        return refused();
    }
    // A newer reload supersedes older ones of the same session. They are only marked here: each
    // stays in the table until it finishes, and then reports a cancelled result under its own id.
    for (const auto& pending : std::as_const(d->text_acquisitions))
        if (pending->reload && pending->session && pending->session.data() == session)
            pending->cancelled = true;
    auto acquisition = std::make_shared<Acquisition>();
    acquisition->request_id = QStringLiteral("text_reload_%1").arg(d->next_acquisition_serial++);
    acquisition->reload = true;
    acquisition->session = session;
    acquisition->document_id = session->document_id();
    acquisition->view_id = resolved;
    acquisition->path = session->file_path();
    // From here on the values are a fingerprint of the session. text_acquisition_is_current
    // compares them one by one, so an edit, a mode switch or a swapped document during the read
    // cancels the reload instead of overwriting newer state.
    acquisition->mode = session->mode();
    acquisition->read_only = session->read_only();
    acquisition->autosave = session->autosave();
    acquisition->maximum_file_bytes = session->maximum_file_bytes();
    acquisition->content_revision = session->content_revision();
    acquisition->document_pointer = session->document_buffer()->document_pointer();
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    acquisition->native_binding_revision = owner->native_binding_revision();
    acquisition->native_content_revision = owner->native_content_revision();
    return d->enter_acquisition(acquisition);
}

// Reloads only if the view is still as the caller saw it. The caller passes back a map obtained
// from text_view_source_revision; one differing field refuses the request, and so does a dirty
// source or an empty map, which has no valid flag.
QVariantMap QVX_text_document_manager::request_text_view_reload(const QString& view_id,
                                                                const QVariantMap& expected_source)
{
    const QString resolved = resolve_view_id(view_id);
    if (!expected_source.value(QStringLiteral("valid")).toBool() ||
        expected_source.value(QStringLiteral("dirty")).toBool() ||
        expected_source != text_view_source_revision(resolved))
        return {{QStringLiteral("accepted"), false}, {QStringLiteral("cancelled"), true}};
    return request_text_view_reload(resolved);
}

// Builds the map that the guarded reload compares as a whole. A field added here therefore becomes
// one more condition for that reload.
QVariantMap QVX_text_document_manager::text_view_source_revision(const QString& view_id) const
{
    const QString resolved = resolve_view_id(view_id);
    const QVX_text_document_session* session = d->sessions_by_view_id.value(resolved);
    if (!session || session->file_path().isEmpty() || !session->source_available())
        return {{QStringLiteral("valid"), false}};
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    // Dirty joins the session's own flag with the editor's answer to SCI_GETMODIFY, so a change
    // known to just one of them still counts. Revisions and the size limit are decimal strings,
    // and the comparison is on that text.
    return {
        {QStringLiteral("valid"), true},
        {QStringLiteral("view_id"), resolved},
        {QStringLiteral("document_id"), session->document_id()},
        {QStringLiteral("path"), session->file_path()},
        {QStringLiteral("content_revision"), QString::number(session->content_revision())},
        {QStringLiteral("mode"), session->mode()},
        {QStringLiteral("read_only"), session->read_only()},
        {QStringLiteral("autosave"), session->autosave()},
        {QStringLiteral("maximum_file_bytes"), QString::number(session->maximum_file_bytes())},
        {QStringLiteral("dirty"), session->dirty() || owner->send(SCI_GETMODIFY) != 0},
        {QStringLiteral("native_content_revision"), QString::number(owner->native_content_revision())},
        {QStringLiteral("native_binding_revision"), QString::number(owner->native_binding_revision())},
    };
}

// The worker is not interrupted. The flag makes the acquisition no longer current, and when the
// worker's outcome arrives after the cancelled result went out, finish_text_acquisition finds the
// id gone and ignores it.
bool QVX_text_document_manager::cancel_text_acquisition(const QString& request_id)
{
    const std::shared_ptr<Acquisition> acquisition = d->text_acquisitions.value(request_id);
    if (!acquisition)
        return false;
    acquisition->cancelled = true;
    // Finishing is deferred so the caller gets its return value before the ready signal. The
    // lambda shares ownership, which keeps the acquisition alive until then.
    QTimer::singleShot(0, this,
                       [this, acquisition] { d->finish_text_acquisition(acquisition, nullptr, {}); });
    return true;
}

// Retirements and workspace closes count too, so this can be true with no open or reload in the
// table.
bool QVX_text_document_manager::has_pending_text_acquisitions() const
{
    return !d->text_acquisitions.isEmpty() || !d->text_retirements.isEmpty() ||
           has_pending_text_workspace_closes();
}

// Gates new requests only. Those already accepted run to their end, because
// text_acquisition_is_current does not look at this flag.
void QVX_text_document_manager::set_text_acquisition_admission(bool admitted)
{
    d->acquisition_admission = admitted;
}

bool QVX_text_document_manager::text_acquisition_admission() const
{
    return d->acquisition_admission;
}

// The entry goes into the table before the signal, so listeners already see it as pending. The
// work starts from a zero timer, which lets the caller learn the request id before a result can
// arrive for it.
QVariantMap
QVX_text_document_manager_private::enter_acquisition(const std::shared_ptr<Text_acquisition>& acquisition)
{
    text_acquisitions.insert(acquisition->request_id, acquisition);
    QTimer::singleShot(0, q, [this, acquisition] { begin_text_acquisition(acquisition); });
    Q_EMIT q->text_acquisitions_changed();
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("request_id"), acquisition->request_id}};
}

void QVX_text_document_manager_private::begin_text_acquisition(
    const std::shared_ptr<Text_acquisition>& acquisition)
{
    // A turn of the event loop has passed since the request, and a cancel or a workspace close may
    // have come in between. Finishing here saves the read and still reports a result.
    if (!text_acquisition_is_current(*acquisition)) {
        finish_text_acquisition(acquisition, nullptr, {});
        return;
    }
    // QPromise can be moved but not copied. Behind a shared pointer the worker lambda stays
    // copyable and keeps the promise alive until it has finished.
    auto promise = std::make_shared<QPromise<Acquisition_result>>();
    promise->start();
    auto* watcher = new QFutureWatcher<Acquisition_result>(q);
    // Connected before setFuture, so that a future which finishes at once is not missed. With q as
    // context, the slot is dropped if the manager goes away first.
    QObject::connect(watcher, &QFutureWatcherBase::finished, q, [this, watcher, acquisition] {
        Acquisition_result outcome = watcher->result();
        // The watcher is still emitting this signal, so it must not be deleted directly.
        watcher->deleteLater();
        finish_text_acquisition(acquisition, std::move(outcome.prepared), std::move(outcome.result));
    });
    watcher->setFuture(promise->future());
    // Captures copies of the needed fields rather than the acquisition, whose flags and session
    // pointer belong to the manager's side.
    qvx::text::start_on_document_workers(
        [promise, path = acquisition->path, limit = acquisition->maximum_file_bytes,
         loaded_keys = acquisition->loaded_document_ids.keys(),
         limits = acquisition->session_maximum_file_bytes, prepare_hook = acquisition->prepare_hook,
         read_hook = acquisition->read_hook] {
            // The result must be added before finish(), because the watcher's slot reads it as
            // soon as the future is finished.
            promise->addResult(prepare_on_worker(path, limit, loaded_keys, limits, prepare_hook, read_hook));
            promise->finish();
        });
}

// Decides whether a result may still be applied. An open needs just its table entry and no cancel
// or workspace close; a reload must also match its whole snapshot.
bool QVX_text_document_manager_private::text_acquisition_is_current(const Text_acquisition& acquisition) const
{
    if (acquisition.cancelled || workspace_close_pending)
        return false;
    // Compares addresses, not just ids, so the entry under this id must be this very object.
    if (text_acquisitions.value(acquisition.request_id).get() != &acquisition)
        return false;
    if (!acquisition.reload)
        return true;
    const QVX_text_document_session* session = acquisition.session;
    // The session must still be registered under both its document and its view. A deleted session
    // reads as null here and fails first.
    if (!session || sessions_by_document_id.value(acquisition.document_id) != session ||
        sessions_by_view_id.value(acquisition.view_id) != session)
        return false;
    if (session->file_path() != acquisition.path || session->workspace_close_pending() ||
        session->write_pending() || session->content_load_guard() || session->bookmark_mutating())
        return false;
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    return session->mode() == acquisition.mode && session->read_only() == acquisition.read_only &&
           session->autosave() == acquisition.autosave &&
           session->maximum_file_bytes() == acquisition.maximum_file_bytes &&
           session->content_revision() == acquisition.content_revision &&
           session->document_buffer()->document_pointer() == acquisition.document_pointer &&
           owner->native_binding_revision() == acquisition.native_binding_revision &&
           owner->native_content_revision() == acquisition.native_content_revision;
}

// Checks that the path still belongs to the session the request saw. Reloads pass, since
// text_acquisition_is_current has compared their session already.
bool QVX_text_document_manager_private::text_open_source_is_current(
    const Text_acquisition& acquisition, const qvx::Prepared_text_document& prepared) const
{
    if (acquisition.reload)
        return true;
    const QString key = QVX_text_document_manager::recorded_bookmark_path_key(prepared.path);
    QVX_text_document_session* current = sessions_by_document_id.value(document_id_by_path_key.value(key));
    // If the key had a session at request time, that same session must still hold it. Closing the
    // document and opening it anew during the read gives another object and fails here.
    if (acquisition.indexed_sessions.contains(key)) {
        const QPointer<QVX_text_document_session> recorded = acquisition.indexed_sessions.value(key);
        if (!recorded || recorded.data() != current)
            return false;
    }
    // The worker judged the file to be open from the recorded ids, so the live session must carry
    // the id that was recorded for this key.
    if (prepared.already_open)
        return current && current->document_id() == acquisition.loaded_document_ids.value(key);
    if (!current)
        return true;
    // Also reached for a session that took the path after the request. It is accepted unless it is
    // closing or writing.
    return !current->workspace_close_pending() && !current->write_pending();
}

// An open must not quietly change how an already open document is held. With no session on the
// path there is nothing to conflict with, and the open passes.
bool QVX_text_document_manager_private::text_open_policy_matches(
    const Text_acquisition& acquisition, const qvx::Prepared_text_document& prepared) const
{
    if (acquisition.reload)
        return true;
    const QString key = QVX_text_document_manager::recorded_bookmark_path_key(prepared.path);
    const QVX_text_document_session* current =
        sessions_by_document_id.value(document_id_by_path_key.value(key));
    if (!current)
        return true;
    const auto requested = QVX_text_document_manager::requested_mode_from_options(acquisition.options);
    // In automatic mode the size decides: 20000000 bytes asks for large_read_only, 1000 bytes for
    // editable. An explicit large mode or a read-only option wins at any size.
    const bool large = requested == QVX_text_document_manager::Requested_mode::large_read_only ||
                       QVX_text_document_manager::requested_read_only_from_options(acquisition.options) ||
                       (requested == QVX_text_document_manager::Requested_mode::automatic &&
                        prepared.size >= smallest_large_file_bytes);
    // Without a limit in the options the session is compared with its own limit, so the default of
    // 0 is not taken for a requested value.
    const qint64 limit = acquisition.options.contains(QStringLiteral("maximum_file_bytes"))
                             ? acquisition.maximum_file_bytes
                             : current->maximum_file_bytes();
    return QVX_text_document_manager::session_policy_matches_request(
        current, large ? QStringLiteral("large_read_only") : QStringLiteral("editable"),
        QVX_text_document_manager::autosave_from_options(acquisition.options), limit);
}

// Common end of each acquisition, reached from the worker, a cancel, a failed start or a draft
// re-run. Several of these may arrive for one request; the table lookup lets none through once the
// entry is removed.
void QVX_text_document_manager_private::finish_text_acquisition(
    const std::shared_ptr<Text_acquisition>& acquisition,
    std::shared_ptr<const qvx::Prepared_text_document> prepared, QVariantMap result)
{
    if (text_acquisitions.value(acquisition->request_id) != acquisition)
        return;
    const QPointer<QVX_text_document_manager> alive(q);
    const bool current = text_acquisition_is_current(*acquisition);
    bool blocked = false;
    if (prepared) {
        // Tests the path the worker prepared, not the one requested, against the live retirements
        // and then against those recorded at request time.
        blocked = text_retirement_covers(prepared->path);
        for (const Text_retirement& retirement : std::as_const(acquisition->retirements))
            blocked = blocked || QVX_text_document_manager::retirement_contains_path(
                                     prepared->path, retirement.path, retirement.directory, retirement.paths);
    }
    // The hook may act on the document, so it runs only after all checks pass. Source and policy
    // are tested again below, because the hook may have changed the sessions.
    if (prepared && prepared->accepted && acquisition->finish_hook && current && !blocked &&
        text_open_source_is_current(*acquisition, *prepared) &&
        text_open_policy_matches(*acquisition, *prepared)) {
        result = acquisition->finish_hook(*prepared, result);
        if (!alive)
            return;
    }
    // Receivers can rely on these three keys being present, empty if nobody filled them.
    for (const char* key : {"error", "view_id", "document_id"})
        if (!result.contains(QString::fromLatin1(key)))
            result.insert(QString::fromLatin1(key), QString());
    const QString presentation =
        result.value(QStringLiteral("presentation"), QStringLiteral("editor")).toString();
    // A success claimed by a hook counts only with the presentation "handled". For the editor it
    // starts as false and is set by apply_open or apply_reload.
    result.insert(QStringLiteral("success"), presentation == QLatin1String("handled") &&
                                                 result.value(QStringLiteral("success")).toBool());
    if (acquisition->reload) {
        result.insert(QStringLiteral("view_id"), acquisition->view_id);
        result.insert(QStringLiteral("document_id"), acquisition->document_id);
    }
    // The order matters: a stale or blocked acquisition is reported as cancelled whatever the
    // worker found. The empty branch for a missing document leaves the worker's rejection as it
    // is, and the empty one for other presentations leaves the hook's result.
    if (!current || blocked) {
        mark_rejected(result, true);
    } else if (!prepared) {
    } else if (!text_open_source_is_current(*acquisition, *prepared)) {
        mark_rejected(result, true);
    } else if (!text_open_policy_matches(*acquisition, *prepared)) {
        mark_rejected(result, false);
    } else if (!prepared->accepted) {
        result.insert(QStringLiteral("success"), false);
        result.insert(QStringLiteral("presentation"), QStringLiteral("rejected"));
        result.insert(QStringLiteral("error"), prepared->error_text);
    } else if (presentation != QLatin1String("editor")) {
    } else if (acquisition->reload) {
        // False means that the reload waits for a draft or that the manager is gone. Nothing is
        // emitted then, and a waiting acquisition keeps its table entry.
        if (!apply_reload(acquisition, prepared, result))
            return;
    } else {
        apply_open(*acquisition, *prepared, result);
    }
    if (!alive)
        return;
    // A later draft change or the end of the session must not start another re-run. For
    // acquisitions that never waited these connections are empty and disconnecting does nothing.
    QObject::disconnect(acquisition->retention_connection);
    QObject::disconnect(acquisition->retention_destroyed_connection);
    if (acquisition->reload)
        Q_EMIT q->text_view_reload_ready(acquisition->request_id, result);
    else
        Q_EMIT q->text_document_open_ready(acquisition->request_id, result);
    if (!alive)
        return;
    // Removed after the ready signal, so handlers of that signal still see the acquisition as
    // pending.
    text_acquisitions.remove(acquisition->request_id);
    Q_EMIT q->text_acquisitions_changed();
    // A checkpoint held back by the acquisition may start now.
    if (alive)
        q->begin_workspace_checkpoint();
}

// Goes through the event loop because the callers sit inside a signal of the session, or in
// apply_reload itself. The re-run repeats every check, so text typed while the draft was being
// written cancels the reload.
void QVX_text_document_manager_private::rerun_text_acquisition_later(
    const std::shared_ptr<Text_acquisition>& acquisition,
    const std::shared_ptr<const qvx::Prepared_text_document>& prepared, const QVariantMap& result)
{
    QTimer::singleShot(0, q, [this, acquisition, prepared, result] {
        finish_text_acquisition(acquisition, prepared, result);
    });
}

// Returns true when the result is ready to be sent and false when finish_text_acquisition must
// stop. It can run twice for one reload: first to request the draft, then to adopt the document.
bool QVX_text_document_manager_private::apply_reload(
    const std::shared_ptr<Text_acquisition>& acquisition,
    const std::shared_ptr<const qvx::Prepared_text_document>& prepared, QVariantMap& result)
{
    const QPointer<QVX_text_document_session> session = acquisition->session;
    const QPointer<QVX_text_document_manager> alive(q);
    // Unsaved text that the reload would replace goes into a draft first.
    if (prepared->error_text.isEmpty() && session->dirty() &&
        !session->recovery_draft_directory().isEmpty() &&
        !q->conflict_draft_retention_is_current(session, true)) {
        // Second pass, and the draft is still not current. Either it is being written and the wait
        // goes on, or it failed, and the reload ends with the unsaved text left in place.
        if (acquisition->retention_requested) {
            if (session->recovery_draft_pending())
                return false;
            result.insert(QStringLiteral("error"), session->recovery_error_text());
            return true;
        }
        // Set before the request, since the session may signal during it, and a re-run must find
        // the flag and not ask for a second draft.
        acquisition->retention_requested = true;
        acquisition->retention_connection =
            QObject::connect(session, &QVX_text_document_session::recovery_draft_changed, q,
                             [this, acquisition, prepared, result, session] {
                                 if (session && !session->recovery_draft_pending())
                                     rerun_text_acquisition_later(acquisition, prepared, result);
                             });
        // A session that goes away ends the wait: the re-run finds the reload no longer current.
        acquisition->retention_destroyed_connection =
            QObject::connect(session, &QObject::destroyed, q, [this, acquisition, prepared, result] {
                rerun_text_acquisition_later(acquisition, prepared, result);
            });
        if (!q->request_conflict_draft_retention(session, true)) {
            result.insert(QStringLiteral("error"), session ? session->recovery_error_text() : QString());
            return true;
        }
        if (!alive)
            return false;
        // The draft may be done already, or the session gone, with no further signal to wait for.
        // The re-run is then started by hand; a duplicate does no harm, as the first to finish
        // removes the entry.
        if (!session || !session->recovery_draft_pending())
            rerun_text_acquisition_later(acquisition, prepared, result);
        return false;
    }
    const bool adopted = session->adopt_prepared_document(*prepared, nullptr);
    if (!alive)
        return false;
    result.insert(QStringLiteral("success"), adopted);
    // Adopting the document may have removed the session, so its registration is checked before
    // its error text and path are read.
    if (!session_is_registered(session, acquisition->document_id))
        return true;
    result.insert(QStringLiteral("error"), session->error_text());
    if (adopted) {
        update_document_path_index(acquisition->document_id, session->file_path());
        // The reload took a new baseline: a settle sample of the old one must not judge it.
        q->clear_external_change_settle_state(acquisition->document_id);
    }
    refresh_document_views(acquisition->document_id);
    q->sync_external_change_observations();
    return true;
}

// Reports its outcome in the result alone and leaves the signal to finish_text_acquisition.
void QVX_text_document_manager_private::apply_open(Text_acquisition& acquisition,
                                                   const qvx::Prepared_text_document& prepared,
                                                   QVariantMap& result)
{
    const QString key = QVX_text_document_manager::recorded_bookmark_path_key(prepared.path);
    const QString expected = acquisition.loaded_document_ids.value(key);
    // The worker took the file for open, but the session behind the recorded id is gone, so the
    // open is cancelled.
    if (!sessions_by_document_id.value(expected) && prepared.already_open) {
        result.insert(QStringLiteral("cancelled"), true);
        result.insert(QStringLiteral("presentation"), QStringLiteral("rejected"));
        return;
    }
    // A file that cannot be shown is a failed open, not an empty editor under its name; a missing file
    // still opens as a new document at that path.
    if (!prepared.error_text.isEmpty() && prepared.error_code != QLatin1String("missing_file")) {
        result.insert(QStringLiteral("success"), false);
        result.insert(QStringLiteral("presentation"), QStringLiteral("rejected"));
        result.insert(QStringLiteral("error"), prepared.error_text);
        return;
    }
    const QVariantMap& options = acquisition.options;
    const QPointer<QVX_text_document_manager> alive(q);
    // Creating or activating a session can run foreign handlers, hence the test of the manager
    // right after it.
    const QString view = q->create_or_activate_session(
        acquisition.path, options, QVX_text_document_manager::requested_mode_from_options(options),
        QVX_text_document_manager::requested_read_only_from_options(options),
        QVX_text_document_manager::force_new_tab_from_options(options),
        QVX_text_document_manager::activate_from_options(options), std::nullopt, &prepared);
    if (!alive)
        return;
    // An empty view id finds no session. The result then has success false and the error of the
    // prepared document in place of the session's.
    const QVX_text_document_session* session = sessions_by_view_id.value(view);
    result.insert(QStringLiteral("view_id"), view);
    result.insert(QStringLiteral("document_id"), session ? session->document_id() : QString());
    result.insert(QStringLiteral("success"), !view.isEmpty());
    result.insert(QStringLiteral("error"), session ? session->error_text() : prepared.error_text);
    q->sync_external_change_observations();
}
