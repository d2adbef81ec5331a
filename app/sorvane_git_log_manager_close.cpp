/*
 * Closes the manager, disposes of it, or reopens it after an abandoned close. prepare_for_exit
 * raises the closing and cancel flags, and application_close_ready follows once neither probes nor
 * git loads remain.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/sorvane_git_log_manager_private.h"

void Sorvane_git_log_manager::begin_application_close()
{
    if (has_dirty_text_documents()) {
        Q_EMIT application_close_cancelled();
        return;
    }
    // The close cancels this probe, so its scope is kept for
    // resume_after_application_close_cancelled to configure again.
    if (!d->closing && d->scope_request_state == Scope_request_state::probing)
        d->deferred_scope_request = d->requested_scope;
    prepare_for_exit();
}

void Sorvane_git_log_manager::prepare_for_exit()
{
    if (d->closing)
        return;
    d->closing = true;
    d->cancel_requested->store(true);
    if (!d->live_probe_ids.isEmpty())
        cancel_scope_configuration();
    else
        finish_application_close_if_ready();
}

void Sorvane_git_log_manager::finish_application_close_if_ready()
{
    // close_ready keeps the signal to one per close.
    if (!d->closing || d->close_ready)
        return;
    if (!d->live_probe_ids.isEmpty() || git_loads_running())
        return;
    d->close_ready = true;
    if (d->disposal_requested)
        deleteLater();
    Q_EMIT application_close_ready();
}

void Sorvane_git_log_manager::request_disposal()
{
    if (d->disposal_requested)
        return;
    d->disposal_requested = true;
    d->deferred_scope_request.reset();
    // The ready signal has already gone out, so nothing else would delete the manager.
    if (d->close_ready)
        deleteLater();
    else
        prepare_for_exit();
}

bool Sorvane_git_log_manager::resume_after_application_close_cancelled()
{
    if (d->disposal_requested) {
        d->deferred_scope_request.reset();
        return false;
    }
    if (!d->live_probe_ids.isEmpty())
        return false;
    d->closing = false;
    d->close_ready = false;
    // Reset before request_branches, whose load would otherwise see the cancel flag and stop.
    d->cancel_requested->store(false);
    request_branches();
    if (const std::optional<Scope_request_key> deferred =
            std::exchange(d->deferred_scope_request, std::nullopt))
        configure_scope_async(deferred->repo_path, deferred->relative_directory);
    return true;
}
