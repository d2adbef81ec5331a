/*
 * Turns listed branches and remote snapshots into the row maps of the branch table, with their
 * merge states and prune permissions. remote_scope judges one branch on one remote;
 * local_branch_row gathers these scopes over the remotes and adds a local verdict, while
 * remote_branch_row wraps a single scope. Merge questions go through ancestry_state, whose shared
 * cache record_ancestry can fill beforehand from a completed walk, leaving git to be asked about
 * the remaining pairs. What is stale or undecided stays "unknown", and permission to prune
 * requires "merged".
 */
#include "app/branch_rows.h"

#include "app/branch_git.h"

#include <QVariantList>

#include <algorithm>

namespace sorvane {
namespace {

// These words are stored in the cache and the rows and compared as text; merge_text makes the
// display form. "unknown" also serves as a remote state and a default state.
const QString merged = QStringLiteral("merged");
const QString unmerged = QStringLiteral("unmerged");
const QString unknown = QStringLiteral("unknown");

// A checked-out branch is never pruned on a remote either; the reason replaces any other.
void apply_checked_out_rule(QVariantMap& scope, const Local_branch& branch)
{
    // insert replaces what remote_scope has set, so this must run after it; in the other order the
    // scope's own permission would win.
    scope.insert(QStringLiteral("can_prune"), false);
    scope.insert(QStringLiteral("status_detail"),
                 branch.current ? QStringLiteral("The logical branch is currently checked out locally.")
                                : QStringLiteral("The logical branch is checked out in a linked worktree: %1")
                                      .arg(branch.worktree_path));
}

// The first reason that applies wins, and the order matters: a stale ref leaves the merge state
// unknown without git being asked, so the last test would otherwise blame git for it. A present,
// fresh but unmerged branch gets an empty text.
QString scope_status_detail(const Remote_snapshot& snapshot, bool present, bool tracking_fresh,
                            bool default_fresh, const QString& merge_state)
{
    if (!snapshot.detail.isEmpty())
        return snapshot.detail;
    if (present && !tracking_fresh)
        return QStringLiteral("The remote-tracking branch is not up to date.");
    if (!default_fresh)
        return QStringLiteral("The remote default tracking ref is unavailable or out of date.");
    if (merge_state == unknown)
        return QStringLiteral("Git could not determine whether the remote branch is merged.");
    return {};
}

// Picks the remote whose default branch a local branch is measured against: its upstream if still
// configured, then "origin", then the only remote that was kept. With two kept remotes and neither
// of the first two, the result is empty and no remote is guessed.
QString primary_remote(const Local_branch& branch, const QStringList& remote_names, const QVariantList& kept)
{
    if (!branch.upstream_remote.isEmpty() && remote_names.contains(branch.upstream_remote))
        return branch.upstream_remote;
    if (remote_names.contains(QStringLiteral("origin")))
        return QStringLiteral("origin");
    if (kept.size() == 1)
        return kept.constFirst().toMap().value(QStringLiteral("remote_name")).toString();
    return {};
}

}

// "merged" means that the ancestor is reachable from the descendant. Answers are cached by
// ancestor, then descendant, and "unknown" is cached too, so a failed or cancelled run is not
// repeated for the same pair while the cache lives.
QString ancestry_state(const QString& repository, const QString& ancestor, const QString& descendant,
                       Ancestry_result_cache& cache, const std::function<bool()>& cancel)
{
    if (ancestor.isEmpty() || descendant.isEmpty())
        return unknown;
    const auto cached = cache.results.constFind(ancestor);
    if (cached != cache.results.constEnd() && cached->contains(descendant))
        return cached->value(descendant);
    QString answer = unknown;
    if (is_full_object_id(ancestor) && is_full_object_id(descendant)) {
        const Git_process_result run =
            branch_git(repository,
                       {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"),
                        QStringLiteral("--end-of-options"), ancestor, descendant},
                       cancel);
        // merge-base --is-ancestor exits with 0 for yes and 1 for no. Any other end, such as an
        // error exit or a cancelled run, is no answer and leaves "unknown".
        if (git_exited_with(run, 0))
            answer = merged;
        else if (git_exited_with(run, 1))
            answer = unmerged;
    }
    cache.results[ancestor].insert(descendant, answer);
    return answer;
}

void record_ancestry(const Reachable_commits& reachable, const QString& descendant,
                     const QHash<QString, QString>& tip_commits, Ancestry_result_cache& cache)
{
    // In an unfinished set a commit may be missing only because the walk stopped early, and it
    // would be recorded as unmerged.
    if (!reachable.complete())
        return;
    // Membership is tested with the commit that the tip names, but the entry is keyed by the tip
    // itself, because ancestry_state looks it up by that. Tips without a commit get no entry and
    // are left to ancestry_state.
    for (auto tip = tip_commits.cbegin(); tip != tip_commits.cend(); ++tip)
        cache.results[tip.key()].insert(descendant, reachable.contains(tip.value()) ? merged : unmerged);
}

// Judges one branch on one remote. If the remote lists the same commit as the tracking ref and the
// default is fresh, ancestry decides; if the two commits differ, tracking_fresh is false, the
// merge state stays "unknown" and can_prune is false.
QVariantMap remote_scope(const QString& repository, const QString& branch_name,
                         const Remote_snapshot& snapshot, Ancestry_result_cache& cache,
                         const std::function<bool()>& cancel)
{
    const bool listed = snapshot.state == QLatin1String("available");
    // A name without an entry gives an empty text, which the tests below read as "no such branch".
    const QString remote_commit = snapshot.remote_heads.value(branch_name);
    const QString tracking_commit = snapshot.tracking_refs.value(branch_name);
    const bool present = listed && !remote_commit.isEmpty();
    const bool default_fresh = remote_default_is_fresh(snapshot);
    bool tracking_fresh = false;
    QString merge_state = unknown;
    bool is_default = false;
    if (present) {
        tracking_fresh = tracking_commit == remote_commit;
        // Ancestry is worked out from the local tracking refs, so it speaks for the remote only
        // while they match what the remote has now. A stale pair is not asked about at all.
        if (tracking_fresh && default_fresh)
            merge_state = ancestry_state(repository, tracking_commit, snapshot.default_oid, cache, cancel);
        // The default branch contains its own tip and so would count as merged; this flag is what
        // keeps it from being pruned.
        is_default = branch_name == snapshot.default_branch;
    }
    // Without a listing, a tracking ref shows only that the branch was once seen there, hence
    // "unknown". With a listing, a branch missing from it is "absent" even if a tracking ref
    // remains.
    QString remote_state = QStringLiteral("absent");
    if (present)
        remote_state = QStringLiteral("present");
    else if (!listed && !tracking_commit.isEmpty())
        remote_state = unknown;

    QVariantMap scope{
        {QStringLiteral("remote_name"), snapshot.remote_name},
        {QStringLiteral("remote_ref"), QStringLiteral("refs/heads/%1").arg(branch_name)},
        {QStringLiteral("remote_tracking_ref"),
         QStringLiteral("refs/remotes/%1/%2").arg(snapshot.remote_name, branch_name)},
        {QStringLiteral("remote_state"), remote_state},
        {QStringLiteral("remote_exists"), present},
        {QStringLiteral("remote_oid"), remote_commit},
        {QStringLiteral("tracking_fresh"), tracking_fresh},
        {QStringLiteral("default_branch"), snapshot.default_branch},
        {QStringLiteral("default_state"), default_fresh ? QStringLiteral("available") : unknown},
        {QStringLiteral("merge_state"), merge_state},
        {QStringLiteral("merged"), merge_state == merged},
        {QStringLiteral("default"), is_default},
        {QStringLiteral("can_prune"),
         present && tracking_fresh && default_fresh && merge_state == merged && !is_default},
    };
    const QString detail = scope_status_detail(snapshot, present, tracking_fresh, default_fresh, merge_state);
    if (!detail.isEmpty())
        scope.insert(QStringLiteral("status_detail"), detail);
    return scope;
}

// Builds the row of a local branch. Each remote scope is judged against that remote's own default
// branch, but the local commit only against the primary remote's, so the local and remote
// permissions can differ.
QVariantMap local_branch_row(const QString& repository, const Local_branch& branch,
                             const QStringList& remote_names,
                             const QHash<QString, Remote_snapshot>& snapshots,
                             const QHash<QString, Local_branch>& local_branches,
                             const QString& local_default_branch, const QString& snapshot_id,
                             Ancestry_result_cache& cache, const std::function<bool()>& cancel)
{
    QStringList present_remotes;
    QStringList unknown_remotes;
    QVariantList kept;
    for (const QString& remote : remote_names) {
        QVariantMap scope = remote_scope(repository, branch.name, snapshots.value(remote), cache, cancel);
        if (branch.checked_out)
            apply_checked_out_rule(scope, branch);
        // Remotes where the branch is absent are dropped, so kept holds only present and unknown
        // scopes; primary_remote depends on this when it looks for a single candidate.
        const QString state = scope.value(QStringLiteral("remote_state")).toString();
        if (state == QLatin1String("present"))
            present_remotes.append(remote);
        else if (state == unknown)
            unknown_remotes.append(remote);
        else
            continue;
        kept.append(scope);
    }
    // One certain presence outweighs doubt elsewhere: present on one remote and unknown on another
    // gives "present".
    QString remote_state = QStringLiteral("absent");
    if (!present_remotes.isEmpty())
        remote_state = QStringLiteral("present");
    else if (!unknown_remotes.isEmpty())
        remote_state = unknown;

    const QString primary = primary_remote(branch, remote_names, kept);
    QString default_branch;
    QString default_commit;
    QString default_state = unknown;
    // A primary remote with a stale default still supplies the branch name, so the default branch
    // is recognised, but no commit, so the merge state stays "unknown".
    if (!primary.isEmpty()) {
        const Remote_snapshot primary_snapshot = snapshots.value(primary);
        default_branch = primary_snapshot.default_branch;
        if (remote_default_is_fresh(primary_snapshot)) {
            default_commit = primary_snapshot.default_oid;
            default_state = QStringLiteral("available");
        }
    } else if (remote_names.isEmpty()) {
        // The local default counts only when no remotes are configured. If there are remotes but
        // no primary could be chosen, the state stays "unknown" instead of being measured against
        // a local branch.
        default_branch = local_default_branch;
        // If no local branch bears that name, the commit is empty and the default state stays
        // "unknown".
        default_commit = local_branches.value(local_default_branch).oid;
        if (!default_commit.isEmpty())
            default_state = QStringLiteral("available");
    }
    const QString merge_state = default_state == QLatin1String("available")
                                    ? ancestry_state(repository, branch.oid, default_commit, cache, cancel)
                                    : unknown;
    const bool is_default = !default_branch.isEmpty() && default_branch == branch.name;
    // One prunable scope is enough to offer the remote prune; with no scopes any_of gives false.
    const bool can_prune_remote =
        !branch.checked_out && std::any_of(kept.cbegin(), kept.cend(), [](const QVariant& scope) {
            return scope.toMap().value(QStringLiteral("can_prune")).toBool();
        });

    // Remotes of unknown status are named only when the branch is present on none. Present on
    // origin and fork, it reads "local + origin, fork".
    QString location_text = QStringLiteral("local");
    if (!present_remotes.isEmpty())
        location_text += QStringLiteral(" + %1").arg(present_remotes.join(QStringLiteral(", ")));
    else if (!unknown_remotes.isEmpty())
        location_text +=
            QStringLiteral(" + %1 status unknown").arg(unknown_remotes.join(QStringLiteral(", ")));
    // A current branch is also checked out, so "current" is tested first and replaces "linked
    // worktree". The merge text is added last in every case, so the list is never empty.
    QStringList tags;
    if (branch.current)
        tags.append(QStringLiteral("current"));
    else if (branch.checked_out)
        tags.append(QStringLiteral("linked worktree"));
    if (is_default)
        tags.append(QStringLiteral("default"));
    tags.append(merge_text(merge_state));

    const QString local_ref = QStringLiteral("refs/heads/%1").arg(branch.name);
    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("local")},
        {QStringLiteral("name"), branch.name},
        {QStringLiteral("revision"), local_ref},
        {QStringLiteral("logical_name"), branch.name},
        {QStringLiteral("label"), row_label(branch.name, location_text, tags)},
        {QStringLiteral("location_text"), location_text},
        {QStringLiteral("merge_text"), merge_text(merge_state)},
        {QStringLiteral("snapshot_id"), snapshot_id},
        {QStringLiteral("local_exists"), true},
        {QStringLiteral("local_ref"), local_ref},
        {QStringLiteral("local_oid"), branch.oid},
        {QStringLiteral("remote_exists"), !present_remotes.isEmpty()},
        {QStringLiteral("remote_state"), remote_state},
        {QStringLiteral("remote_name"), primary},
        {QStringLiteral("remote_scopes"), kept},
        {QStringLiteral("current"), branch.current},
        {QStringLiteral("checked_out"), branch.checked_out},
        {QStringLiteral("worktree_path"), branch.worktree_path},
        {QStringLiteral("default"), is_default},
        {QStringLiteral("default_branch"), default_branch},
        {QStringLiteral("default_state"), default_state},
        {QStringLiteral("merge_state"), merge_state},
        {QStringLiteral("merged"), merge_state == merged},
        {QStringLiteral("can_prune_local"), merge_state == merged && !branch.checked_out && !is_default},
        {QStringLiteral("can_prune_remote"), can_prune_remote},
    };
}

// Builds the row of a branch on one remote and, if a local branch has the same name, judges that
// too. The local commit is measured against this remote's default, where local_branch_row uses the
// primary remote's, so the two rows may disagree.
QVariantMap remote_branch_row(const QString& repository, const QString& branch_name,
                              const Remote_snapshot& snapshot,
                              const QHash<QString, Local_branch>& local_branches, const QString& snapshot_id,
                              Ancestry_result_cache& cache, const std::function<bool()>& cancel)
{
    const auto local_entry = local_branches.constFind(branch_name);
    const bool local_exists = local_entry != local_branches.constEnd();
    // Without a local branch an empty record stands in, so the map below can read its fields
    // without a further test.
    const Local_branch local = local_exists ? *local_entry : Local_branch{};
    QVariantMap scope = remote_scope(repository, branch_name, snapshot, cache, cancel);
    if (local_exists && local.checked_out)
        apply_checked_out_rule(scope, local);
    // The local commit is judged apart from the remote one, as they may differ. A local branch
    // with unpushed work can be unmerged while the remote scope is merged; then only the remote
    // side can be pruned.
    const QString local_merge_state =
        local_exists && remote_default_is_fresh(snapshot)
            ? ancestry_state(repository, local.oid, snapshot.default_oid, cache, cancel)
            : unknown;
    const bool can_prune_local = local_exists && !local.checked_out && local_merge_state == merged &&
                                 branch_name != snapshot.default_branch;

    const QString scope_merge_state = scope.value(QStringLiteral("merge_state")).toString();
    QString location_text;
    // A local branch decides the text first; whether the remote side is present or unknown is then
    // told by remote_state.
    if (local_exists)
        location_text = QStringLiteral("local + %1").arg(snapshot.remote_name);
    else if (scope.value(QStringLiteral("remote_state")).toString() == QLatin1String("present"))
        location_text = snapshot.remote_name;
    else
        location_text = QStringLiteral("%1 status unknown").arg(snapshot.remote_name);
    QStringList tags;
    if (scope.value(QStringLiteral("default")).toBool())
        tags.append(QStringLiteral("default"));
    tags.append(merge_text(scope_merge_state));
    // The displayed name carries the remote, as in "origin/main", while logical_name stays "main"
    // and so equals that of the local branch's row.
    const QString name = QStringLiteral("%1/%2").arg(snapshot.remote_name, branch_name);

    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("remote")},
        {QStringLiteral("name"), name},
        {QStringLiteral("revision"),
         QStringLiteral("refs/remotes/%1/%2").arg(snapshot.remote_name, branch_name)},
        {QStringLiteral("logical_name"), branch_name},
        {QStringLiteral("label"), row_label(name, location_text, tags)},
        {QStringLiteral("location_text"), location_text},
        {QStringLiteral("merge_text"), merge_text(scope_merge_state)},
        {QStringLiteral("snapshot_id"), snapshot_id},
        {QStringLiteral("local_exists"), local_exists},
        {QStringLiteral("local_ref"), QStringLiteral("refs/heads/%1").arg(branch_name)},
        {QStringLiteral("local_merge_state"), local_merge_state},
        {QStringLiteral("remote_exists"), scope.value(QStringLiteral("remote_exists"))},
        {QStringLiteral("remote_state"), scope.value(QStringLiteral("remote_state"))},
        {QStringLiteral("remote_name"), snapshot.remote_name},
        {QStringLiteral("remote_ref"), scope.value(QStringLiteral("remote_ref"))},
        {QStringLiteral("remote_scopes"), QVariantList{scope}},
        {QStringLiteral("current"), local.current},
        {QStringLiteral("checked_out"), local.checked_out},
        {QStringLiteral("worktree_path"), local.worktree_path},
        {QStringLiteral("default"), scope.value(QStringLiteral("default"))},
        {QStringLiteral("default_branch"), scope.value(QStringLiteral("default_branch"))},
        {QStringLiteral("default_state"), scope.value(QStringLiteral("default_state"))},
        {QStringLiteral("merge_state"), scope_merge_state},
        {QStringLiteral("merged"), scope.value(QStringLiteral("merged"))},
        {QStringLiteral("can_prune_local"), can_prune_local},
        {QStringLiteral("can_prune_remote"), scope.value(QStringLiteral("can_prune"))},
    };
}

// Any text other than the two decided states, an empty one included, reads as "merge unknown".
QString merge_text(const QString& merge_state)
{
    if (merge_state == merged)
        return QStringLiteral("merged");
    if (merge_state == unmerged)
        return QStringLiteral("not merged");
    return QStringLiteral("merge unknown");
}

// Joins the three parts with a spaced middle dot, giving for example "main  ·  local + origin  ·
// current, default, merged".
QString row_label(const QString& name, const QString& location_text, const QStringList& tags)
{
    const QString separator = QStringLiteral("  \u00B7  ");
    return name + separator + location_text + separator + tags.join(QStringLiteral(", "));
}

}
