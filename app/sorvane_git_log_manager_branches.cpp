/*
 * Loads the branch table on a pool task, prunes single branches and passes on the hosts that
 * refused access. request_branches only raises the generations and a pending flag;
 * start_pending_branch_request turns that flag into a task, and apply_branches_result publishes
 * the answer if it is still current, then starts the load that became pending meanwhile. A prune
 * must name the snapshot id of the table shown and ends in a reload. A sign-in request for a
 * refused host also ends in a reload, which may then prompt for that host.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/branch_prune.h"
#include "app/branch_table.h"
#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager_private.h"
#include "logging/log_stream.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Reads the attempt back from the result map. The host is the one the load task was started with,
// so it is empty for a load that had no sign-in host.
sorvane::Sign_in_attempt branch_sign_in_attempt(const QVariantMap& result)
{
    return {result.value(QStringLiteral("sign_in_host")).toString(),
            result.value(QStringLiteral("sign_in_outcome")).toString()};
}

}

// Calls made during a running load fold into one follow-up. With generation 4 loading, two more
// calls raise the counter to 6; the result of 4 is not published, and a single load with 6 starts.
void Sorvane_git_log_manager::request_branches()
{
    if (d->closing || d->scope_request_state != Scope_request_state::configured)
        return;
    // This counter goes to the loader and comes back as "generation", while branches_generation
    // comes back as "request_generation" and also names the error slot. A result must match both.
    ++d->branch_snapshot_generation;
    ++d->branches_generation;
    // With no snapshot id, prune_branch answers stale_branch_snapshot until a new table has been
    // applied.
    d->branch_snapshot_id.clear();
    d->branch_request_pending = true;
    begin_operation(Error_operation::branches, d->branches_generation);
    set_branches_loading(true);
    // A running load's result starts the new one.
    if (!d->branches_task.running())
        start_pending_branch_request();
}

// Called for a new request and again when a load ends. Clearing the pending flag here ensures that
// one request starts one load.
void Sorvane_git_log_manager::start_pending_branch_request()
{
    if (!d->branch_request_pending || d->scope_request_state != Scope_request_state::configured ||
        d->branches_task.running())
        return;
    d->branch_request_pending = false;
    // Taking the host out of the field lets just this load prompt for it; later reloads run
    // without a sign-in host unless another sign-in is requested.
    const QString sign_in_host = std::exchange(d->prompting_host, QString());
    // The name was remembered from the refusals of the last applied table; it is empty when that
    // table gave none for this host.
    const QString username = d->sign_in_usernames.value(sign_in_host);
    const std::shared_ptr<std::atomic<int>> epoch = d->branch_epoch;
    // Read on the GUI thread before the task starts, so a change of epoch while the task waits in
    // the pool already counts as a reason to stop.
    const int epoch_value = epoch->load(std::memory_order_acquire);
    const std::shared_ptr<std::atomic<bool>> cancel = d->cancel_requested;
    // The lambda holds copies and shared pointers instead of the manager, so the worker does not
    // read members that the GUI thread may be changing.
    d->branches_task.start(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [repo_path = d->repo_path, identity = d->repo_identity, relative = d->relative_directory,
         generation = d->branch_snapshot_generation, scope_generation = d->scope_generation,
         request_generation = d->branches_generation, sign_in_host, username, epoch, epoch_value, cancel] {
            // Asked by the loader during its work: true once the manager cancels its tasks or the
            // epoch has moved on from the captured value.
            const auto stop = [epoch, epoch_value, cancel] {
                return cancel->load(std::memory_order_acquire) ||
                       epoch->load(std::memory_order_acquire) != epoch_value;
            };
            QVariantMap result =
                sorvane::load_git_branches(repo_path, identity, generation, sign_in_host, username, stop);
            // These values are echoed so that apply_branches_result can compare them with the
            // manager's present ones.
            result.insert(QStringLiteral("repo_identity"), identity);
            result.insert(QStringLiteral("generation"), generation);
            result.insert(QStringLiteral("sign_in_host"), sign_in_host);
            return sorvane::git_log::identify_async_result(result, repo_path, relative, scope_generation,
                                                           request_generation);
        }));
}

// Handles the end of a load in two parts: publishing, for a current result alone, and deciding
// what runs next, which must also happen for a stale result. Returning early on a stale one would
// leave the pending request unstarted and the loading flag up.
void Sorvane_git_log_manager::apply_branches_result(const QVariantMap& result)
{
    const bool current = !d->closing && result_matches_scope(result) &&
                         result_matches_request(result, d->branches_generation) &&
                         result.value(QStringLiteral("repo_identity")).toString() == d->repo_identity &&
                         result.value(QStringLiteral("generation")).toInt() == d->branch_snapshot_generation;
    if (current) {
        const quint64 generation = result.value(QStringLiteral("request_generation")).toULongLong();
        const sorvane::Sign_in_attempt attempt = branch_sign_in_attempt(result);
        if (result.value(QStringLiteral("ok")).toBool()) {
            clear_operation_error(Error_operation::branches, generation);
            // The id and the rows are taken from the same result, so a prune that passes the id
            // check refers to the rows now shown.
            d->branch_snapshot_id = result.value(QStringLiteral("snapshot_id")).toString();
            d->branches = result.value(QStringLiteral("branches")).toList();
            if (!attempt.host.isEmpty())
                qz_debug_info() << "Sorvane Git log sign-in was attempted. host=" << attempt.host
                                << " outcome=" << attempt.outcome;
            // Done before branches_changed, so a slot reacting to the signal finds the hosts of
            // the same table already reported.
            publish_branch_sign_in_hosts(result.value(QStringLiteral("remote_sign_in")).toList(), attempt);
            Q_EMIT branches_changed();
        } else {
            // The old rows stay visible after a failure, but their snapshot id was cleared by the
            // request, so they cannot be pruned.
            set_operation_error(Error_operation::branches, generation,
                                result.value(QStringLiteral("error")).toString());
            // The known hosts are kept, as a failed load brings no new list; they are sent again
            // to deliver the outcome of this attempt.
            republish_branch_sign_in_hosts(attempt);
        }
    }
    // The loading flag is left up between the two loads, so the view does not flicker to idle.
    if (d->branch_request_pending && !d->closing) {
        start_pending_branch_request();
        return;
    }
    d->branch_request_pending = false;
    set_branches_loading(false);
}

// Replaces the whole record of refused hosts with that of the new table, so a host that no longer
// refuses access disappears along with its username.
void Sorvane_git_log_manager::publish_branch_sign_in_hosts(const QVariantList& entries,
                                                           const sorvane::Sign_in_attempt& attempt)
{
    d->sign_in_usernames.clear();
    QStringList names;
    QList<sorvane::Sign_in_host> hosts;
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        const QString host = map.value(QStringLiteral("host")).toString();
        // The first entry for a host wins. Two entries for one host give a single sign-in host,
        // with the username of the first or none.
        if (host.isEmpty() || names.contains(host))
            continue;
        names.append(host);
        const QString username = map.value(QStringLiteral("username")).toString();
        if (!username.isEmpty())
            d->sign_in_usernames.insert(host, username);
        hosts.append({host, sorvane::provider_name_for_host(host), QString()});
        qz_debug_info() << "Sorvane Git log remote access was refused. host=" << host
                        << " detail=" << map.value(QStringLiteral("detail")).toString();
    }
    // handle_git_transport_sign_in_requested accepts the hosts in this list and ignores others.
    d->sign_in_host_names = names;
    d->sign_in_hosts = hosts;
    republish_branch_sign_in_hosts(attempt);
}

// Sends the stored hosts under this model's layout_run_identity, the same key
// attach_provider_auth_service uses to withdraw them. Nothing is sent while no service is
// attached.
void Sorvane_git_log_manager::republish_branch_sign_in_hosts(const sorvane::Sign_in_attempt& attempt)
{
    if (d->provider_auth_service)
        d->provider_auth_service->set_sign_in_hosts(sorvane::Auth_surface::git_transport,
                                                    d->layout_run_identity, d->sign_in_hosts, attempt);
}

// Switches to another service, or detaches when given null. Attaching the same one again changes
// nothing, which keeps the sign-in signal from being connected twice.
void Sorvane_git_log_manager::attach_provider_auth_service(Sorvane_provider_auth_service* service)
{
    if (service == d->provider_auth_service)
        return;
    if (d->provider_auth_service) {
        d->provider_auth_service->remove_reporter(sorvane::Auth_surface::git_transport,
                                                  d->layout_run_identity);
        // This also cuts the destroyed connection. Otherwise the later end of the old service
        // would null the pointer to the new one.
        disconnect(d->provider_auth_service, nullptr, this, nullptr);
    }
    d->provider_auth_service = service;
    if (!service)
        return;
    connect(service, &Sorvane_provider_auth_service::git_transport_sign_in_requested, this,
            &Sorvane_git_log_manager::handle_git_transport_sign_in_requested);
    // The service is not owned here and may go first; the pointer must not outlive it.
    connect(service, &QObject::destroyed, this, [this] { d->provider_auth_service = nullptr; });
}

void Sorvane_git_log_manager::handle_git_transport_sign_in_requested(const QString& host)
{
    if (!d->sign_in_host_names.contains(host))
        return;
    qz_debug_info() << "Sorvane Git log sign-in was requested. host=" << host
                    << " Reloading branches with credential prompting allowed.";
    // Must be set before request_branches, which may start the load at once and take the host. If
    // a load is already running, the host waits for the follow-up.
    d->prompting_host = host;
    request_branches();
}

// Starts one prune at a time. Refusals are answered at once in the returned map; the outcome of a
// started prune comes later through branch_prune_finished.
QVariantMap Sorvane_git_log_manager::prune_branch(const QString& branch_name, const QString& remote_name,
                                                  const QString& scope, const QString& snapshot_id)
{
    using sorvane::git_log::error_result;
    if (d->closing)
        return sorvane::git_log::closing_result();
    if (d->repo_path.isEmpty())
        return error_result(QStringLiteral("No repository is selected."), QStringLiteral("no_repo"));
    if (d->prune_task.running())
        return error_result(QStringLiteral("A branch prune request is already running."),
                            QStringLiteral("busy"));
    // The empty check matters: during a reload the stored id is empty too, and an empty argument
    // would otherwise compare equal.
    if (snapshot_id.isEmpty() || snapshot_id != d->branch_snapshot_id)
        return error_result(QStringLiteral("The branch list changed. Refresh before pruning."),
                            QStringLiteral("stale_branch_snapshot"));
    const std::shared_ptr<std::atomic<int>> epoch = d->branch_epoch;
    const int epoch_value = epoch->load(std::memory_order_acquire);
    set_branch_prune_loading(true);
    d->prune_task.start(QtConcurrent::run(
        QThreadPool::globalInstance(), [repo_path = d->repo_path, identity = d->repo_identity, epoch,
                                        epoch_value, branch_name, remote_name, scope] {
            sorvane::Branch_prune_request request;
            request.repo = repo_path;
            request.identity = identity;
            request.branch_name = branch_name;
            request.remote_name = remote_name;
            request.scope = scope;
            // Lets the prune find out during its work that the epoch has changed since the request
            // was accepted.
            request.is_current = [epoch, epoch_value] {
                return epoch->load(std::memory_order_acquire) == epoch_value;
            };
            QVariantMap result = sorvane::prune_git_branch(request);
            result.insert(QStringLiteral("repo_path"), repo_path);
            result.insert(QStringLiteral("repo_identity"), identity);
            result.insert(QStringLiteral("repo_generation"), epoch_value);
            return result;
        }));
    return sorvane::git_log::loading_result();
}

void Sorvane_git_log_manager::apply_branch_prune_result(const QVariantMap& result)
{
    // Lowered before the checks, so a prune of a scope that has been left does not keep the view
    // busy.
    set_branch_prune_loading(false);
    if (result.value(QStringLiteral("repo_path")).toString() != d->repo_path ||
        result.value(QStringLiteral("repo_identity")).toString() != d->repo_identity ||
        result.value(QStringLiteral("repo_generation")).toInt() !=
            d->branch_epoch->load(std::memory_order_acquire))
        return;
    Q_EMIT branch_prune_finished(result);
    // Reloads after a failed prune as well as a successful one, because the table shown may no
    // longer match the repository.
    request_branches();
}
