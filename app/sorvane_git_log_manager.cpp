#include "app/sorvane_git_log_manager.h"

#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager_private.h"
#include "git/repository_markers.h"

#include <QUuid>

Sorvane_git_log_manager::Sorvane_git_log_manager(QObject* parent)
    : QVX_manager_base(parent), d(std::make_unique<Impl>())
{
    d->layout_run_identity = QUuid::createUuid().toString(QUuid::Id128).toLower();
    connect(&d->branches_watcher, &QFutureWatcherBase::finished, this,
            [this] { apply_branches_result(d->branches_watcher.result()); });
    connect(&d->prune_watcher, &QFutureWatcherBase::finished, this,
            [this] { apply_branch_prune_result(d->prune_watcher.result()); });
}

// Blocks until the pool tasks have returned; probe threads end on their own.
Sorvane_git_log_manager::~Sorvane_git_log_manager()
{
    if (d->provider_auth_service)
        d->provider_auth_service->remove_reporter(sorvane::Auth_surface::git_transport,
                                                  d->layout_run_identity);
    cancel_scope_configuration();
    d->cancel_requested->store(true);
    d->branch_epoch->fetch_add(1);
    d->branches_watcher.waitForFinished();
    d->prune_watcher.waitForFinished();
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
    return d->branches;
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
    return sorvane::git_log::result_matches_scope(result, d->repo_path, d->relative_directory,
                                                  d->scope_generation);
}

bool Sorvane_git_log_manager::result_matches_request(const QVariantMap& result, quint64 generation) const
{
    return sorvane::git_log::result_matches_request(result, generation);
}

void Sorvane_git_log_manager::set_scope_request_state(Scope_request_state state)
{
    const bool was_probing = scope_loading();
    d->scope_request_state = state;
    if (scope_loading() != was_probing)
        Q_EMIT scope_loading_changed();
}

namespace {

// Assigns the flag and tells whether it changed.
bool assign_flag(bool& flag, bool value)
{
    if (flag == value)
        return false;
    flag = value;
    return true;
}

}

void Sorvane_git_log_manager::set_branches_loading(bool loading)
{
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

void Sorvane_git_log_manager::prepare_for_exit() {}
