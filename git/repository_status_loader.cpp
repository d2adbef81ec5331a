/*
 * Loads the working-tree status of a repository scope. The reader is asked first; only when it
 * reports the operation as unsupported, with the read settled and not cancelled, is git status run
 * instead and its porcelain v2 output parsed. Both ways end in a Status_snapshot that carries
 * entries or an error, together with the settled and cancelled flags. Reader answers are checked
 * entry by entry, and one malformed entry rejects the whole answer.
 */
#include "git/repository_status_loader.h"

#include "git/git_command.h"
#include "git/git_run.h"
#include "git/porcelain_v2_parser.h"
#include "git/process_run.h"
#include "git/repository_reader.h"

#include <QJsonArray>

namespace sorvane::vcs {

namespace {

// 32 MiB. This and the line limit go to the capped run only; the other run sets a byte limit for
// stderr alone, 1 MiB.
constexpr qint64 status_stdout_limit = 33554432;
constexpr int status_line_limit = 200000;
constexpr qint64 status_stderr_limit = 1048576;

Status_snapshot malformed_answer()
{
    Status_snapshot snapshot;
    snapshot.error = QStringLiteral("Git returned malformed working-tree status output.");
    snapshot.error_code = QStringLiteral("git_status_malformed");
    return snapshot;
}

// Empty or one character; anything longer is malformed.
std::optional<QChar> letter(const QJsonValue& value)
{
    // A missing or non-string value reads as an empty string, so it gives nullopt just as "" and
    // "MM" do, while "M" gives its letter. The caller decides whether nullopt is an error.
    const QString text = value.toString();
    if (text.size() == 1)
        return text.front();
    return std::nullopt;
}

}

QStringList status_command_arguments(const QString& relative_directory, bool preserve_cross_scope_renames,
                                     bool include_ignored, bool include_untracked)
{
    // The -c option belongs to git itself and must come before the subcommand; it turns rename
    // detection on whatever the user's configuration says. With -z, records end in NUL and paths
    // are left unquoted, so a newline in a file name cannot split a record.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("status.renames=true"),
                          QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z")};
    arguments << (include_untracked ? QStringLiteral("--untracked-files=all")
                                    : QStringLiteral("--untracked-files=no"));
    if (include_ignored)
        arguments << QStringLiteral("--ignored=matching");
    // Ends the options, so that what follows can only be read as a pathspec.
    arguments << QStringLiteral("--");
    // The bare pathspec covers the whole tree, which lets git see both sides of a rename that
    // crosses the directory's border. Limited to "src", the argument is ":(top,literal)src", and a
    // file moved there from "lib" shows up as an addition. The top keyword anchors the path at the
    // root of the working tree, and literal turns wildcards off, so a directory named "[a]"
    // matches only itself.
    if (preserve_cross_scope_renames)
        arguments << QStringLiteral(":(top,literal)");
    else if (!relative_directory.isEmpty())
        arguments << QStringLiteral(":(top,literal)") + relative_directory;
    return arguments;
}

Status_snapshot status_snapshot_from_repository_read(const Repository_read_result& result)
{
    Status_snapshot snapshot;
    // Copied before the ok check, so that a failed read also tells whether it was settled or
    // cancelled.
    snapshot.settled = result.settled;
    snapshot.cancelled = result.cancelled;
    if (!result.ok) {
        snapshot.error = result.error;
        snapshot.error_code = result.error_code;
        return snapshot;
    }
    // A missing key is not an array and counts as malformed, whereas an empty array is a valid
    // answer with no entries.
    const QJsonValue entries = result.values.value(QStringLiteral("entries"));
    if (!entries.isArray())
        return malformed_answer();
    QList<Status_entry> parsed;
    for (const QJsonValue& element : entries.toArray()) {
        if (!element.isObject())
            return malformed_answer();
        const QJsonObject object = element.toObject();
        // Missing or wrongly typed fields become an empty string or false here. Only the path and,
        // for tracked entries, the two state letters are enforced below.
        const auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };
        const auto flag = [&object](const char* key) {
            return object.value(QLatin1String(key)).toBool(false);
        };
        Status_entry entry;
        entry.path = text("path");
        entry.original_path = text("original_path");
        entry.submodule = text("submodule");
        entry.head_mode = text("head_mode");
        entry.index_mode = text("index_mode");
        entry.worktree_mode = text("worktree_mode");
        entry.head_oid = text("head_oid");
        entry.index_oid = text("index_oid");
        entry.untracked = flag("untracked");
        entry.ignored = flag("ignored");
        entry.conflicted = flag("conflicted");
        const std::optional<QChar> index_state = letter(object.value(QStringLiteral("index_state")));
        const std::optional<QChar> worktree_state = letter(object.value(QStringLiteral("worktree_state")));
        // Porcelain v2 gives untracked and ignored files no state letters, so a space stands in
        // for them. Other entries need both: "M" with an empty worktree state is rejected.
        if (entry.untracked || entry.ignored) {
            entry.index_state = index_state.value_or(QLatin1Char(' '));
            entry.worktree_state = worktree_state.value_or(QLatin1Char(' '));
        } else if (index_state && worktree_state) {
            entry.index_state = *index_state;
            entry.worktree_state = *worktree_state;
        } else {
            return malformed_answer();
        }
        if (entry.path.isEmpty())
            return malformed_answer();
        parsed.append(std::move(entry));
    }
    snapshot.ok = true;
    // Assigned only after the loop has accepted each entry, so a rejected answer never exposes a
    // partial list.
    snapshot.entries = std::move(parsed);
    return snapshot;
}

Status_snapshot load_repo_status(Repository_reader& reader, const QString& repository,
                                 const QString& relative_directory, bool include_ignored,
                                 const std::function<bool()>& cancel, int timeout_ms,
                                 bool enforce_entry_limit)
{
    const QJsonObject options{{QStringLiteral("relative_directory"), relative_directory},
                              {QStringLiteral("include_ignored"), include_ignored},
                              {QStringLiteral("preserve_cross_scope_renames"), false}};
    const Repository_read_result read =
        reader.read(Repository_read_operation::status, repository, options, cancel, timeout_ms);
    // Any other outcome is final, including failures and cancellation: git is not started to retry
    // them, nor while the read is unsettled.
    if (!(read.unsupported && !read.cancelled && read.settled))
        return status_snapshot_from_repository_read(read);

    // Directory, ignored files and rename handling match the options given to the reader, so the
    // fallback answers the same question.
    const QStringList arguments = status_command_arguments(relative_directory, false, include_ignored, true);
    const QString label = QStringLiteral("Git working-tree status");
    const QString prefix = QStringLiteral("git_status");
    Git_process_result run;
    if (enforce_entry_limit) {
        run = run_git_capped_stdout(repository, arguments, status_stdout_limit, status_line_limit, label,
                                    prefix, timeout_ms, Git_credential_policy::non_interactive, cancel);
    } else {
        Process_options process_options;
        process_options.environment = git_process_environment(Git_credential_policy::non_interactive);
        process_options.timeout_ms = timeout_ms;
        process_options.start_timeout_ms = 10000;
        process_options.cancellation_predicate = cancel;
        process_options.stderr_byte_limit = status_stderr_limit;
        process_options.stderr_overflow = Stderr_overflow::keep_head;
        process_options.label = label;
        process_options.error_prefix = prefix;
        run =
            run_process(QStringLiteral("git"),
                        git_command_arguments(repository, arguments, Git_credential_policy::non_interactive),
                        process_options);
    }

    Status_snapshot snapshot;
    if (run.succeeded)
        snapshot = parse_status_porcelain_v2(run.standard_output, enforce_entry_limit);
    else {
        snapshot.error = run.error;
        // A failed run without a code of its own gets a general one, so the snapshot's error code
        // is never empty on failure.
        snapshot.error_code = run.error_code.isEmpty() ? QStringLiteral("git_status_failed") : run.error_code;
    }
    // Set after parsing and for both outcomes, because these two flags describe the process run
    // and not its output.
    snapshot.settled = run.custody_settled;
    snapshot.cancelled = run.state == Process_result_state::cancelled;
    return snapshot;
}

}
