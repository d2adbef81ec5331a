/*
 * Deletes one branch in the requested scopes after a fixed chain of checks: repository kind, git
 * capability, branch name, scope, push URL, a fresh table, the validation of each scope, and the
 * push URL once more. Deletion starts only when every requested scope has passed, so a refusal
 * leaves both sides untouched. Each check that fails returns its error map at once. The captured
 * URL travels in the context to the snapshot and deletion steps, and summary folds their outcomes
 * into one result.
 */
#include "app/branch_prune.h"

#include "app/branch_git.h"
#include "app/branch_result.h"
#include "app/prune_validation.h"
#include "app/remote_configuration.h"
#include "app/scope_deletion.h"
#include "git/git_capabilities.h"
#include "git/repository_markers.h"

#include <optional>

namespace sorvane {
namespace {

// Shared by the check at capture and the one just before deletion. Git applies its URL rewrite
// rules to a URL it is handed, so a resolved URL that still matches a rule could lead to another
// destination.
const QString not_terminal_text =
    QStringLiteral("The captured remote push destination cannot be proven terminal "
                   "under the current Git URL rewrite configuration.");
const QString not_terminal_code = QStringLiteral("remote_push_destination_not_terminal");

// No value means that the name is acceptable. Exit code 1 is git's verdict on the name; any other
// failure says nothing about it and is reported as a failed probe instead.
std::optional<QVariantMap> branch_name_refusal(const Branch_prune_request& request)
{
    const QVariantMap invalid =
        error_result(QStringLiteral("The selected branch name is not safe to pass to Git."),
                     QStringLiteral("invalid_branch"));
    if (request.branch_name.isEmpty())
        return invalid;
    // The prefix keeps a name that starts with a dash from being read as an option, and lets a
    // plain name such as "main" pass, since check-ref-format by default wants at least one slash.
    const Git_process_result run = branch_git(
        request.repo,
        {QStringLiteral("check-ref-format"), QStringLiteral("refs/heads/%1").arg(request.branch_name)}, {});
    if (run.succeeded)
        return std::nullopt;
    if (git_exited_with(run, 1))
        return invalid;
    return error_result(
        git_failure_text(QStringLiteral("Git could not validate the selected branch name."), run.error),
        git_failure_code(run, QStringLiteral("branch_name_probe_crashed"),
                         QStringLiteral("branch_name_probe_failed")));
}

// The remote's one push URL, proven terminal, or the refusal.
std::optional<QVariantMap> capture_push_endpoint(const Branch_prune_request& request, QString& endpoint)
{
    const Configured_remotes_result remotes = configured_remotes(request.repo, {});
    if (!remotes.process.succeeded)
        return error_result(
            git_failure_text(QStringLiteral("The configured Git remotes could not be inspected."),
                             remotes.process.error),
            git_failure_code(remotes.process, QStringLiteral("branch_remotes_probe_crashed"),
                             QStringLiteral("branch_remotes_probe_failed")));
    // The remotes are read anew, so one removed since the request was made is refused before its
    // URL is resolved.
    if (!remotes.names.contains(request.remote_name))
        return error_result(QStringLiteral("The selected remote is no longer configured."),
                            QStringLiteral("invalid_remote"));
    const Push_endpoint resolved = resolve_push_endpoint(request.repo, request.remote_name, {});
    if (!resolved.usable)
        return error_result(
            QStringLiteral("The selected remote must have exactly one usable push destination."),
            QStringLiteral("remote_push_destination_unavailable"));
    if (!push_endpoint_is_terminal(request.repo, resolved.url, {}))
        return error_result(not_terminal_text, not_terminal_code);
    // Written only after all checks have passed, so a refusal leaves the caller's text as it was.
    endpoint = resolved.url;
    return std::nullopt;
}

// The counts are independent: an outcome that is ok but deleted nothing adds to neither. With the
// local branch deleted and the remote one failed, deleted = 1 and failed = 1, so ok is false and
// partial is true.
QVariantMap summary(const Branch_prune_request& request, const QVariantList& outcomes)
{
    int deleted = 0;
    int failed = 0;
    for (const QVariant& entry : outcomes) {
        const QVariantMap outcome = entry.toMap();
        deleted += outcome.value(QStringLiteral("deleted")).toBool() ? 1 : 0;
        failed += outcome.value(QStringLiteral("ok")).toBool() ? 0 : 1;
    }
    const QString message = outcome_message(request.branch_name, request.remote_name, outcomes);
    const bool partial = failed > 0 && deleted > 0;
    QVariantMap result{{QStringLiteral("ok"), failed == 0},
                       {QStringLiteral("partial"), partial},
                       {QStringLiteral("branch_name"), request.branch_name},
                       {QStringLiteral("remote_name"), request.remote_name},
                       {QStringLiteral("scope"), request.scope},
                       {QStringLiteral("outcomes"), outcomes},
                       {QStringLiteral("message"), message}};
    if (failed > 0) {
        // A single failed outcome passes on its own error code. Two failures without a deletion
        // have no common code and keep the general one.
        QString code = QStringLiteral("prune_failed");
        if (partial)
            code = QStringLiteral("partial_failure");
        else if (outcomes.size() == 1)
            code = outcomes.constFirst().toMap().value(QStringLiteral("error_code")).toString();
        result.insert(QStringLiteral("error"), message);
        result.insert(QStringLiteral("error_code"), code);
    }
    return result;
}

}

QVariantMap prune_git_branch(const Branch_prune_request& request)
{
    if (is_jj_workspace(request.repo))
        return error_result(QStringLiteral("Pruning Jujutsu bookmarks is not supported."),
                            QStringLiteral("jj_prune_unsupported"));
    if (!git_capability_available(Git_capability::rev_parse_path_format, {}, branch_capability_deadline_ms))
        return error_result(git_capability_unavailable_message(Git_capability::rev_parse_path_format,
                                                               std::function<bool()>()),
                            git_capability_unavailable_error_code(Git_capability::rev_parse_path_format));
    if (const std::optional<QVariantMap> refusal = branch_name_refusal(request))
        return *refusal;
    const bool includes_local =
        request.scope == QLatin1String("both") || request.scope == QLatin1String("local");
    const bool includes_remote =
        request.scope == QLatin1String("both") || request.scope == QLatin1String("remote");
    // Any scope word other than "local", "remote" or "both" leaves both flags false and ends here.
    if (!includes_local && !includes_remote)
        return error_result(QStringLiteral("Choose local, remote, or both branch scopes."),
                            QStringLiteral("invalid_scope"));

    // The context only points to the request, which must therefore outlive it; both last for this
    // call.
    Branch_prune_context context{&request, QString()};
    // Captured before the table is read, so that the snapshot and the deletion receive the same
    // destination.
    if (includes_remote) {
        if (const std::optional<QVariantMap> refusal = capture_push_endpoint(request, context.push_endpoint))
            return *refusal;
    }
    const QVariantMap table = fresh_snapshot_for_prune(context);
    if (!table.value(QStringLiteral("ok")).toBool())
        return table;

    // Both scopes are judged against the same table before either is deleted; validating the
    // second after deleting the first could leave a half-done prune behind a refusal.
    QVariantList validations;
    if (includes_local)
        validations.append(validate_local_scope(request, table));
    if (includes_remote)
        validations.append(validate_remote_scope(request, table));
    // The first scope that fails supplies the error and its code, while outcomes carries all
    // verdicts, including one that passed.
    for (const QVariant& entry : validations) {
        const QVariantMap validation = entry.toMap();
        if (validation.value(QStringLiteral("ok")).toBool())
            continue;
        QVariantMap refusal = error_result(validation.value(QStringLiteral("error")).toString(),
                                           validation.value(QStringLiteral("error_code")).toString());
        refusal.insert(QStringLiteral("outcomes"), validations);
        refusal.insert(QStringLiteral("message"),
                       outcome_message(request.branch_name, request.remote_name, validations));
        return refusal;
    }
    // The URL rewrite configuration may have changed during the snapshot and validation, so the
    // captured URL is proven again right before anything is deleted.
    if (includes_remote && !push_endpoint_is_terminal(request.repo, context.push_endpoint, {}))
        return error_result(not_terminal_text, not_terminal_code);

    // The local scope goes first, and the remote one is attempted whatever became of it; summary
    // reports a mixed end as partial.
    QVariantList outcomes;
    if (includes_local)
        outcomes.append(delete_local_scope(context));
    if (includes_remote)
        outcomes.append(delete_remote_scope(context));
    return summary(request, outcomes);
}

// Sorts each outcome into at most one list and joins the sentences in the order deleted, absent,
// failed. An ok outcome that is neither deleted nor already absent, such as a passed validation,
// adds no text. A deleted local branch and a remote failure "denied" on origin give: Deleted local
// branch scope for "x". origin remote remains: denied.
QString outcome_message(const QString& branch_name, const QString& remote_name, const QVariantList& outcomes)
{
    QStringList deleted;
    QStringList absent;
    QStringList failures;
    for (const QVariant& entry : outcomes) {
        const QVariantMap outcome = entry.toMap();
        const QString label = outcome.value(QStringLiteral("scope")).toString() == QLatin1String("remote")
                                  ? QStringLiteral("%1 remote").arg(remote_name)
                                  : QStringLiteral("local");
        if (outcome.value(QStringLiteral("deleted")).toBool())
            deleted.append(label);
        else if (outcome.value(QStringLiteral("already_absent")).toBool())
            absent.append(label);
        else if (!outcome.value(QStringLiteral("ok")).toBool())
            failures.append(QStringLiteral("%1 remains: %2")
                                .arg(label, outcome.value(QStringLiteral("error")).toString()));
    }
    const auto plural = [](const QStringList& labels) {
        return labels.size() == 1 ? QString() : QStringLiteral("s");
    };
    QStringList sentences;
    // One arg call with all the texts fills the places in a single pass, so a branch name that
    // contains "%2" stays as it is.
    if (!deleted.isEmpty())
        sentences.append(QStringLiteral("Deleted %1 branch scope%2 for \"%3\".")
                             .arg(deleted.join(QStringLiteral(" and ")), plural(deleted), branch_name));
    if (!absent.isEmpty())
        sentences.append(QStringLiteral("%1 branch scope%2 for \"%3\" was already absent.")
                             .arg(absent.join(QStringLiteral(" and ")), plural(absent), branch_name));
    sentences.append(failures);
    return sentences.join(QLatin1Char(' '));
}

}
