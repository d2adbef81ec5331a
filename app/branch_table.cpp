/*
 * Builds the whole branch table as one QVariantMap, or an error result in its place. A jj
 * workspace is handed to Repository_reader; any other repository goes through branch_snapshot,
 * which reads in parallel and judges in a fixed order. It checks the repository identity, offers
 * the sign-in, then reads local branches, remotes and likely merge walks at the same time.
 * Failures are reported only after those reads have ended, local listing first. The ancestry cache
 * is filled before the first branch row is built, because the row builders draw on it.
 */
#include "app/branch_table.h"

#include "app/ancestry_walk.h"
#include "app/branch_git.h"
#include "app/branch_result.h"
#include "app/branch_rows.h"
#include "app/local_branches.h"
#include "app/remote_configuration.h"
#include "app/remote_snapshot.h"
#include "app/repository_identity.h"
#include "git/concurrent_runs.h"
#include "git/git_capabilities.h"
#include "git/git_credentials.h"
#include "git/repository_markers.h"
#include "git/repository_reader.h"

#include <QJsonObject>
#include <QVariantList>

#include <algorithm>
#include <future>

namespace sorvane {
namespace {

// An empty std::function means that the caller can't cancel; calling it would throw
// std::bad_function_call, so it is tested first.
bool cancelled(const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

QVariantMap probe_failure(const QString& summary, const Git_process_result& run, const QString& crashed_code,
                          const QString& failed_code)
{
    return error_result(git_failure_text(summary, run.error),
                        git_failure_code(run, crashed_code, failed_code));
}

// An empty host means that no sign-in was requested, and the outcome stays empty. The outcome is
// only reported in the table: a declined or unavailable prompt does not stop the discovery.
QString sign_in_outcome(const QString& repository, const QString& host, const QString& username,
                        const std::function<bool()>& cancel)
{
    if (host.isEmpty())
        return {};
    switch (prompt_for_git_credentials(repository, host, username, cancel)) {
    case Git_credential_prompt_result::answered:
        return QStringLiteral("answered");
    case Git_credential_prompt_result::declined:
        return QStringLiteral("declined");
    default:
        return QStringLiteral("unavailable");
    }
}

// Stands first in the table and is current exactly when no local branch is. Its merge state is
// unknown and both prune flags are false, so HEAD is not offered for pruning.
QVariantMap head_row(bool detached, const QString& snapshot_id)
{
    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("head")},
        {QStringLiteral("name"), QStringLiteral("HEAD")},
        {QStringLiteral("revision"), QStringLiteral("HEAD")},
        {QStringLiteral("logical_name"), QString()},
        {QStringLiteral("label"),
         detached ? QStringLiteral("HEAD  \u00B7  detached current") : QStringLiteral("HEAD")},
        {QStringLiteral("location_text"), QStringLiteral("repository HEAD")},
        {QStringLiteral("merge_text"), QStringLiteral("merge unknown")},
        {QStringLiteral("snapshot_id"), snapshot_id},
        {QStringLiteral("local_exists"), false},
        {QStringLiteral("remote_exists"), false},
        {QStringLiteral("remote_state"), QStringLiteral("absent")},
        {QStringLiteral("current"), detached},
        {QStringLiteral("checked_out"), false},
        {QStringLiteral("worktree_path"), QString()},
        {QStringLiteral("default"), false},
        {QStringLiteral("default_state"), QStringLiteral("unknown")},
        {QStringLiteral("merge_state"), QStringLiteral("unknown")},
        {QStringLiteral("merged"), false},
        {QStringLiteral("can_prune_local"), false},
        {QStringLiteral("can_prune_remote"), false},
        {QStringLiteral("remote_scopes"), QVariantList()},
    };
}

QVariantMap sign_in_entry(const Remote_snapshot& snapshot)
{
    return QVariantMap{{QStringLiteral("remote_name"), snapshot.remote_name},
                       {QStringLiteral("host"), snapshot.sign_in_host},
                       {QStringLiteral("username"), snapshot.sign_in_username},
                       {QStringLiteral("detail"), snapshot.detail}};
}

// Only a repository without remotes measures its branches against a local default.
QString local_default_branch(const QString& repository, const Local_branches_result& local,
                             const std::function<bool()>& cancel)
{
    // A failed run is not reported, because git config --get also exits with an error when the key
    // is simply unset. The lone-branch rule below then decides.
    const Git_process_result run = branch_git(
        repository, {QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("init.defaultBranch")},
        cancel);
    if (run.succeeded) {
        const QString configured = QString::fromUtf8(run.standard_output).trimmed();
        // The configured name counts only if such a branch exists. With "main" configured, a
        // repository holding just "master" falls through to "master", while one holding "master"
        // and "dev" gets no default at all.
        if (local.branches.contains(configured))
            return configured;
    }
    if (local.branches.size() == 1)
        return local.branches.constBegin().key();
    return {};
}

// QHash gives its keys in no stable order, so names are sorted before rows are made. The
// comparison goes by character code: "Zeta" comes before "alpha".
QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

QVariantMap jj_branch_table(const QString& repository, const QString& repository_identity, int generation,
                            std::function<bool()> cancel)
{
    Repository_reader reader;
    const Repository_read_result answer =
        reader.read(Repository_read_operation::bookmarks, repository,
                    QJsonObject{{QStringLiteral("repo_identity"), repository_identity},
                                {QStringLiteral("generation"), generation}},
                    std::move(cancel), branch_git_deadline_ms);
    if (!answer.ok)
        return error_result(answer.error, answer.error_code);
    // The reader's values become the table as they are; "ok" is inserted last, so it is true
    // whatever the values held.
    QVariantMap table = answer.values.toVariantMap();
    table.insert(QStringLiteral("ok"), true);
    return table;
}

}

QVariantMap load_git_branches(const QString& repository, const QString& repository_identity, int generation,
                              const QString& sign_in_host, const QString& sign_in_username,
                              std::function<bool()> cancel)
{
    // Asked before the git capability, so a jj workspace is served even where git lacks that
    // capability.
    if (is_jj_workspace(repository))
        return jj_branch_table(repository, repository_identity, generation, std::move(cancel));
    // The predicate is passed on unmoved here, since the cancellation test and the error message
    // below may still need it.
    if (git_capability_available(Git_capability::rev_parse_path_format, cancel,
                                 branch_capability_deadline_ms))
        return branch_snapshot(repository, repository_identity, generation, sign_in_host, sign_in_username,
                               std::move(cancel), QString(), QString());
    // A cancelled probe can also end without a positive answer, so cancellation is ruled out
    // before git is called incapable.
    if (cancelled(cancel))
        return branch_discovery_cancelled_result();
    return error_result(git_capability_unavailable_message(Git_capability::rev_parse_path_format, cancel),
                        git_capability_unavailable_error_code(Git_capability::rev_parse_path_format));
}

QVariantMap branch_snapshot(const QString& repository, const QString& repository_identity, int generation,
                            const QString& sign_in_host, const QString& sign_in_username,
                            std::function<bool()> given_cancel, const QString& only_remote,
                            const QString& only_remote_push_endpoint)
{
    // Independent git runs go at once; their answers are judged in the order of a run one after another.
    const std::function<bool()> cancel = serialized_predicate(std::move(given_cancel));
    // An empty expected identity skips the git run and is refused below as stale.
    const QString current_identity =
        repository_identity.isEmpty() ? QString() : git_repository_identity(repository, cancel);
    // Tested before the comparison, as a cancelled identity read could otherwise be mistaken for a
    // changed repository.
    if (cancelled(cancel))
        return branch_discovery_cancelled_result();
    if (repository_identity.isEmpty() || repository_identity != current_identity)
        return error_result(QStringLiteral("The repository identity changed during branch discovery."),
                            QStringLiteral("stale_repository"));
    // Credentials are asked for before any branch or remote is listed.
    const QString outcome = sign_in_outcome(repository, sign_in_host, sign_in_username, cancel);
    // The remotes are read while the local branches are still listed; a remote is asked for its branches
    // only once the local listing has succeeded, as when one followed the other.
    std::shared_future<Local_branches_result> local_listing =
        std::async(std::launch::async, [&] { return load_local_branches(repository, cancel); }).share();
    // Blocks until the local listing has ended, whichever thread asks.
    const auto local_listed = [&local_listing] { return local_listing.get().process.succeeded; };
    // When a single remote is given, the configured ones are not read. The default result standing
    // in for them is not judged: the failure check further down applies only when only_remote is
    // empty.
    const Configured_remotes_result remotes =
        only_remote.isEmpty() ? configured_remotes(repository, cancel) : Configured_remotes_result{};
    // A failed read yields no names, so no remote is contacted; the failure itself is reported
    // after the local listing has been judged.
    const QStringList remote_names = !only_remote.isEmpty()      ? QStringList{only_remote}
                                     : remotes.process.succeeded ? remotes.names
                                                                 : QStringList();

    // The walk towards a remote's likely default (what its remote-tracking HEAD names, else its
    // remote-tracking ref of the current branch) starts as soon as that is known; the remote is asked
    // meanwhile.
    Ancestry_walks walks(repository, cancel);
    // Waits for the local listing as well. The name is empty when no listed branch is current.
    const auto current_branch = [&local_listing] {
        for (const Local_branch& branch : std::as_const(local_listing.get().branches))
            if (branch.current)
                return branch.name;
        return QString();
    };
    struct Remote_reading {
        Remote_snapshot snapshot;
        bool cancelled_before_listing = false;
    };
    // Sized once and not grown afterwards, so the references held by the running steps stay valid.
    // Each step writes only the element at its own index, which is why no lock is needed.
    std::vector<Remote_reading> readings(static_cast<std::size_t>(remote_names.size()));
    std::vector<std::function<void()>> remote_steps;
    for (qsizetype i = 0; i < remote_names.size(); ++i) {
        // The index is captured by value because the loop has moved on by the time the step runs;
        // the rest is captured by reference and outlives the steps.
        remote_steps.emplace_back([&, i] {
            const QString& name = remote_names.at(i);
            Remote_reading& reading = readings[static_cast<std::size_t>(i)];
            Push_endpoint endpoint;
            // The two tasks write different objects, the endpoint and the snapshot; both are
            // needed complete by the lines that follow.
            run_concurrently({[&] {
                                  endpoint = name == only_remote
                                                 ? Push_endpoint{only_remote_push_endpoint, true}
                                                 : resolve_push_endpoint(repository, name, cancel);
                              },
                              [&] {
                                  reading.snapshot = load_remote_tracking_refs(repository, name, cancel);
                                  const Remote_snapshot& tracked = reading.snapshot;
                                  const QString likely_default =
                                      tracked.tracking_head_oid.isEmpty()
                                          ? tracked.tracking_refs.value(current_branch())
                                          : tracked.tracking_head_oid;
                                  // This is a guess made before the remote has answered. A wrong
                                  // guess costs one needless walk, not a wrong answer, because
                                  // results are later taken by the confirmed default commit.
                                  if (tracked.ok && is_full_object_id(likely_default))
                                      walks.start(likely_default);
                              }});
            // An endpoint that is unusable or not terminal is passed on below as an empty URL.
            const bool terminal =
                endpoint.usable && push_endpoint_is_terminal(repository, endpoint.url, cancel);
            reading.cancelled_before_listing = cancelled(cancel);
            // The wait for the local listing comes last, so a cancelled or failed reading does not
            // sit through it.
            if (!reading.cancelled_before_listing && reading.snapshot.ok && local_listed())
                list_remote_heads(repository, terminal ? endpoint.url : QString(), reading.snapshot, cancel);
        });
    }
    // A few remotes at a time: each of them runs several git commands at once.
    constexpr std::size_t remotes_at_once = 4;
    run_concurrently(remote_steps, remotes_at_once);

    const Local_branches_result& local = local_listing.get();
    if (!local.process.succeeded)
        return probe_failure(QStringLiteral("The local branches could not be inspected."), local.process,
                             QStringLiteral("branch_local_probe_crashed"),
                             QStringLiteral("branch_local_probe_failed"));
    if (only_remote.isEmpty() && !remotes.process.succeeded)
        return probe_failure(QStringLiteral("The configured Git remotes could not be inspected."),
                             remotes.process, QStringLiteral("branch_remotes_probe_crashed"),
                             QStringLiteral("branch_remotes_probe_failed"));

    QHash<QString, Remote_snapshot> snapshots;
    QVariantList sign_in;
    for (qsizetype i = 0; i < remote_names.size(); ++i) {
        Remote_reading& reading = readings[static_cast<std::size_t>(i)];
        // Judged remote by remote in the order of the names, so the error returned does not depend
        // on which remote finished first.
        if (reading.cancelled_before_listing)
            return branch_discovery_cancelled_result();
        if (!reading.snapshot.ok)
            return error_result(reading.snapshot.error, reading.snapshot.error_code);
        if (cancelled(cancel))
            return branch_discovery_cancelled_result();
        if (reading.snapshot.sign_in_required)
            sign_in.append(sign_in_entry(reading.snapshot));
        // Moved only after the sign-in entry has been taken from the snapshot; the reading must
        // not be used after this.
        snapshots.insert(remote_names.at(i), std::move(reading.snapshot));
    }

    // Identity "r" with generation 3 gives "r:3"; every row and the table itself carry this value.
    const QString snapshot_id = QStringLiteral("%1:%2").arg(repository_identity).arg(generation);
    // Also true when there are no local branches at all, so the HEAD row is then the current one.
    const bool detached = std::none_of(local.branches.cbegin(), local.branches.cend(),
                                       [](const Local_branch& branch) { return branch.current; });
    QVariantList rows{head_row(detached, snapshot_id)};
    const QString local_default =
        remote_names.isEmpty() ? local_default_branch(repository, local, cancel) : QString();
    if (cancelled(cancel))
        return branch_discovery_cancelled_result();
    Ancestry_result_cache cache;
    QStringList default_commits;
    // Remotes whose defaults point at the same commit share one walk.
    for (const Remote_snapshot& snapshot : std::as_const(snapshots)) {
        if (remote_default_is_fresh(snapshot) && !default_commits.contains(snapshot.default_oid))
            default_commits.append(snapshot.default_oid);
    }
    // Needs no duplicate check: a local default is looked for only without remotes, and the list
    // is then still empty.
    if (!local_default.isEmpty())
        default_commits.append(local.branches.value(local_default).oid);
    QStringList tips;
    for (const Local_branch& branch : std::as_const(local.branches))
        tips.append(branch.oid);
    for (const Remote_snapshot& snapshot : std::as_const(snapshots))
        tips.append(snapshot.tracking_refs.values());
    QHash<QString, QString> tip_commits;
    // Without a default commit there is nothing to measure against, so git is not asked about the
    // tips.
    std::vector<std::function<void()>> ancestry_steps{[&] {
        if (!default_commits.isEmpty())
            tip_commits = commits_named_by(repository, tips, cancel);
    }};
    // The result is dropped here. This step lets the walks proceed beside the tip query; the loop
    // below takes each one again once tip_commits is filled, as recording needs both.
    for (const QString& descendant : std::as_const(default_commits))
        ancestry_steps.emplace_back([&walks, descendant] { walks.take(descendant); });
    run_concurrently(ancestry_steps);
    // Runs on this thread alone, because the cache has no lock of its own.
    for (const QString& descendant : std::as_const(default_commits))
        record_ancestry(walks.take(descendant), descendant, tip_commits, cache);
    if (cancelled(cancel))
        return branch_discovery_cancelled_result();
    for (const QString& name : sorted(local.branches.keys())) {
        rows.append(local_branch_row(repository, local.branches.value(name), remote_names, snapshots,
                                     local.branches, local_default, snapshot_id, cache, cancel));
        if (cancelled(cancel))
            return branch_discovery_cancelled_result();
    }
    // Follows remote_names, not the hash, for a stable order. The lookup finds an entry for each
    // name, since the loop that filled snapshots either inserted it or returned.
    for (const QString& remote : remote_names) {
        const Remote_snapshot& snapshot = snapshots[remote];
        // A remote that answered is shown by the heads it listed; otherwise the remote-tracking
        // refs stand in, so its branches still appear.
        const bool listed = snapshot.state == QLatin1String("available");
        for (const QString& name :
             sorted(listed ? snapshot.remote_heads.keys() : snapshot.tracking_refs.keys())) {
            rows.append(
                remote_branch_row(repository, name, snapshot, local.branches, snapshot_id, cache, cancel));
            if (cancelled(cancel))
                return branch_discovery_cancelled_result();
        }
    }
    return QVariantMap{{QStringLiteral("ok"), true},
                       {QStringLiteral("repo_path"), repository},
                       {QStringLiteral("repo_identity"), repository_identity},
                       {QStringLiteral("generation"), generation},
                       {QStringLiteral("snapshot_id"), snapshot_id},
                       {QStringLiteral("branches"), rows},
                       {QStringLiteral("remote_sign_in"), sign_in},
                       {QStringLiteral("sign_in_outcome"), outcome}};
}

}
