/*
 * Deletes a branch locally or at a captured push destination, treating everything learned earlier
 * as possibly stale. Both scopes follow the same order: check the repository's identity, check the
 * push endpoint, take a fresh snapshot, validate the request against it, then delete with the
 * validated commit as a condition. If the deletion fails, the state is read again to tell a moved
 * branch from a plain failure. Outcomes are maps marked with the scope, and a check that cannot be
 * completed counts against deleting.
 */
#include "app/scope_deletion.h"

#include "app/branch_git.h"
#include "app/local_branches.h"
#include "app/prune_validation.h"
#include "app/push_destination_remote.h"
#include "app/remote_configuration.h"
#include "app/remote_snapshot.h"

#include <QFile>
#include <QUuid>

namespace sorvane {
namespace {

const QString not_terminal_text =
    QStringLiteral("The captured remote push destination cannot be proven terminal "
                   "under the current Git URL rewrite configuration.");
const QString not_terminal_code = QStringLiteral("remote_push_destination_not_terminal");
const QString local_delete_failed = QStringLiteral("local_delete_failed");
const QString local_not_deleted = QStringLiteral("The local branch could not be deleted.");

QVariantMap local_failure(const QString& error, const QString& error_code)
{
    return scope_failure(QStringLiteral("local"), error, error_code);
}

QVariantMap remote_failure(const QString& error, const QString& error_code)
{
    return scope_failure(QStringLiteral("remote"), error, error_code);
}

// Compares whole lines after trimming, so "refs/heads/topic" does not match a line
// "refs/heads/topic2". A missing file holds nothing, but one that cannot be opened or read counts
// as holding the line, which makes the caller refuse the deletion.
bool file_holds_line(const QString& path, const QByteArray& needle)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // An empty line read alone is not an error, since blank lines still carry their line end;
        // the file's error state tells the two apart.
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return true;
        if (line.trimmed() == needle)
            return true;
    }
    return file.error() != QFileDevice::NoError;
}

// Operations in progress in the common directory or in any linked worktree that will move the branch.
bool branch_reserved_by_operation(const QString& repository, const QString& branch_name)
{
    const Git_process_result run =
        branch_git(repository,
                   {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                    QStringLiteral("--git-common-dir")},
                   {});
    // Without the common directory no operation can be ruled out, so the branch counts as
    // reserved.
    if (!run.succeeded)
        return true;
    QString common = QString::fromUtf8(run.standard_output);
    if (common.endsWith(QLatin1Char('\n')))
        common.chop(1);
    // The main working tree keeps its rebase and bisect state directly in the common directory;
    // linked worktrees keep theirs in subdirectories of "worktrees".
    if (worktree_reserves_branch(QDir(common), branch_name))
        return true;
    const QString worktrees = QDir(common).filePath(QStringLiteral("worktrees"));
    const QFileInfo worktrees_info(worktrees);
    // An unreadable directory would list as empty and look like a repository without linked
    // worktrees, so it is caught before listing.
    if (worktrees_info.exists() && !worktrees_info.isReadable())
        return true;
    const QFileInfoList entries = QDir(worktrees).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QDir directory(entry.absoluteFilePath());
        // The "gitdir" file marks an entry as the administrative directory of a linked worktree;
        // other directories are passed over.
        if (directory.exists(QStringLiteral("gitdir")) && worktree_reserves_branch(directory, branch_name))
            return true;
    }
    return false;
}

bool endpoint_still_terminal(const Branch_prune_context& context)
{
    return push_endpoint_is_terminal(context.request->repo, context.push_endpoint, {});
}

}

QVariantMap delete_local_scope(const Branch_prune_context& context)
{
    const Branch_prune_request& request = *context.request;
    if (!identity_is_current(request))
        return local_failure(QStringLiteral("The selected repository changed before local deletion."),
                             QStringLiteral("stale_repository"));
    // A request without a captured push endpoint has no URL to prove, so the check applies only
    // when there is one.
    if (!context.push_endpoint.isEmpty() && !endpoint_still_terminal(context))
        return local_failure(not_terminal_text, not_terminal_code);
    const QVariantMap table = fresh_snapshot_for_prune(context);
    if (!table.value(QStringLiteral("ok")).toBool())
        return local_failure(table.value(QStringLiteral("error")).toString(),
                             table.value(QStringLiteral("error_code")).toString());
    const QVariantMap validated = validate_local_scope(request, table);
    if (!validated.value(QStringLiteral("ok")).toBool())
        return validated;
    const QString expected = validated.value(QStringLiteral("expected_oid")).toString();

    // update-ref, unlike git branch -d, does not refuse a branch that is checked out or in use by
    // a rebase or bisect, so these conditions are tested here, just before deleting. The full id
    // is needed because it serves as the old value that git compares.
    const Local_branches_result now = load_local_branches(request.repo, {});
    if (!now.process.succeeded || now.branches.value(request.branch_name).checked_out ||
        !is_full_object_id(expected) || branch_reserved_by_operation(request.repo, request.branch_name))
        return local_failure(local_not_deleted, local_delete_failed);

    // Git deletes the ref only if it still holds the expected commit, which covers a change
    // between validation and this call. With --no-deref a symbolic ref is itself removed, not the
    // branch it points to.
    const Git_process_result deletion =
        branch_git(request.repo,
                   {QStringLiteral("update-ref"), QStringLiteral("--no-deref"), QStringLiteral("-d"),
                    QStringLiteral("--end-of-options"),
                    QStringLiteral("refs/heads/%1").arg(request.branch_name), expected},
                   {});
    if (deletion.succeeded) {
        // update-ref leaves the branch's configuration behind, so its section is removed
        // separately. The result is ignored: the section may not exist, and the branch is already
        // gone.
        branch_git(request.repo,
                   {QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--remove-section"),
                    QStringLiteral("branch.%1").arg(request.branch_name)},
                   {});
        return QVariantMap{{QStringLiteral("scope"), QStringLiteral("local")},
                           {QStringLiteral("ok"), true},
                           {QStringLiteral("deleted"), true},
                           {QStringLiteral("disposition"), QStringLiteral("deleted")}};
    }
    // A branch still at the expected commit means git failed for another reason, so its error is
    // passed on. Any other commit, or no branch at all, is reported as a change after validation.
    // If the branches cannot be read, no such change is claimed.
    const Local_branches_result after = load_local_branches(request.repo, {});
    if (!after.process.succeeded || after.branches.value(request.branch_name).oid == expected)
        return local_failure(git_failure_text(local_not_deleted, deletion.error), local_delete_failed);
    return local_failure(QStringLiteral("The local branch changed after validation and was not deleted."),
                         QStringLiteral("local_ref_changed"));
}

bool worktree_reserves_branch(const QDir& git_directory, const QString& branch_name)
{
    // Lists the state files that can name a branch to be moved later. The update-refs file lists
    // further branches that a rebase will move, beside the one in head-name.
    QStringList files{QStringLiteral("rebase-merge/update-refs")};
    if (git_directory.exists(QStringLiteral("rebase-apply"))) {
        // The "applying" marker means git am is running and not a rebase, so there is no head-name
        // to look for.
        if (!git_directory.exists(QStringLiteral("rebase-apply/applying")))
            files.append(QStringLiteral("rebase-apply/head-name"));
    } else {
        files.append(QStringLiteral("rebase-merge/head-name"));
    }
    if (git_directory.exists(QStringLiteral("BISECT_LOG")))
        files.append(QStringLiteral("BISECT_START"));
    const QByteArray short_name = branch_name.toUtf8();
    for (const QString& file : files) {
        // The files spell the branch differently: for "topic", BISECT_START holds "topic", while
        // the rebase files hold "refs/heads/topic".
        const QByteArray needle =
            file == QLatin1String("BISECT_START") ? short_name : "refs/heads/" + short_name;
        if (file_holds_line(git_directory.filePath(file), needle))
            return true;
    }
    return false;
}

QVariantMap delete_remote_scope(const Branch_prune_context& context)
{
    const Branch_prune_request& request = *context.request;
    if (!identity_is_current(request))
        return remote_failure(QStringLiteral("The selected repository changed before remote deletion."),
                              QStringLiteral("stale_repository"));
    // An empty endpoint is not let through here as it is for the local scope, because the push
    // below goes to this very URL.
    if (!endpoint_still_terminal(context))
        return remote_failure(not_terminal_text, not_terminal_code);
    const QVariantMap table = fresh_snapshot_for_prune(context);
    if (!table.value(QStringLiteral("ok")).toBool())
        return remote_failure(table.value(QStringLiteral("error")).toString(),
                              table.value(QStringLiteral("error_code")).toString());
    const QVariantMap validated = validate_remote_scope(request, table);
    if (!validated.value(QStringLiteral("ok")).toBool())
        return validated;
    const QString expected = validated.value(QStringLiteral("expected_oid")).toString();
    // Checked again because the snapshot and validation take time, during which the URL rewrite
    // configuration may have changed. The push must go to the URL that was validated.
    if (!endpoint_still_terminal(context))
        return remote_failure(not_terminal_text, not_terminal_code);
    const QString remote_failed_text =
        QStringLiteral("The remote branch could not be deleted at the captured push destination.");
    // The id becomes the lease value in the push. Without a full id there, the push would lose the
    // condition that protects a moved branch.
    if (!is_full_object_id(expected))
        return remote_failure(remote_failed_text, QStringLiteral("remote_delete_failed"));

    const QString ref = QStringLiteral("refs/heads/%1").arg(request.branch_name);
    const Push_destination_remote destination = push_destination_remote(
        context.push_endpoint,
        QStringLiteral("sorvane-prune-%1").arg(QUuid::createUuid().toString(QUuid::Id128)),
        QStringLiteral("pushurl"));
    // The lease names both ref and commit, as in --force-with-lease=refs/heads/topic:<id>, so the
    // remote refuses the deletion if the branch moved. It does not rely on a remote-tracking ref,
    // which may be out of date. This is the one command here that asks for the interactive
    // credential policy.
    const Git_process_result push =
        branch_git(request.repo,
                   {QStringLiteral("push"), QStringLiteral("--force-with-lease=%1:%2").arg(ref, expected),
                    QStringLiteral("--delete"), QStringLiteral("--"), destination.name, ref},
                   {}, Git_credential_policy::interactive, destination.config);
    const QVariantMap remote_outcome{{QStringLiteral("scope"), QStringLiteral("remote")},
                                     {QStringLiteral("remote_name"), request.remote_name},
                                     {QStringLiteral("ok"), true}};
    if (push.succeeded) {
        // The push went through the temporary remote name, so the tracking ref of the remote the
        // user knows is removed explicitly.
        delete_remote_tracking_ref(request, expected);
        QVariantMap deleted = remote_outcome;
        deleted.insert(QStringLiteral("deleted"), true);
        deleted.insert(QStringLiteral("disposition"), QStringLiteral("deleted"));
        return deleted;
    }
    // After a failed push the remote is asked what it holds now. If even the local tracking refs
    // cannot be listed, the remote is not contacted and state stays "unknown", which counts as not
    // listed.
    const Remote_snapshot snapshot =
        load_remote_snapshot(request.repo, request.remote_name, context.push_endpoint, {});
    const QString current = snapshot.remote_heads.value(request.branch_name);
    const bool listed = snapshot.state == QLatin1String("available");
    // Only a successful listing can prove absence. The branch being gone is the wanted end, so ok
    // is true, while deleted is false because this push did not remove it.
    if (listed && current.isEmpty()) {
        delete_remote_tracking_ref(request, expected);
        QVariantMap absent = remote_outcome;
        absent.insert(QStringLiteral("deleted"), false);
        absent.insert(QStringLiteral("already_absent"), true);
        absent.insert(QStringLiteral("disposition"), QStringLiteral("already_absent"));
        return absent;
    }
    // An unchanged branch or an unavailable listing gives no sign of a move, so the push error is
    // reported. The last return is reached only when the remote lists another commit.
    if (!listed || current == expected)
        return remote_failure(git_failure_text(remote_failed_text, push.error),
                              QStringLiteral("remote_delete_failed"));
    return remote_failure(QStringLiteral("The remote branch changed after validation and was not deleted."),
                          QStringLiteral("remote_ref_changed"));
}

void delete_remote_tracking_ref(const Branch_prune_request& request, const QString& expected)
{
    // The id is the old value for update-ref; without it the ref could be removed whatever it
    // holds.
    if (!is_full_object_id(expected))
        return;
    branch_git(request.repo,
               {QStringLiteral("update-ref"), QStringLiteral("--no-deref"), QStringLiteral("-d"),
                QStringLiteral("--end-of-options"),
                QStringLiteral("refs/remotes/%1/%2").arg(request.remote_name, request.branch_name), expected},
               {});
}

}
