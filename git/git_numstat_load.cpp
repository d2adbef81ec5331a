/*
 * Runs git diff for two revisions, or for one revision and the working tree, and hands its
 * NUL-separated output to the numstat parser. The worktree variant first resolves what to compare
 * against and then uses the same loader. A failure at any stage comes back in the result with its
 * text and code.
 */
#include "git/git_diff_base.h"
#include "git/git_numstat.h"
#include "git/git_run.h"

namespace sorvane {
namespace {

// git diff looks for "--no-index" anywhere before "--", even after "--end-of-options", so a revision that
// could read as an option is refused outright; no revision name starts with "-".
bool option_like(const QString& revision)
{
    return revision.startsWith(QLatin1Char('-'));
}

}

Git_numstat_result load_git_numstat(const QString& repository, const QString& base, const QString& commit,
                                    Git_numstat_line_endings line_endings, std::function<bool()> cancel)
{
    const bool with_commit = !commit.isEmpty();
    const QString label =
        with_commit ? QStringLiteral("Git commit numstat") : QStringLiteral("Git Worktree numstat");
    const QString prefix =
        with_commit ? QStringLiteral("git_commit_numstat") : QStringLiteral("git_worktree_numstat");
    // Refused before any process starts. An empty commit passes, since it selects the working
    // tree.
    if (option_like(base) || option_like(commit)) {
        Git_numstat_result refused;
        refused.error = QStringLiteral("%1 was given a revision that reads as an option.").arg(label);
        refused.error_code = QStringLiteral("git_numstat_failed");
        return refused;
    }

    // The revisions come from the caller; after "--end-of-options" git never takes them for options.
    QStringList arguments{QStringLiteral("diff"), QStringLiteral("--numstat"), QStringLiteral("-z"),
                          QStringLiteral("-M")};
    if (line_endings == Git_numstat_line_endings::ignore_cr_at_eol)
        arguments << QStringLiteral("--ignore-cr-at-eol");
    arguments << QStringLiteral("--end-of-options") << base;
    if (with_commit)
        arguments << commit;
    // Closes the list of revisions, so git does not try to read a revision as a path.
    arguments << QStringLiteral("--");

    const Git_process_result run =
        run_git_capped_stdout(repository, arguments, 50331648, 500000, label, prefix, 30000,
                              Git_credential_policy::non_interactive, std::move(cancel));
    // Output with more than 100000 entries is a failure, not a shortened list.
    if (run.succeeded)
        return parse_git_numstat_z(run.standard_output, prefix, 100000);
    Git_numstat_result result;
    result.cancelled = run.state == Process_result_state::cancelled;
    result.error = run.error;
    // Callers can rely on a code being set even when the run gave none.
    result.error_code = run.error_code.isEmpty() ? QStringLiteral("git_numstat_failed") : run.error_code;
    return result;
}

Git_numstat_result load_worktree_numstat(const QString& repository, Git_numstat_line_endings line_endings,
                                         std::function<bool()> cancel)
{
    // Passes a copy of cancel, because the load below still needs it; moving it here would leave
    // that load without cancellation.
    const Git_diff_base_result base = resolve_git_head_diff_base(repository, cancel);
    if (base.ok)
        return load_git_numstat(repository, base.base, QString(), line_endings, std::move(cancel));
    Git_numstat_result result;
    result.cancelled = base.cancelled;
    result.error = base.error;
    result.error_code = base.error_code;
    return result;
}

}
