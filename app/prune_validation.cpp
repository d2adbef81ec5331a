/*
 * Decides from a branch table whether the local and the remote side of a branch may be deleted,
 * and deletes nothing itself. fresh_snapshot_for_prune builds such a table once the repository
 * identity is confirmed, and the two validators search the table they are given. Each validator
 * returns either a map with "ok" true and the commit expected at the branch, or a scope_failure
 * map with a message and a code. Checks run in a fixed order, so the first reason that applies is
 * the one reported.
 */
#include "app/prune_validation.h"

#include "app/branch_result.h"
#include "app/branch_table.h"
#include "app/repository_identity.h"

namespace sorvane {
namespace {

// A missing key reads as empty text, so an absent field never equals a wanted kind or merge state.
QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

// A missing key reads as false, so a row without its "can_prune" style flag is refused rather than
// allowed.
bool flag(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toBool();
}

// A checked-out branch is refused on both scopes, in the words of each.
std::optional<QVariantMap> checked_out_refusal(const QString& scope, const QVariantMap& local_row,
                                               const QString& current_text, const QString& linked_text)
{
    if (!flag(local_row, "checked_out"))
        return std::nullopt;
    // "current" is tested first because such a row is also marked as checked out; only the other
    // checked-out rows get the text that names the worktree.
    if (flag(local_row, "current"))
        return scope_failure(scope, current_text, QStringLiteral("current_branch"));
    return scope_failure(scope, linked_text.arg(text(local_row, "worktree_path")),
                         QStringLiteral("branch_checked_out"));
}

}

// Needs two agreeing answers: the request's own callback, where a missing one counts as not
// current, and the identity read from the repository now, compared with the one stored in the
// request.
bool identity_is_current(const Branch_prune_request& request)
{
    if (!request.is_current || !request.is_current())
        return false;
    return git_repository_identity(request.repo, {}) == request.identity;
}

// Returns an error map instead of a table when the identity check fails. The caller has to tell
// the two apart first, because a validator given a map without "branches" would report the branch
// as missing.
QVariantMap fresh_snapshot_for_prune(const Branch_prune_context& context)
{
    const Branch_prune_request& request = *context.request;
    if (!identity_is_current(request))
        return error_result(QStringLiteral("The selected repository changed before pruning began."),
                            QStringLiteral("stale_repository"));
    // An empty push endpoint means only the local side is examined, so the remote name is left
    // empty as well.
    const bool includes_remote = !context.push_endpoint.isEmpty();
    return branch_snapshot(request.repo, request.identity, 0, QString(), QString(), {},
                           includes_remote ? request.remote_name : QString(), context.push_endpoint);
}

// Returns a copy of the first row that has both the kind "local" and the wanted name; remote rows
// may carry the same logical name and are passed over.
std::optional<QVariantMap> find_local_row(const QVariantList& rows, const QString& branch_name)
{
    for (const QVariant& entry : rows) {
        const QVariantMap row = entry.toMap();
        if (text(row, "kind") == QLatin1String("local") && text(row, "logical_name") == branch_name)
            return row;
    }
    return std::nullopt;
}

// Shares "scope", "ok" and "deleted" with the success maps of the validators, so a reader can test
// those keys on either outcome.
QVariantMap scope_failure(const QString& scope, const QString& error, const QString& error_code)
{
    return QVariantMap{
        {QStringLiteral("scope"), scope},   {QStringLiteral("ok"), false},
        {QStringLiteral("deleted"), false}, {QStringLiteral("disposition"), QStringLiteral("failed")},
        {QStringLiteral("error"), error},   {QStringLiteral("error_code"), error_code}};
}

QVariantMap validate_local_scope(const Branch_prune_request& request, const QVariantMap& table)
{
    const QString scope = QStringLiteral("local");
    const std::optional<QVariantMap> row =
        find_local_row(table.value(QStringLiteral("branches")).toList(), request.branch_name);
    if (!row)
        return scope_failure(scope, QStringLiteral("The local branch no longer exists."),
                             QStringLiteral("local_missing"));
    // Comes before the prune flag, so a checked-out branch is refused even if its row has
    // "can_prune_local" set.
    if (const std::optional<QVariantMap> refusal =
            checked_out_refusal(scope, *row, QStringLiteral("The local branch is currently checked out."),
                                QStringLiteral("The local branch is checked out in a linked worktree: %1")))
        return *refusal;
    // "ok" only says that deletion may go ahead, hence "deleted" is still false. "expected_oid" is
    // the commit this verdict was reached for; a branch that has since moved to another commit is
    // not covered by it.
    if (flag(*row, "can_prune_local"))
        return QVariantMap{{QStringLiteral("scope"), scope},
                           {QStringLiteral("expected_oid"), text(*row, "local_oid")},
                           {QStringLiteral("ok"), true},
                           {QStringLiteral("deleted"), false}};
    if (flag(*row, "current"))
        return scope_failure(scope, QStringLiteral("The local branch is currently checked out."),
                             QStringLiteral("current_branch"));
    if (flag(*row, "default"))
        return scope_failure(scope, QStringLiteral("The local branch is the repository default branch."),
                             QStringLiteral("default_branch"));
    // An unmerged branch and one whose state is unknown get the same code,
    // "local_not_proven_merged", and differ only in the message.
    if (text(*row, "merge_state") == QLatin1String("unmerged"))
        return scope_failure(scope, QStringLiteral("The local branch is not merged into the default branch."),
                             QStringLiteral("local_not_proven_merged"));
    return scope_failure(scope, QStringLiteral("The local branch merge state could not be proven."),
                         QStringLiteral("local_not_proven_merged"));
}

QVariantMap validate_remote_scope(const Branch_prune_request& request, const QVariantMap& table)
{
    const QString scope = QStringLiteral("remote");
    const QVariantList rows = table.value(QStringLiteral("branches")).toList();
    // A checkout of the local branch of that name also blocks the remote side. Having no such
    // local row is no obstacle here, unlike in validate_local_scope.
    if (const std::optional<QVariantMap> local = find_local_row(rows, request.branch_name)) {
        if (const std::optional<QVariantMap> refusal = checked_out_refusal(
                scope, *local, QStringLiteral("The logical branch is currently checked out locally."),
                QStringLiteral("The logical branch is checked out in a linked worktree: %1")))
            return *refusal;
    }
    std::optional<QVariantMap> remote_scope;
    for (const QVariant& entry : rows) {
        const QVariantMap row = entry.toMap();
        const QVariantList scopes = row.value(QStringLiteral("remote_scopes")).toList();
        // Kind, branch name and remote name must all match, since several remotes can hold a
        // branch of the same name. A matching row with no scopes is passed over and the search
        // goes on; of the scopes found, only the first is used.
        if (text(row, "kind") == QLatin1String("remote") &&
            text(row, "logical_name") == request.branch_name &&
            text(row, "remote_name") == request.remote_name && !scopes.isEmpty()) {
            remote_scope = scopes.constFirst().toMap();
            break;
        }
    }
    if (!remote_scope)
        return scope_failure(
            scope, QStringLiteral("The selected remote branch no longer exists or cannot be verified."),
            QStringLiteral("remote_missing"));
    // The commit comes from the remote scope, not from the row, and it is the remote's commit
    // rather than the local branch's.
    if (flag(*remote_scope, "can_prune"))
        return QVariantMap{{QStringLiteral("scope"), scope},
                           {QStringLiteral("remote_name"), request.remote_name},
                           {QStringLiteral("expected_oid"), text(*remote_scope, "remote_oid")},
                           {QStringLiteral("ok"), true},
                           {QStringLiteral("deleted"), false}};
    const QString not_proven = QStringLiteral("remote_not_proven_merged");
    if (flag(*remote_scope, "default"))
        return scope_failure(scope, QStringLiteral("The remote branch is the remote default branch."),
                             QStringLiteral("default_branch"));
    if (text(*remote_scope, "merge_state") == QLatin1String("unmerged"))
        return scope_failure(
            scope, QStringLiteral("The remote branch is not merged into the default branch."), not_proven);
    // A detail recorded in the table is more specific than the general message below, so it is
    // shown as it stands under the same code.
    const QString detail = text(*remote_scope, "status_detail");
    if (!detail.isEmpty())
        return scope_failure(scope, detail, not_proven);
    return scope_failure(scope, QStringLiteral("The remote branch merge state could not be proven."),
                         not_proven);
}

}
