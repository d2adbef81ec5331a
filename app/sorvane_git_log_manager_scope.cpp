/*
 * Settles which repository and directory the manager shows, by running a probe on its own thread
 * and applying its result back on the manager's thread. A request moves the state from idle to
 * probing, and then to configured, or back to idle on failure or cancellation. Request ids tie
 * results to requests, so a result whose id is no longer awaited is dropped. A probe may also
 * start before any request; its result is then parked until a request with the same key takes it
 * over.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager_private.h"
#include "app/sorvane_git_scope_probe.h"
#include "git/repository_markers.h"

#include <QDir>
#include <QThread>

namespace {

const QString k_scope_immutable_text =
    QStringLiteral("A Git Log view cannot change its repository or directory.");

// Used only to compare requests: two spellings of one directory are one scope.
Sorvane_git_log_manager::Scope_request_key normalized_key(const QString& repo_path,
                                                          const QString& relative_directory)
{
    // For example, "/r/a/../b/" and "/r/b" give the same key. The cleaning is purely textual:
    // symbolic links are not resolved, so a link and its target remain different scopes.
    QString repository = repo_path;
    if (QDir::isRelativePath(repository))
        repository = QDir(QDir::currentPath()).absoluteFilePath(repository);
    repository = QDir::cleanPath(QDir::fromNativeSeparators(repository));
    QString relative = relative_directory;
    if (!relative.isEmpty())
        relative = QDir::cleanPath(QDir::fromNativeSeparators(relative));
    return {repository, relative};
}

bool same_key(const Sorvane_git_log_manager::Scope_request_key& a,
              const Sorvane_git_log_manager::Scope_request_key& b)
{
    return a.repo_path == b.repo_path && a.relative_directory == b.relative_directory;
}

}

void Sorvane_git_log_manager::set_start_up_repository(const sorvane::Start_up_repository& repository)
{
    d->start_up_repository = repository;
}

void Sorvane_git_log_manager::bootstrap_impl()
{
    // Without a stored start-up repository the current directory is used, so
    // set_start_up_repository() has to come before the bootstrap to have an effect here.
    const sorvane::Start_up_repository repository =
        d->start_up_repository ? *d->start_up_repository
                               : sorvane::Start_up_repository{QDir::currentPath(), false};
    if (repository.name_unreadable)
        refuse_unreadable_scope(repository.path);
    else
        configure_scope_async(repository.path, QString());
}

// No text names the directory, so git would run somewhere else: the request fails as a probe that could not
// read the path would, queued as its result is.
void Sorvane_git_log_manager::refuse_unreadable_scope(const QString& shown_path)
{
    if (d->scope_request_state != Scope_request_state::idle)
        return;
    // The request takes an id and enters probing like a real one, because
    // apply_scope_probe_result() accepts a result only in that state and with the pending id. If
    // the request is cancelled before the queued call runs, the id no longer matches and the
    // result is ignored.
    const quint64 id = ++d->scope_request_counter;
    d->pending_scope_request_id = id;
    d->scope_request_key = normalized_key(shown_path, QString());
    d->requested_scope = {shown_path, QString()};
    begin_operation(Error_operation::scope, id);
    set_scope_request_state(Scope_request_state::probing);
    QVariantMap result = sorvane::git_log::error_result(sorvane::unreadable_path_name_text(shown_path),
                                                        QStringLiteral("unreadable_path_name"));
    result.insert(QStringLiteral("request_id"), QVariant::fromValue(id));
    QMetaObject::invokeMethod(
        this, [this, result] { apply_scope_probe_result(result); }, Qt::QueuedConnection);
}

// The probe and, once it has found the repository, the first list's reads run while the window is built;
// what they find waits for the bootstrap's request, so the view sees its scope arrive as it always does.
void Sorvane_git_log_manager::begin_start_up_reads(const QString& repository)
{
    if (is_bootstrapped() || d->closing || d->scope_read_ahead || !d->live_probe_ids.isEmpty() ||
        d->scope_request_state != Scope_request_state::idle)
        return;
    const quint64 id = ++d->scope_request_counter;
    // The state stays idle here: only this record marks the probe as running ahead, and
    // apply_scope_probe_result() uses its id to park the result instead of applying it.
    d->scope_read_ahead = Impl::Scope_read_ahead{id, normalized_key(repository, QString()), std::nullopt};
    d->start_up_reads =
        std::make_shared<sorvane::git_log::Start_up_reads>(default_from_date(), d->cancel_requested);
    // This callback runs on the probe's thread, so it touches only the result and its own shared
    // pointer to the reads, which keeps them alive even if the manager lets go of its pointer
    // meanwhile.
    start_scope_probe(id, repository, QString(), [reads = d->start_up_reads](const QVariantMap& result) {
        const QString top_level = result.value(QStringLiteral("repo_path")).toString();
        if (result.value(QStringLiteral("ok")).toBool() && !sorvane::is_jj_workspace(top_level))
            reads->begin(top_level, result.value(QStringLiteral("relative_directory")).toString());
    });
}

quint64 Sorvane_git_log_manager::take_scope_read_ahead(const Scope_request_key& key)
{
    if (!d->scope_read_ahead)
        return 0;
    // Emptying the record first matters: from here on a result with this id is no longer parked
    // but handled as that of an ordinary request.
    Impl::Scope_read_ahead read_ahead = *std::exchange(d->scope_read_ahead, std::nullopt);
    if (same_key(read_ahead.key, key)) {
        // A result already parked is queued rather than applied at once, because the caller has
        // yet to set the pending id and the probing state. If there is none yet, the probe is
        // still under way and delivers it itself.
        if (read_ahead.result)
            QMetaObject::invokeMethod(
                this, [this, result = *read_ahead.result] { apply_scope_probe_result(result); },
                Qt::QueuedConnection);
        return read_ahead.request_id;
    }
    // The work was done for another scope. Returning 0 makes the caller draw a new id: if the
    // read-ahead had 1, the request gets 2, and a late result for 1 is dropped.
    Q_EMIT scope_probe_cancel_requested(read_ahead.request_id);
    if (d->start_up_reads)
        std::exchange(d->start_up_reads, nullptr)->stop_and_wait();
    return 0;
}

QVariantMap Sorvane_git_log_manager::configure_scope_async(const QString& repo_path,
                                                           const QString& relative_directory)
{
    using sorvane::git_log::error_result;
    const Scope_request_key key = normalized_key(repo_path, relative_directory);
    const Scope_request_state state = d->scope_request_state;
    // Once a request is under way or applied, a repeat with the same key is answered with the
    // existing id and starts no second probe, while a different key is refused.
    if (state != Scope_request_state::idle) {
        const bool probing = state == Scope_request_state::probing;
        const quint64 id = probing ? d->pending_scope_request_id : d->applied_scope_request_id;
        if (!same_key(key, d->scope_request_key)) {
            set_operation_error(Error_operation::scope, id, k_scope_immutable_text);
            return error_result(k_scope_immutable_text, QStringLiteral("scope_immutable"));
        }
        // An earlier refused attempt may have left its error under this same id; asking again for
        // the right scope withdraws it.
        Impl::Operation_error& slot = d->slot(Error_operation::scope);
        if (slot.generation == id && !slot.message.isEmpty()) {
            slot = Impl::Operation_error{};
            refresh_error_text();
        }
        QVariantMap answer{{QStringLiteral("ok"), true},
                           {QStringLiteral("pending"), probing},
                           {QStringLiteral("request_id"), QVariant::fromValue(id)}};
        if (!probing) {
            answer.insert(QStringLiteral("repo_path"), d->repo_path);
            answer.insert(QStringLiteral("relative_directory"), d->relative_directory);
        }
        return answer;
    }

    const quint64 read_ahead = take_scope_read_ahead(key);
    // Ids come from a counter incremented before use, so 0 is free to mean that there was no
    // read-ahead.
    const quint64 id = read_ahead ? read_ahead : ++d->scope_request_counter;
    d->pending_scope_request_id = id;
    d->scope_request_key = key;
    d->requested_scope = {repo_path, relative_directory};
    begin_operation(Error_operation::scope, id);
    set_scope_request_state(Scope_request_state::probing);
    if (!read_ahead)
        start_scope_probe(id, repo_path, relative_directory);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("pending"), true},
            {QStringLiteral("request_id"), QVariant::fromValue(id)}};
}

void Sorvane_git_log_manager::start_scope_probe(
    quint64 request_id, const QString& repo_path, const QString& relative_directory,
    const std::function<void(const QVariantMap&)>& on_probe_thread)
{
    auto* thread = new QThread;
    auto* probe = new Sorvane_git_scope_probe(request_id, repo_path, relative_directory);
    // The probe has no parent, since QObject cannot move a child to another thread. Probe and
    // thread instead delete themselves through the finished connections below.
    probe->moveToThread(thread);
    d->live_probe_ids.insert(request_id);
    d->probe_threads.insert(request_id, thread);
    connect(thread, &QThread::started, probe, &Sorvane_git_scope_probe::start);
    connect(this, &Sorvane_git_log_manager::scope_probe_cancel_requested, probe,
            &Sorvane_git_scope_probe::cancel, Qt::QueuedConnection);
    // Connected before the manager's slot and directly, so the callback has completed on the
    // probe's thread before the result is queued to the manager.
    if (on_probe_thread)
        connect(probe, &Sorvane_git_scope_probe::result_ready, probe, on_probe_thread, Qt::DirectConnection);
    connect(probe, &Sorvane_git_scope_probe::result_ready, this,
            &Sorvane_git_log_manager::apply_scope_probe_result, Qt::QueuedConnection);
    // The thread object belongs to the manager's thread, so a queued quit would need that event
    // loop. It must be direct, or wait_for_probe_threads() would block the loop that has to
    // deliver the quit and never return.
    connect(probe, &Sorvane_git_scope_probe::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(
        thread, &QThread::finished, this,
        [this, request_id] { handle_scope_probe_thread_finished(request_id); }, Qt::QueuedConnection);
    connect(thread, &QThread::finished, probe, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void Sorvane_git_log_manager::apply_scope_probe_result(const QVariantMap& result)
{
    const quint64 id = result.value(QStringLiteral("request_id")).toULongLong();
    if (d->scope_read_ahead && d->scope_read_ahead->request_id == id) {
        d->scope_read_ahead->result = result;
        return;
    }
    // Drops results of requests that were cancelled or replaced; cancelling sets the pending id to
    // 0, which no request uses.
    if (d->scope_request_state != Scope_request_state::probing || id != d->pending_scope_request_id)
        return;

    if (!result.value(QStringLiteral("ok")).toBool()) {
        // Going back to idle with empty keys lets a later request name any scope, including the
        // one that just failed.
        d->pending_scope_request_id = 0;
        d->scope_request_key = {};
        d->requested_scope = {};
        set_scope_request_state(Scope_request_state::idle);
        set_operation_error(Error_operation::scope, id, result.value(QStringLiteral("error")).toString());
        QVariantMap failure = result;
        failure.insert(QStringLiteral("pending"), false);
        Q_EMIT scope_configuration_finished(failure);
        return;
    }

    // The paths stored are those the probe reports, which may differ from the ones requested;
    // scope_request_key keeps the requested form, against which later requests are compared.
    d->repo_path = result.value(QStringLiteral("repo_path")).toString();
    d->relative_directory = result.value(QStringLiteral("relative_directory")).toString();
    d->repo_identity = result.value(QStringLiteral("repo_identity")).toString();
    d->applied_scope_request_id = id;
    d->pending_scope_request_id = 0;
    set_scope_request_state(Scope_request_state::configured);
    d->branch_epoch->fetch_add(1);
    ++d->scope_generation;
    Q_EMIT scope_changed();
    d->branch_snapshot_id.clear();
    d->branches.clear();
    d->commits.clear();
    d->commits_branch.clear();
    d->commit_details.clear();
    d->commit_files.clear();
    Q_EMIT branches_changed();
    Q_EMIT commits_changed();
    Q_EMIT commit_details_changed();
    Q_EMIT commit_files_changed();
    set_head_branch(QString());
    // Old errors go before the new reads start, so that an error reported by those reads is not
    // wiped along with them.
    clear_all_operation_errors();
    request_branches();
    start_commit_list_read_ahead();
    Q_EMIT scope_configuration_finished({{QStringLiteral("ok"), true},
                                         {QStringLiteral("pending"), false},
                                         {QStringLiteral("request_id"), QVariant::fromValue(id)},
                                         {QStringLiteral("repo_path"), d->repo_path},
                                         {QStringLiteral("relative_directory"), d->relative_directory}});
}

void Sorvane_git_log_manager::handle_scope_probe_thread_finished(quint64 request_id)
{
    // The id is removed when the thread ends, not when the result arrives, so a probe counts as
    // live until its thread is done. Each ending also gives a pending close another chance to
    // complete.
    d->live_probe_ids.remove(request_id);
    d->probe_threads.remove(request_id);
    finish_application_close_if_ready();
}

// A cancelled probe kills its git within its kill grace, so this wait is short.
void Sorvane_git_log_manager::wait_for_probe_threads()
{
    // This only waits and cancels nothing itself. Entries are removed by a queued call, which
    // cannot run while this thread is blocked, so the hash does not change during the loop.
    for (const QPointer<QThread>& thread : std::as_const(d->probe_threads))
        if (thread)
            thread->wait();
}

void Sorvane_git_log_manager::cancel_scope_configuration()
{
    // A read-ahead that no request has taken over is dropped without scope_configuration_finished,
    // since nobody has been given its id.
    if (d->scope_read_ahead)
        Q_EMIT scope_probe_cancel_requested(std::exchange(d->scope_read_ahead, std::nullopt)->request_id);
    if (d->scope_request_state != Scope_request_state::probing)
        return;
    const quint64 id = d->pending_scope_request_id;
    // Pending id and state are reset before the signals go out, so a listener finds the manager
    // idle and the probe's late result is ignored. Completion is announced at once, without
    // waiting for the probe's thread to end.
    d->pending_scope_request_id = 0;
    d->scope_request_key = {};
    d->requested_scope = {};
    set_scope_request_state(Scope_request_state::idle);
    QVariantMap result = sorvane::git_log::error_result(
        QStringLiteral("Git Log scope configuration was cancelled."), QStringLiteral("scope_cancelled"));
    result.insert(QStringLiteral("pending"), false);
    result.insert(QStringLiteral("request_id"), QVariant::fromValue(id));
    Q_EMIT scope_probe_cancel_requested(id);
    Q_EMIT scope_configuration_finished(result);
}
