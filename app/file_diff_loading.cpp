/*
 * Produces the unified diff of one file as a map holding the text and a title, or an error.
 * load_file_diff checks the request, leaves jj workspaces to a reader, and otherwise has a
 * comparison made in two steps: a Diff_command with the revisions and paths, then run_diff, which
 * adds the common options and runs git under output limits. Failures come back as values through
 * each step until load_file_diff turns them into the error map. The caller's cancel predicate is
 * handed down to the git runs.
 */
#include "app/file_diff_loading.h"

#include "app/commit_base.h"
#include "app/commit_ids.h"
#include "app/repository_pathspec.h"
#include "app/working_tree_commit.h"
#include "git/concurrent_runs.h"
#include "git/git_path_text.h"
#include "git/git_run.h"
#include "git/repository_markers.h"
#include "git/repository_paths.h"
#include "git/repository_reader.h"
#include "git/unified_diff_hunks.h"
#include "git/unified_diff_sections.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::git_log {
namespace {

// With this much context git joins the changes of any file up to a million lines into one hunk
// that shows the whole file.
constexpr int k_context_lines = 1000000;

// Passes on each field of the request but likely_base, as given and untrimmed. The values read
// become the result map as they are, so the reader decides its keys, unlike the map load_file_diff
// builds for git.
QVariantMap load_jj_file_diff(const File_diff_request& request, const std::function<bool()>& cancel)
{
    Repository_reader reader;
    const Repository_read_result read =
        reader.read(Repository_read_operation::file_diff, request.repo_path,
                    QJsonObject{{QStringLiteral("relative_directory"), request.relative_directory},
                                {QStringLiteral("commit_oid"), request.commit_oid},
                                {QStringLiteral("relpath"), request.relpath},
                                {QStringLiteral("mode"), request.mode},
                                {QStringLiteral("old_relpath"), request.old_relpath}},
                    cancel, 30000);
    if (!read.ok)
        return error_result(read.error, read.error_code);
    return ok_result(read.values.toVariantMap());
}

// The diff arguments after the common options, and what the title and exit status mean for them.
struct Diff_command {
    QStringList arguments;
    QString title_suffix;
    // With --no-index git exits with 1 when the two files differ, which is the expected outcome
    // there and not an error.
    bool exit_status_one_is_success = false;
    // A file whose name no argument can carry: read here and handed to git's standard input ("-").
    QByteArray standard_input_file;
};

// The comparison of a commit with its base (already resolved) or with the working tree.
Producer_result<Diff_command> commit_diff_command(const File_diff_request& request, const QString& commit_oid,
                                                  const QString& mode, const QString& base)
{
    using Result = Producer_result<Diff_command>;
    Diff_command command;
    // Options come first: every revision follows --end-of-options, every path follows "--".
    if (!request.old_relpath.isEmpty())
        command.arguments.append(QStringLiteral("-M"));
    command.arguments.append(QStringLiteral("--end-of-options"));
    if (mode == QLatin1String("base")) {
        // The base comes first, so lines the commit added show as added and not as removed.
        command.arguments << base << commit_oid;
        command.title_suffix = QStringLiteral(" vs base");
    } else if (mode == QLatin1String("working_tree")) {
        // Given a single revision, git compares it with the working tree, the commit being the old
        // side.
        command.arguments << commit_oid;
        command.title_suffix = QStringLiteral(" vs working tree");
    } else {
        return Result::failure(QStringLiteral("Unsupported comparison mode."),
                               QStringLiteral("invalid_mode"));
    }
    // For a rename both names must be given: limited to the new one, git would not see the old
    // file, and -M could not pair them, so the file would show as wholly added.
    command.arguments << QStringLiteral("--") << file_pathspec(request.relpath);
    if (!request.old_relpath.isEmpty())
        command.arguments << file_pathspec(request.old_relpath);
    return Result::success(command);
}

// The paths a git command lists, one after each NUL ("-z"), as git's bytes.
Producer_result<QList<QByteArray>> listed_paths(const QString& repo_path, const QStringList& arguments,
                                                const QString& label, const QString& error_prefix,
                                                const std::function<bool()>& cancel)
{
    using Result = Producer_result<QList<QByteArray>>;
    const Git_process_result run =
        run_git_capped_stdout(repo_path, arguments, 65536, 32, label, error_prefix, 6000,
                              Git_credential_policy::non_interactive, cancel);
    // The run's own error code wins; without one, the code is made from the prefix, so
    // "git_tracked_file" gives "git_tracked_file_failed".
    if (!run.succeeded)
        return Result::failure(run.error, run.error_code.isEmpty() ? error_prefix + QStringLiteral("_failed")
                                                                   : run.error_code);
    // Each path is closed by a NUL, so the split leaves an empty last piece, and an empty output
    // gives one empty piece. Dropping the empty pieces makes "nothing listed" an empty list.
    QList<QByteArray> paths = run.standard_output.split('\0');
    paths.removeAll(QByteArray());
    return Result::success(paths);
}

// Whether git's comparison of the base with the working tree lists the path.
Producer_result<bool> base_comparison_lists(const QString& repo_path, const QString& base,
                                            const QString& relpath, const std::function<bool()>& cancel)
{
    const Producer_result<QList<QByteArray>> listed =
        listed_paths(repo_path,
                     {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                      QStringLiteral("--end-of-options"), base, QStringLiteral("--"), file_pathspec(relpath)},
                     QStringLiteral("Git tracked-file query"), QStringLiteral("git_tracked_file"), cancel);
    if (!listed.ok)
        return Producer_result<bool>::failure(listed.error, listed.error_code);
    // A pathspec can take in more than the one file, for instance the files below a directory of
    // that name, so only a path equal byte for byte counts.
    return Producer_result<bool>::success(listed.value.contains(git_path_bytes(relpath)));
}

// Chooses between two comparisons: with the base for a file git knows, and with /dev/null for an
// untracked one, where every line shows as added. The base is resolved first because the second
// look at an untracked file needs it. A query that fails ends the choice with its own error, so no
// answer is taken from a failed run.
Producer_result<Diff_command> working_tree_diff_command(const File_diff_request& request, const QString& mode,
                                                        const std::function<bool()>& cancel)
{
    using Result = Producer_result<Diff_command>;
    if (mode != QLatin1String("base"))
        return Result::failure(
            QStringLiteral("The working tree row already compares against the working tree."),
            QStringLiteral("invalid_mode"));
    const Producer_result<QString> base = resolve_head_base(request.repo_path, cancel);
    if (!base.ok)
        return Result::failure(base.error, base.error_code);
    const Producer_result<bool> untracked =
        worktree_path_is_untracked(request.repo_path, request.relpath, cancel);
    if (!untracked.ok)
        return Result::failure(untracked.error, untracked.error_code);
    bool compared_as_tracked = !untracked.value;
    // A file removed from the index but kept on disk is untracked, yet git's comparison with HEAD shows it
    // as deleted: it is compared as git does, like every tracked file.
    if (untracked.value) {
        const Producer_result<bool> listed =
            base_comparison_lists(request.repo_path, base.value, request.relpath, cancel);
        if (!listed.ok)
            return Result::failure(listed.error, listed.error_code);
        // After "git rm --cached a.txt" with the file kept, a.txt is both listed as untracked and
        // found in the comparison with HEAD, so this becomes true. A new file never added is in
        // the first list only, and it stays false.
        compared_as_tracked = listed.value;
    }
    Diff_command command;
    if (!compared_as_tracked) {
        // With --no-index git reads the path it is given whether or not it lies in the repository,
        // so the path is checked before it becomes an argument.
        if (!relpath_stays_in_repo(request.repo_path, request.relpath))
            return Result::failure(QStringLiteral("The file must be inside the repository."),
                                   QStringLiteral("invalid_target"));
        // Two plain file paths: no pathspec magic applies here.
        command.arguments << QStringLiteral("--no-index") << QStringLiteral("--")
                          << QStringLiteral("/dev/null");
        if (git_path_has_raw_bytes(request.relpath)) {
            command.arguments << QStringLiteral("-");
            // Built from bytes and from the repository's root, because file_content opens this
            // path in the viewer's own process, where a path relative to the repository would not
            // resolve.
            command.standard_input_file =
                QFile::encodeName(request.repo_path) + '/' + git_path_bytes(request.relpath);
        } else {
            command.arguments << QDir::fromNativeSeparators(request.relpath);
        }
        command.title_suffix = QStringLiteral(" vs empty tree");
        command.exit_status_one_is_success = true;
        return Result::success(command);
    }
    command.arguments << QStringLiteral("--end-of-options") << base.value << QStringLiteral("--")
                      << file_pathspec(request.relpath);
    // A base other than the text "HEAD" is titled as the empty tree; if another kind of base is
    // ever resolved, this choice must learn of it.
    command.title_suffix =
        base.value == QLatin1String("HEAD") ? QStringLiteral(" vs HEAD") : QStringLiteral(" vs empty tree");
    return Result::success(command);
}

// What a file (or a symbolic link: its target's name) holds, at most `limit` bytes; never waits on a pipe or
// a device.
Producer_result<QByteArray> file_content(const QByteArray& path, qint64 limit)
{
    using Result = Producer_result<QByteArray>;
    const auto unreadable = [] {
        return Result::failure(QStringLiteral("The file could not be read."),
                               QStringLiteral("file_unreadable"));
    };
    struct stat status {};
    // lstat describes a symbolic link itself, where stat would describe its target; git likewise
    // takes a link's content to be the target's name.
    if (::lstat(path.constData(), &status) != 0)
        return unreadable();
    QByteArray content;
    if (S_ISLNK(status.st_mode)) {
        content.resize(std::min<qint64>(limit, PATH_MAX));
        const ssize_t length =
            ::readlink(path.constData(), content.data(), static_cast<size_t>(content.size()));
        if (length < 0)
            return unreadable();
        // readlink gives the length and writes no closing NUL, so the buffer is cut to what was
        // filled.
        content.truncate(length);
        return Result::success(content);
    }
    if (!S_ISREG(status.st_mode))
        return unreadable();
    // The path may have changed since lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps the opening of a pipe from waiting for a writer.
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return unreadable();
    QFile reader;
    // QFile takes over the descriptor only when this succeeds, so a failure has to close it here.
    // Afterwards it is closed with the reader, on every way out.
    if (!reader.open(file, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(file);
        return unreadable();
    }
    // A longer file is cut at the limit without an error, so a caller that must notice asks for
    // one byte more than it accepts.
    content = reader.read(limit);
    // read() gives an empty array both for an empty file and for a failed read; only error() tells
    // them apart.
    if (reader.error() != QFileDevice::NoError)
        return unreadable();
    return Result::success(content);
}

// A name with bytes that are not UTF-8 reaches git only as a pattern, which may take in other files whose
// names differ in just those bytes: their sections are left out by the name's own bytes.
Git_process_result run_diff(const File_diff_request& request, const Diff_command& command,
                            const std::function<bool()>& cancel)
{
    constexpr qint64 k_output_limit = 50331648;
    constexpr int k_line_limit = 500000;
    // These options keep the user's git settings from changing the text: no colour codes, no
    // external diff program and no textconv filter, so the output is git's own unified diff.
    QStringList arguments{QStringLiteral("diff"), QStringLiteral("--no-color"),
                          QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                          QStringLiteral("--unified=%1").arg(k_context_lines)};
    if (!command.standard_input_file.isEmpty()) {
        // More input than the output may hold fails as the whole file would: git prints every line of it.
        const Producer_result<QByteArray> content =
            file_content(command.standard_input_file, k_output_limit + 1);
        if (!content.ok) {
            // The failed read is put into the form of a git run, so callers have one kind of
            // result to look at.
            Git_process_result failure;
            failure.error = content.error;
            failure.error_code = content.error_code;
            return failure;
        }
        return run_git_capped_stdout_with_input(
            request.repo_path, arguments + command.arguments, content.value, k_output_limit, k_line_limit,
            QStringLiteral("Git diff"), QStringLiteral("git_diff"), 30000, cancel);
    }
    if (!git_path_has_raw_bytes(request.relpath) && !git_path_has_raw_bytes(request.old_relpath))
        return run_git_capped_stdout(request.repo_path, arguments + command.arguments, k_output_limit,
                                     k_line_limit, QStringLiteral("Git diff"), QStringLiteral("git_diff"),
                                     30000, Git_credential_policy::non_interactive, cancel);
    // The sections are picked by name, so their headers must have one form. diff.noprefix or
    // diff.mnemonicPrefix in the user's settings would change "a/" and "b/", and core.quotePath
    // set to true makes git write bytes above 0x7F as octal escapes.
    arguments << QStringLiteral("--src-prefix=a/") << QStringLiteral("--dst-prefix=b/");
    Git_process_result run = run_git_capped_stdout_with_config(
        request.repo_path, arguments + command.arguments,
        {{QStringLiteral("core.quotePath"), QStringLiteral("true")}}, k_output_limit, k_line_limit,
        QStringLiteral("Git diff"), QStringLiteral("git_diff"), 30000, Git_credential_policy::non_interactive,
        cancel);
    QList<QByteArray> names{git_path_bytes(request.relpath)};
    if (!request.old_relpath.isEmpty())
        names.append(git_path_bytes(request.old_relpath));
    // Only the output is narrowed; the success, exit code and error remain those of the whole run.
    run.standard_output = unified_diff_sections_of(run.standard_output, names);
    return run;
}

// A comparison's command and git's run of it; no run when the command could not be made.
struct Comparison {
    Producer_result<Diff_command> command;
    Git_process_result run;
};

// When the command fails, the run keeps its default values and means nothing, so a caller must
// look at the command first.
Comparison working_tree_comparison(const File_diff_request& request, const QString& mode,
                                   const std::function<bool()>& cancel)
{
    Comparison comparison{working_tree_diff_command(request, mode, cancel), {}};
    if (comparison.command.ok)
        comparison.run = run_diff(request, comparison.command.value, cancel);
    return comparison;
}

// The file is compared with the base the list showed while git resolves the commit's base; that comparison
// is used only when the resolved base is the same, else the file is compared again.
Comparison commit_comparison(const File_diff_request& request, const QString& commit_oid, const QString& mode,
                             const std::function<bool()>& given_cancel)
{
    // Only "base" needs a base resolved. Any other mode is settled here, and an unsupported one
    // comes back as a failed command without a run. Below this point commit_diff_command cannot
    // fail, which is why its value is used there without a check.
    if (mode != QLatin1String("base")) {
        Comparison comparison{commit_diff_command(request, commit_oid, mode, QString()), {}};
        if (comparison.command.ok)
            comparison.run = run_diff(request, comparison.command.value, given_cancel);
        return comparison;
    }
    // Both steps below are given this predicate and may ask it at the same time, so it goes
    // through serialized_predicate first.
    const std::function<bool()> cancel = serialized_predicate(given_cancel);
    // Without a commit id in likely_base nothing is guessed: the base is resolved first and the
    // diff runs after it.
    const bool base_guessed = is_commit_oid(request.likely_base);
    Producer_result<QString> base;
    Git_process_result guessed_run;
    // Each step writes a variable of its own, base or guessed_run, so they need no lock between
    // them. They hold references to locals that are read right after run_concurrently, so both
    // must have ended when it returns.
    std::vector<std::function<void()>> steps{
        [&] { base = resolve_commit_base(request.repo_path, commit_oid, cancel); }};
    if (base_guessed)
        steps.push_back([&] {
            guessed_run = run_diff(
                request, commit_diff_command(request, commit_oid, mode, request.likely_base).value, cancel);
        });
    run_concurrently(steps);
    // A guessed diff that succeeded is dropped too, as nothing confirms that it was made against
    // the right base.
    if (!base.ok)
        return {Producer_result<Diff_command>::failure(base.error, base.error_code), {}};
    // The command is made anew from the resolved base. If the list showed parent A and git
    // resolves A, the finished run is taken over; if git resolves B, the run against A is thrown
    // away and the file is compared with B. base_guessed is tested as well because guessed_run is
    // filled only then.
    Comparison comparison{commit_diff_command(request, commit_oid, mode, base.value), {}};
    comparison.run = base_guessed && base.value == request.likely_base
                         ? std::move(guessed_run)
                         : run_diff(request, comparison.command.value, cancel);
    return comparison;
}
}

// Asks git about this one path and looks for it byte for byte in the answer. False covers both a
// tracked file and an ignored one, since --exclude-standard leaves ignored files out; a failed
// query is an error and not false.
Producer_result<bool> worktree_path_is_untracked(const QString& repo_path, const QString& relpath,
                                                 const std::function<bool()>& cancel)
{
    const Producer_result<QList<QByteArray>> listed = listed_paths(
        repo_path,
        {QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard"),
         QStringLiteral("-z"), QStringLiteral("--"), file_pathspec(relpath)},
        QStringLiteral("Git untracked-file query"), QStringLiteral("git_untracked_file"), cancel);
    if (!listed.ok)
        return Producer_result<bool>::failure(listed.error, listed.error_code);
    return Producer_result<bool>::success(listed.value.contains(git_path_bytes(relpath)));
}

QVariantMap load_file_diff(const File_diff_request& request, const std::function<bool()>& cancel)
{
    // Comes before the checks below, which hold for git alone: a jj request reaches its reader
    // unchecked by them.
    if (is_jj_workspace(request.repo_path))
        return load_jj_file_diff(request, cancel);

    // The trimmed id and mode are used from here on and are also what the result map returns, not
    // the request's own text.
    const QString commit_oid = request.commit_oid.trimmed();
    const QString mode = request.mode.trimmed();
    // Anything but a full commit id or the working-tree marker could reach git as an option.
    if (request.repo_path.isEmpty() || request.relpath.isEmpty() ||
        !is_commit_or_working_tree_oid(commit_oid))
        return error_result(QStringLiteral("A repository, commit, and file are required."),
                            QStringLiteral("invalid_target"));
    const bool is_working_tree = commit_oid == QLatin1String(k_working_tree_oid);
    File_diff_request effective = request;
    // The working-tree command names one path only. An old path left in would still count in the
    // scope check and in the way run_diff picks sections by name.
    if (is_working_tree)
        effective.old_relpath.clear();
    // A rename is in scope when either end is: with "src" selected, a move from src/a.c to lib/a.c
    // passes, while lib/b.c without an old path is refused. An empty directory sets no limit.
    if (!effective.relative_directory.isEmpty() &&
        !vcs::path_is_at_or_below(effective.relpath, effective.relative_directory) &&
        (effective.old_relpath.isEmpty() ||
         !vcs::path_is_at_or_below(effective.old_relpath, effective.relative_directory)))
        return error_result(QStringLiteral("The file is outside the selected directory."),
                            QStringLiteral("outside_scope"));

    const Comparison comparison = is_working_tree ? working_tree_comparison(effective, mode, cancel)
                                                  : commit_comparison(effective, commit_oid, mode, cancel);
    const Producer_result<Diff_command>& command = comparison.command;
    if (!command.ok)
        return error_result(command);
    const Git_process_result& run = comparison.run;
    // Status 1 is accepted only for the --no-index comparison and only when git ended by itself; a
    // run that was stopped or crashed remains an error.
    const bool differences_found = command.value.exit_status_one_is_success &&
                                   run.state == Process_result_state::finished && run.normal_exit &&
                                   run.exit_code == 1;
    if (!run.succeeded && !differences_found)
        return error_result(run.error, run.error_code);
    // Git can succeed with nothing to show as text, as for a binary file, a change of mode alone
    // or a new empty file. Those are reported under their own code, so the caller can tell them
    // from a failed run.
    if (!unified_diff_has_text_hunks(run.standard_output))
        return error_result(QStringLiteral("No text differences are available for this file."),
                            QStringLiteral("no_text_diff"));

    // A commit's title reads like "src/a.c @ 1a2b3c4d vs base", with the first eight characters of
    // the id; the working tree's has no id, as in "src/a.c vs HEAD".
    const QString title =
        (is_working_tree ? effective.relpath
                         : QStringLiteral("%1 @ %2").arg(effective.relpath, commit_oid.left(8))) +
        command.value.title_suffix;
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("repo_path"), effective.repo_path},
            {QStringLiteral("relative_directory"), effective.relative_directory},
            {QStringLiteral("commit_oid"), commit_oid},
            {QStringLiteral("is_working_tree"), is_working_tree},
            {QStringLiteral("relpath"), effective.relpath},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("unified_diff"), QString::fromUtf8(run.standard_output)},
            {QStringLiteral("title"), title}};
}

}
