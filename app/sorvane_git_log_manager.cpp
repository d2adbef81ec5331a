/*
 * Builds and tears down the log manager, hands out its state through getters, and changes its
 * loading flags through setters that signal only real changes. All state sits in the private Impl,
 * which also owns seven pool tasks. Each task's result map goes to its own apply method on the
 * manager and then to the close check. Results carry scope and request stamps, against which the
 * two matching methods compare the current state.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager_private.h"
#include "git/repository_markers.h"

#include <QUuid>

namespace {

// The handler of one kind of pool task: its apply operation, then the close check.
Pool_task::Handler applying(Sorvane_git_log_manager* manager,
                            void (Sorvane_git_log_manager::*apply)(const QVariantMap&),
                            void (Sorvane_git_log_manager::*then)())
{
    return [manager, apply, then](const QVariantMap& result) {
        (manager->*apply)(result);
        (manager->*then)();
    };
}

}

// The manager is still under construction here and its d pointer is not yet set, so the handlers
// only store the pointer. None of them may run before this constructor has returned.
Sorvane_git_log_manager::Impl::Impl(Sorvane_git_log_manager* manager)
    : branches_task(manager, applying(manager, &Sorvane_git_log_manager::apply_branches_result,
                                      &Sorvane_git_log_manager::finish_application_close_if_ready)),
      prune_task(manager, applying(manager, &Sorvane_git_log_manager::apply_branch_prune_result,
                                   &Sorvane_git_log_manager::finish_application_close_if_ready)),
      head_branch_task(manager, applying(manager, &Sorvane_git_log_manager::apply_head_branch_result,
                                         &Sorvane_git_log_manager::finish_application_close_if_ready)),
      commits_task(manager, applying(manager, &Sorvane_git_log_manager::apply_commits_result,
                                     &Sorvane_git_log_manager::finish_application_close_if_ready)),
      details_task(manager, applying(manager, &Sorvane_git_log_manager::apply_details_result,
                                     &Sorvane_git_log_manager::finish_application_close_if_ready)),
      diff_task(manager, applying(manager, &Sorvane_git_log_manager::apply_diff_result,
                                  &Sorvane_git_log_manager::finish_application_close_if_ready)),
      containment_task(manager, applying(manager, &Sorvane_git_log_manager::apply_containment_result,
                                         &Sorvane_git_log_manager::finish_application_close_if_ready))
{
}

Sorvane_git_log_manager::Sorvane_git_log_manager(QObject* parent)
    : QVX_manager_base(parent), d(std::make_unique<Impl>(this))
{
    // The Id128 form is 32 hexadecimal digits without braces or hyphens. The value stays the same
    // for the manager's lifetime, and the destructor needs it to remove its reporter.
    d->layout_run_identity = QUuid::createUuid().toString(QUuid::Id128).toLower();
}

// Blocks until the pool tasks and the probe threads have ended, so no git outlives the view.
Sorvane_git_log_manager::~Sorvane_git_log_manager()
{
    // The service is optional. The reporter is found by the transport surface together with this
    // manager's run identity, so reporters registered under other identities are left alone.
    if (d->provider_auth_service)
        d->provider_auth_service->remove_reporter(sorvane::Auth_surface::git_transport,
                                                  d->layout_run_identity);
    // All stop requests go out before the first wait, so the work winds down side by side. Waiting
    // first would block on each task until it ended by itself.
    cancel_scope_configuration();
    d->cancel_requested->store(true);
    d->branch_epoch->fetch_add(1);
    d->commits_reader->request_stop();
    d->details_reader->request_stop();
    // A pool task added to Impl must be added to this list too, and to git_loads_running, or it
    // may still be at work when the members are destroyed.
    for (Pool_task* task : {&d->branches_task, &d->prune_task, &d->head_branch_task, &d->commits_task,
                            &d->details_task, &d->diff_task, &d->containment_task})
        task->wait_for_finished();
    // The prefetch and the start-up reads may not exist, so each is tested before waiting.
    if (d->commits_prefetch)
        d->commits_prefetch->wait();
    if (d->start_up_reads)
        d->start_up_reads->stop_and_wait();
    wait_for_probe_threads();
}

QString Sorvane_git_log_manager::layout_run_identity() const
{
    return d->layout_run_identity;
}

QString Sorvane_git_log_manager::repo_path() const
{
    return d->repo_path;
}

// Asked on every read: a ".jj" directory may come and go.
bool Sorvane_git_log_manager::jj_repository() const
{
    return sorvane::is_jj_workspace(d->repo_path);
}

QString Sorvane_git_log_manager::relative_directory() const
{
    return d->relative_directory;
}

QVariantList Sorvane_git_log_manager::branches() const
{
    // Qt lists are implicitly shared, so returning one by value copies no elements until one side
    // changes it.
    return d->branches;
}

QString Sorvane_git_log_manager::head_branch() const
{
    return d->head_branch;
}

QVariantList Sorvane_git_log_manager::commits() const
{
    return d->commits;
}

QString Sorvane_git_log_manager::commits_branch() const
{
    return d->commits_branch;
}

int Sorvane_git_log_manager::commits_searched() const
{
    return d->commits_searched;
}

bool Sorvane_git_log_manager::commits_truncated() const
{
    return d->commits_truncated;
}

QVariantMap Sorvane_git_log_manager::commit_details() const
{
    return d->commit_details;
}

QVariantList Sorvane_git_log_manager::commit_files() const
{
    return d->commit_files;
}

QString Sorvane_git_log_manager::error_text() const
{
    return d->error_text;
}

bool Sorvane_git_log_manager::scope_loading() const
{
    // Derived from the request state and not stored, so it cannot disagree with it. It may change
    // only through set_scope_request_state, which sends the signal.
    return d->scope_request_state == Scope_request_state::probing;
}

bool Sorvane_git_log_manager::branches_loading() const
{
    return d->branches_loading;
}

bool Sorvane_git_log_manager::branch_prune_loading() const
{
    return d->branch_prune_loading;
}

bool Sorvane_git_log_manager::commits_loading() const
{
    return d->commits_loading;
}

bool Sorvane_git_log_manager::commits_requested() const
{
    return d->commits_requested;
}

bool Sorvane_git_log_manager::details_loading() const
{
    return d->details_loading;
}

bool Sorvane_git_log_manager::diff_loading() const
{
    return d->diff_loading;
}

bool Sorvane_git_log_manager::result_matches_scope(const QVariantMap& result) const
{
    // Compares the path, directory and scope generation a result was started with to the current
    // ones, so that an answer for an earlier scope can be told apart.
    return sorvane::git_log::result_matches_scope(result, d->repo_path, d->relative_directory,
                                                  d->scope_generation);
}

bool Sorvane_git_log_manager::result_matches_request(const QVariantMap& result, quint64 generation) const
{
    // Checks the request generation alone; the scope is a separate question, answered by
    // result_matches_scope.
    return sorvane::git_log::result_matches_request(result, generation);
}

void Sorvane_git_log_manager::set_scope_request_state(Scope_request_state state)
{
    // The old value must be read before the assignment, because both readings come from the same
    // state. A move between two states other than probing changes no loading flag and sends
    // nothing.
    const bool was_probing = scope_loading();
    d->scope_request_state = state;
    if (scope_loading() != was_probing)
        Q_EMIT scope_loading_changed();
}

namespace {

// Assigns the flag and tells whether it changed.
bool assign_flag(bool& flag, bool value)
{
    // An unchanged value returns false, which keeps the setters below from sending a signal when
    // nothing changed.
    if (flag == value)
        return false;
    flag = value;
    return true;
}

}

void Sorvane_git_log_manager::set_branches_loading(bool loading)
{
    // The flag is stored before the signal goes out, so a slot that reads branches_loading() sees
    // the new value. Setting true twice in a row signals once.
    if (assign_flag(d->branches_loading, loading))
        Q_EMIT branches_loading_changed();
}

void Sorvane_git_log_manager::set_branch_prune_loading(bool loading)
{
    if (assign_flag(d->branch_prune_loading, loading))
        Q_EMIT branch_prune_loading_changed();
}

void Sorvane_git_log_manager::set_commits_loading(bool loading)
{
    if (assign_flag(d->commits_loading, loading))
        Q_EMIT commits_loading_changed();
}

void Sorvane_git_log_manager::set_details_loading(bool loading)
{
    if (assign_flag(d->details_loading, loading))
        Q_EMIT details_loading_changed();
}

void Sorvane_git_log_manager::set_diff_loading(bool loading)
{
    if (assign_flag(d->diff_loading, loading))
        Q_EMIT diff_loading_changed();
}

bool Sorvane_git_log_manager::git_loads_running() const
{
    // Covers the pool tasks only. The commits prefetch, the start-up reads and the probe threads
    // are not counted, though the destructor waits for them as well.
    return d->branches_task.running() || d->prune_task.running() || d->head_branch_task.running() ||
           d->commits_task.running() || d->details_task.running() || d->diff_task.running() ||
           d->containment_task.running();
}
