/*
 * Answers read requests about a Jujutsu workspace by running the jj program and turning its text
 * output into JSON. The entry point at the end chooses a handler by the operation's name. A
 * handler composes its jj arguments, passes them to run_jj and, if no output comes back, returns
 * the failure object made there. History and bookmarks use templates with NUL between the fields,
 * while commit details go through the git diff parser. Nothing is kept from one request to the
 * next.
 */
#include "git/reader_helper/jj_workspace_answers.h"

#include "git/reader_helper/child_run.h"
#include "git/reader_helper/git_diff_file_counts.h"
#include "git/reader_helper/helper_response.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace sorvane::reader_helper {

namespace {

// The largest number of commits in one history answer.
constexpr int history_row_limit = 500;
// Takes the place of a commit id in requests that mean the working copy; commit_revset turns it
// into "@".
const QString working_tree_oid = QStringLiteral("__sorvane_working_tree__");

// `output` is set only when jj started and exited with 0, and it may then be empty. Otherwise
// `failure` is a finished response that handlers return as it is.
struct Jj_output {
    std::optional<QByteArray> output;
    QJsonObject failure;
};

Jj_output run_jj(const QString& root, const QStringList& arguments)
{
    // --ignore-working-copy stops jj from taking a snapshot of the files first, so a read records
    // no new operation. In return "@" shows the working copy as of the last snapshot, without
    // later edits. The pager and colour options keep the output plain enough to parse.
    std::vector<std::string> argv = {"--no-pager", "--color=never", "--ignore-working-copy", "-R",
                                     root.toStdString()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    const Child_run run = run_child("jj", argv);
    Jj_output result;
    if (!run.started) {
        result.failure = failure_response(
            QStringLiteral("Reading a Jujutsu workspace needs the jj command, and jj was not found on PATH."),
            QStringLiteral("jj_unavailable"));
    } else if (run.exit_code != 0) {
        const QString detail = QString::fromUtf8(run.standard_error).trimmed();
        result.failure = failure_response(
            QStringLiteral("jj could not read the workspace: %1")
                .arg(detail.isEmpty() ? QStringLiteral("exit code %1").arg(run.exit_code) : detail),
            QStringLiteral("jj_failed"));
    } else {
        result.output = QByteArray::fromStdString(run.standard_output);
    }
    return result;
}

// Values reach jj inside its own string literals, never as options or bare expressions.
QString jj_string_literal(const QString& text)
{
    QString escaped = text;
    // Backslashes have to be doubled first. In the other order the backslash put before a quote
    // would be doubled as well, and the quote would end the literal.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString commit_revset(const QString& commit_oid)
{
    // jj looks up a quoted string in a revset as a symbol, so a quoted commit id still resolves.
    // "@" has to stay unquoted to keep its meaning as the working-copy commit.
    return commit_oid.trimmed() == working_tree_oid ? QStringLiteral("@")
                                                    : jj_string_literal(commit_oid.trimmed());
}

// An option that is absent or not a string comes back empty, which the handlers take as not given.
QString option_text(const Helper_request& request, const char* key)
{
    return request.options.value(QLatin1String(key)).toString();
}

// canonicalFilePath resolves links but is empty for a path that does not exist. The cleaned
// absolute path is used then, so that callers still get something to show and compare.
QString canonical_or_clean(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// A secondary workspace names its repository in the file .jj/repo instead of holding it.
QString repository_directory(const QString& root)
{
    const QString marker = QDir(root).filePath(QStringLiteral(".jj/repo"));
    if (QFileInfo(marker).isFile()) {
        QFile file(marker);
        // A relative path in the file counts from .jj, not from the workspace root:
        // "../../w1/.jj/repo" read in "/w2/.jj/repo" leads to "/w1/.jj/repo". An absolute path is
        // taken unchanged.
        if (file.open(QIODevice::ReadOnly))
            return canonical_or_clean(QDir(QDir(root).filePath(QStringLiteral(".jj")))
                                          .absoluteFilePath(QString::fromUtf8(file.readAll()).trimmed()));
    }
    return canonical_or_clean(marker);
}

QString git_store_directory(const QString& root, const QString& repository)
{
    const QString store = QDir(repository).filePath(QStringLiteral("store"));
    QFile target(QDir(store).filePath(QStringLiteral("git_target")));
    // git_target names the Git repository behind the store, and a relative path in it counts from
    // the store directory: "../../../.git" in "/w/.jj/repo/store" leads to "/w/.git".
    if (target.open(QIODevice::ReadOnly))
        return canonical_or_clean(
            QDir(store).absoluteFilePath(QString::fromUtf8(target.readAll()).trimmed()));
    // Without a readable git_target, a .git directory beside .jj is preferred over the one inside
    // the store.
    const QString colocated = QDir(root).filePath(QStringLiteral(".git"));
    return canonical_or_clean(QFileInfo(colocated).isDir() ? colocated
                                                           : QDir(store).filePath(QStringLiteral("git")));
}

QJsonObject answer_open(const QString& root)
{
    // The printed root is not used. The call shows that jj is present and can load the workspace
    // before the files under .jj are read directly.
    const Jj_output checked = run_jj(root, {QStringLiteral("workspace"), QStringLiteral("root")});
    if (!checked.output)
        return checked.failure;
    // This path becomes repo_identity, so workspaces that share one repository report the same
    // identity.
    const QString repository = repository_directory(root);
    const QString git_directory = git_store_directory(root, repository);
    QJsonArray directories{git_directory};
    // The workspace's own .jj is listed beside the repository because the repository of a
    // secondary workspace lies elsewhere. Paths are compared in canonical form, so a directory
    // reached through a link is not listed twice.
    for (const QString& directory : {QDir(root).filePath(QStringLiteral(".jj")), repository})
        if (QFileInfo(directory).isDir() && !directories.contains(canonical_or_clean(directory)))
            directories.append(canonical_or_clean(directory));
    return success_response(QJsonObject{
        {QStringLiteral("git_directory"), git_directory},
        {QStringLiteral("common_directory"), git_directory},
        {QStringLiteral("directories"), directories},
        {QStringLiteral("repo_identity"), repository},
        {QStringLiteral("workspace_root"), root},
    });
}

// Gives seven fields per commit, each closed by NUL: id, parent ids, author name, author email,
// committer date, bookmarks and description. A description can span lines, so a line break could
// not mark the end of a commit. commit_row reads the fields by position and answer_history steps
// by seven, so all three must change together.
QString history_template()
{
    return QStringLiteral(
        "commit_id ++ \"\\0\" ++ parents.map(|p| p.commit_id()).join(\" \") ++ \"\\0\" ++ author.name() ++ "
        "\"\\0\" "
        "++ author.email() ++ \"\\0\" ++ committer.timestamp().format(\"%Y-%m-%dT%H:%M:%S%:z\") ++ \"\\0\" "
        "++ bookmarks.join(\", \") ++ \"\\0\" ++ description ++ \"\\0\"");
}

// Needs all seven fields; the loop in answer_history hands over complete groups only.
QJsonObject commit_row(const QList<QByteArray>& fields)
{
    const QString oid = QString::fromUtf8(fields[0]).trimmed();
    const QString date = QString::fromUtf8(fields[4]).trimmed();
    const QString description = QString::fromUtf8(fields[6]);
    // The first line becomes the subject and the rest the body: "Fix a\n\nWhy" gives "Fix a" and
    // "Why". Without a line break the whole text is the subject and the body is empty.
    const qsizetype line_end = description.indexOf(QLatin1Char('\n'));
    // The text carries its offset, as in "2024-05-01T10:00:00+02:00", so the milliseconds are
    // exact whatever zone this machine is in. The display text is converted to local time, with
    // English month names. A date that does not parse gives 0 milliseconds.
    const QDateTime when = QDateTime::fromString(date, Qt::ISODate);
    return QJsonObject{
        {QStringLiteral("oid"), oid},
        {QStringLiteral("short_oid"), oid.left(12)},
        {QStringLiteral("parents"), QString::fromUtf8(fields[1]).trimmed()},
        {QStringLiteral("author"), QString::fromUtf8(fields[2]).trimmed()},
        {QStringLiteral("email"), QString::fromUtf8(fields[3]).trimmed()},
        {QStringLiteral("date"), date},
        {QStringLiteral("date_display"),
         QLocale(QLocale::English).toString(when.toLocalTime(), QStringLiteral("dd-MMM-yy HH:mm:ss"))},
        {QStringLiteral("committed_at_ms"), when.isValid() ? when.toMSecsSinceEpoch() : 0},
        {QStringLiteral("subject"), (line_end < 0 ? description : description.left(line_end)).trimmed()},
        {QStringLiteral("refs"), QString::fromUtf8(fields[5]).trimmed()},
        {QStringLiteral("body"), line_end < 0 ? QString() : description.mid(line_end + 1).trimmed()},
    };
}

bool row_matches(const QJsonObject& row, const QString& from_date, const QString& to_date,
                 const QStringList& terms)
{
    // Year-month-day text sorts in date order, so plain string comparison works as long as the
    // limits have the same form. Both limits are inclusive, and the day is the one in the
    // committer's own offset.
    const QString day = row.value(QStringLiteral("date")).toString().left(10);
    if (!from_date.isEmpty() && day < from_date)
        return false;
    if (!to_date.isEmpty() && day > to_date)
        return false;
    QStringList texts;
    for (const char* key : {"oid", "short_oid", "subject", "body", "author", "email", "date", "date_display"})
        texts << row.value(QLatin1String(key)).toString();
    // Every term has to occur, though not all in the same field. Terms must arrive case-folded, as
    // answer_history prepares them. They contain no spaces, so the space between the joined fields
    // prevents a match that runs from one field into the next.
    const QString haystack = texts.join(QLatin1Char(' ')).toCaseFolded();
    for (const QString& term : terms)
        if (!haystack.contains(term))
            return false;
    return true;
}

QJsonObject answer_history(const Helper_request& request, const QString& root)
{
    const QString branch = option_text(request, "branch").trimmed();
    const QString focus = option_text(request, "focus_oid").trimmed();
    const QString from_date = option_text(request, "from_date").trimmed();
    const QString to_date = option_text(request, "to_date").trimmed();
    const QString relative_directory = option_text(request, "relative_directory");
    const QStringList terms = option_text(request, "filter_text")
                                  .trimmed()
                                  .toCaseFolded()
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const bool working_copy = request.options.value(QStringLiteral("include_working_copy")).toBool();

    // A focus commit wins over a branch and selects that commit alone. Otherwise the revset takes
    // a starting point with all its ancestors and removes jj's virtual root commit. The start is
    // the branch, or "@" when the working copy is wanted, or else its parents "@-". The branch
    // name "HEAD" is treated like no branch.
    QString revset;
    if (!focus.isEmpty())
        revset = commit_revset(focus);
    else if (!branch.isEmpty() && branch != u"HEAD")
        revset = QStringLiteral("::") + jj_string_literal(branch) + QStringLiteral(" ~ root()");
    else
        revset = working_copy ? QStringLiteral("::@ ~ root()") : QStringLiteral("::@- ~ root()");
    // "root:" makes the directory count from the workspace root and not from the current
    // directory. This form of arg fills both places in one pass, so a "%2" inside a branch name
    // stays as it is.
    if (!relative_directory.isEmpty())
        revset = QStringLiteral("(%1) & files(root:%2)").arg(revset, jj_string_literal(relative_directory));

    QStringList arguments{QStringLiteral("log"), QStringLiteral("--no-graph"),
                          QStringLiteral("--revisions=") + revset,
                          QStringLiteral("--template=") + history_template()};
    // Filtering happens here and not in jj, so a limit would cut off commits before they could be
    // matched. Without a filter 501 commits are enough: 500 to return and one to show that there
    // are more.
    const bool filtered = !terms.isEmpty() || !from_date.isEmpty() || !to_date.isEmpty();
    if (!filtered)
        arguments << QStringLiteral("--limit=%1").arg(history_row_limit + 1);
    const Jj_output listed = run_jj(root, arguments);
    if (!listed.output)
        return listed.failure;

    // The last NUL leaves one empty piece at the end. Two commits split into 15 pieces; the loop
    // takes those at 0 and 7 and stops at 14, as 21 is more than 15. Empty output gives one piece
    // and no rows.
    const QList<QByteArray> fields = listed.output->split('\0');
    QJsonArray rows;
    int searched = 0;
    bool truncated = false;
    for (qsizetype at = 0; at + 7 <= fields.size(); at += 7) {
        ++searched;
        const QJsonObject row = commit_row(fields.mid(at, 7));
        if (!row_matches(row, from_date, to_date, terms))
            continue;
        // Only a further matching commit sets truncated, so exactly 500 matches still count as
        // complete. That extra commit is included in searched.
        if (rows.size() >= history_row_limit) {
            truncated = true;
            break;
        }
        rows.append(row);
    }
    return success_response(QJsonObject{
        {QStringLiteral("commits"), rows},
        {QStringLiteral("branch"), branch},
        {QStringLiteral("searched_commits"), searched},
        {QStringLiteral("truncated"), truncated},
    });
}

QString status_label(const QString& status)
{
    static const QList<QPair<QChar, QString>> labels = {
        {QLatin1Char('?'), QStringLiteral("Untracked")}, {QLatin1Char('U'), QStringLiteral("Conflicted")},
        {QLatin1Char('M'), QStringLiteral("Modified")},  {QLatin1Char('A'), QStringLiteral("Added")},
        {QLatin1Char('D'), QStringLiteral("Deleted")},   {QLatin1Char('R'), QStringLiteral("Renamed")},
        {QLatin1Char('C'), QStringLiteral("Copied")},    {QLatin1Char('T'), QStringLiteral("Type changed")},
    };
    // Only the first letter decides, so "R100" would also read "Renamed". An unknown status is
    // shown as it came, and an empty one as "Changed".
    for (const auto& [letter, label] : labels)
        if (status.startsWith(letter))
            return label;
    return status.isEmpty() ? QStringLiteral("Changed") : status;
}

// The added slash keeps siblings apart: "src/a" is below "src", but "src2/a" is not. An empty base
// stands for the whole workspace.
bool at_or_below(const QString& path, const QString& base)
{
    return base.isEmpty() || path == base || path.startsWith(base + QLatin1Char('/'));
}

QJsonObject answer_commit_details(const Helper_request& request, const QString& root)
{
    const QString oid = option_text(request, "commit_oid");
    const QString relative_directory = option_text(request, "relative_directory");
    const Jj_output message = run_jj(root, {QStringLiteral("log"), QStringLiteral("--no-graph"),
                                            QStringLiteral("--revisions=") + commit_revset(oid),
                                            QStringLiteral("--template=description")});
    if (!message.output)
        return message.failure;
    QJsonObject values{
        {QStringLiteral("repo_path"), request.request.value(QStringLiteral("repo_path"))},
        {QStringLiteral("relative_directory"), relative_directory},
        {QStringLiteral("oid"), oid},
        {QStringLiteral("branch_revno"), QString()},
        {QStringLiteral("full_message"), QString::fromUtf8(*message.output)},
    };
    // Files are included unless the request says false, which saves the second run of jj.
    if (!request.options.value(QStringLiteral("include_files")).toBool(true))
        return success_response(values);

    const Jj_output diff = run_jj(root, {QStringLiteral("diff"), QStringLiteral("--git"),
                                         QStringLiteral("--revisions=") + commit_revset(oid)});
    if (!diff.output)
        return diff.failure;
    QJsonArray rows;
    for (const Diff_file_counts& file : git_diff_file_counts(*diff.output)) {
        // A rename stays in the list if either end lies in the directory. For a move from "src/a"
        // to "lib/a" with the directory "src", comparison_path is "src/a", the end that is inside.
        const bool new_inside = at_or_below(file.path, relative_directory);
        const bool old_inside = !file.old_path.isEmpty() && at_or_below(file.old_path, relative_directory);
        if (!new_inside && !old_inside)
            continue;
        // Line counts are sent as text because a binary file has "-" in their place, as in git's
        // numstat output.
        rows.append(QJsonObject{
            {QStringLiteral("path"), file.path},
            {QStringLiteral("old_path"), file.old_path},
            {QStringLiteral("status"), file.status},
            {QStringLiteral("status_label"), status_label(file.status)},
            {QStringLiteral("comparison_path"), new_inside ? file.path : file.old_path},
            {QStringLiteral("lines_added"),
             file.binary ? QStringLiteral("-") : QString::number(file.lines_added)},
            {QStringLiteral("lines_removed"),
             file.binary ? QStringLiteral("-") : QString::number(file.lines_removed)},
        });
    }
    values.insert(QStringLiteral("changed_files"), rows);
    return success_response(values);
}

QJsonObject answer_file_diff(const Helper_request& request, const QString& root)
{
    const QString oid = option_text(request, "commit_oid").trimmed();
    const QString relpath = option_text(request, "relpath");
    const QString mode = option_text(request, "mode").trimmed();
    if (oid.isEmpty() || relpath.isEmpty())
        return failure_response(QStringLiteral("A repository, commit, and file are required."),
                                QStringLiteral("invalid_target"));
    const bool working_tree = oid == working_tree_oid;
    QStringList arguments{QStringLiteral("diff"), QStringLiteral("--git")};
    // This mode compares the commit with the working copy; otherwise the diff shows what the
    // revision itself changed. The working copy always takes the second form, because a diff from
    // "@" to "@" would be empty.
    if (mode == u"working_tree" && !working_tree)
        arguments << QStringLiteral("--from=") + commit_revset(oid) << QStringLiteral("--to=@");
    else
        arguments << QStringLiteral("--revisions=") + commit_revset(oid);
    // "root-file:" matches exactly one path, counted from the workspace root. Its quoted argument
    // keeps special characters in a file name from being read as fileset syntax.
    arguments << QStringLiteral("--") << QStringLiteral("root-file:") + jj_string_literal(relpath);
    const QString old_relpath = option_text(request, "old_relpath");
    // The old path joins the fileset so that both ends of a rename fall within the diff.
    if (!old_relpath.isEmpty() && !working_tree)
        arguments << QStringLiteral("root-file:") + jj_string_literal(old_relpath);
    const Jj_output diff = run_jj(root, arguments);
    if (!diff.output)
        return diff.failure;
    // For "a.cpp" in a commit starting with 1234abcd the title reads "a.cpp @ 1234abcd vs base".
    // The working copy shows the path alone.
    QString title = working_tree ? relpath : QStringLiteral("%1 @ %2").arg(relpath, oid.left(8));
    if (!working_tree)
        title += mode == u"working_tree" ? QStringLiteral(" vs working tree") : QStringLiteral(" vs base");
    return success_response(QJsonObject{
        {QStringLiteral("repo_path"), request.request.value(QStringLiteral("repo_path"))},
        {QStringLiteral("relative_directory"), option_text(request, "relative_directory")},
        {QStringLiteral("commit_oid"), oid},
        {QStringLiteral("is_working_tree"), working_tree},
        {QStringLiteral("relpath"), relpath},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("unified_diff"), QString::fromUtf8(*diff.output)},
        {QStringLiteral("title"), title},
    });
}

QJsonObject bookmark_row(const QString& name, const QString& remote, const QString& oid,
                         const QString& snapshot_id, bool local_exists)
{
    // An empty remote marks a local bookmark. "main" on the remote "origin" is shown as
    // "origin/main" and keeps "main" as its logical_name, which ties it to the local one. The
    // current, checked-out and default fields are fixed values, as nothing here determines them.
    const bool local = remote.isEmpty();
    const QString shown = local ? name : QStringLiteral("%1/%2").arg(remote, name);
    const QString location =
        local ? QStringLiteral("local bookmark") : QStringLiteral("remote %1").arg(remote);
    return QJsonObject{
        {QStringLiteral("kind"), local ? QStringLiteral("local") : QStringLiteral("remote")},
        {QStringLiteral("name"), shown},
        {QStringLiteral("revision"), oid},
        {QStringLiteral("logical_name"), name},
        {QStringLiteral("label"), QStringLiteral("%1  ·  %2  ·  ").arg(shown, location)},
        {QStringLiteral("location_text"), location},
        {QStringLiteral("merge_text"), QStringLiteral("merge unknown")},
        {QStringLiteral("snapshot_id"), snapshot_id},
        {QStringLiteral("local_exists"), local_exists},
        {QStringLiteral("local_ref"), QString()},
        {QStringLiteral("local_oid"), local ? oid : QString()},
        {QStringLiteral("remote_exists"), !local},
        {QStringLiteral("remote_state"), local ? QStringLiteral("absent") : QStringLiteral("present")},
        {QStringLiteral("remote_name"), remote},
        {QStringLiteral("remote_scopes"), QJsonArray()},
        {QStringLiteral("current"), false},
        {QStringLiteral("checked_out"), false},
        {QStringLiteral("worktree_path"), QString()},
        {QStringLiteral("default"), false},
        {QStringLiteral("default_state"), QStringLiteral("unknown")},
        {QStringLiteral("merge_state"), QStringLiteral("unknown")},
        {QStringLiteral("merged"), false},
        {QStringLiteral("can_prune_local"), false},
        {QStringLiteral("can_prune_remote"), false},
    };
}

// Merge state is not worked out for bookmarks, so every row stays unprunable.
QJsonObject answer_bookmarks(const Helper_request& request, const QString& root)
{
    // Prints one line per bookmark with name, remote and commit, separated by NUL. The remote is
    // empty for a local bookmark, and the commit is empty when a conflict leaves no single target.
    const Jj_output listed =
        run_jj(root, {QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--all-remotes"),
                      QStringLiteral("--template=name ++ \"\\0\" ++ if(remote, remote, \"\") ++ \"\\0\" ++ "
                                     "if(normal_target, normal_target.commit_id(), \"\") ++ \"\\n\"")});
    if (!listed.output)
        return listed.failure;
    // Both parts come from the request: the identity "/w/.jj/repo" and generation 4 give
    // "/w/.jj/repo:4". A missing generation counts as 0.
    const QString snapshot_id = QStringLiteral("%1:%2").arg(
        option_text(request, "repo_identity"),
        QString::number(request.options.value(QStringLiteral("generation")).toInteger()));
    QList<QStringList> bookmarks;
    QSet<QString> local_names;
    for (const QByteArray& line : listed.output->split('\n')) {
        const QList<QByteArray> parts = line.split('\0');
        // The size check drops the empty piece after the final line break. "git" is the name under
        // which jj lists the refs of its backing Git repository; those rows would repeat local
        // bookmarks.
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1] == "git")
            continue;
        bookmarks.append(
            {QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])});
        if (parts[1].isEmpty())
            local_names.insert(QString::fromUtf8(parts[0]));
    }
    // Rows are built in a second pass because local_exists needs the complete set of local names,
    // whatever order jj lists them in.
    QJsonArray rows;
    for (const QStringList& bookmark : bookmarks)
        rows.append(bookmark_row(bookmark[0], bookmark[1], bookmark[2], snapshot_id,
                                 local_names.contains(bookmark[0])));
    return success_response(QJsonObject{
        {QStringLiteral("snapshot_id"), snapshot_id},
        {QStringLiteral("branches"), rows},
        {QStringLiteral("remote_sign_in"), QJsonArray()},
    });
}

QJsonObject answer_containment(const Helper_request& request, const QString& root)
{
    // "x::" means the commit and its descendants. If a remote bookmark is among them, the commit
    // can be reached from that remote. One result settles the question, hence the limit of 1 and
    // the plain test for non-empty output.
    const QString revset =
        QStringLiteral("(%1::) & remote_bookmarks()").arg(commit_revset(option_text(request, "commit_oid")));
    const Jj_output listed = run_jj(
        root, {QStringLiteral("log"), QStringLiteral("--no-graph"), QStringLiteral("--revisions=") + revset,
               QStringLiteral("--limit=1"), QStringLiteral("--template=commit_id ++ \"\\n\"")});
    if (!listed.output)
        return listed.failure;
    return success_response(QJsonObject{{QStringLiteral("contained"), !listed.output->trimmed().isEmpty()}});
}

}

QJsonObject answer_jj_workspace(const Helper_request& request, const QString& workspace_root)
{
    const QString& operation = request.operation;
    if (operation == u"open")
        return answer_open(workspace_root);
    if (operation == u"history")
        return answer_history(request, workspace_root);
    if (operation == u"commit_details")
        return answer_commit_details(request, workspace_root);
    if (operation == u"file_diff")
        return answer_file_diff(request, workspace_root);
    if (operation == u"bookmarks")
        return answer_bookmarks(request, workspace_root);
    if (operation == u"commit_containment")
        return answer_containment(request, workspace_root);
    // The caller may serve the read itself (status through git in a colocated workspace).
    QJsonObject unsupported = unsupported_response(QStringLiteral("helper_operation_unsupported"));
    // The unsupported shape has a reason code but no message, so one naming the operation is added
    // for display.
    unsupported.insert(
        QStringLiteral("error"),
        QStringLiteral("The repository reader does not serve %1 for Jujutsu workspaces.").arg(operation));
    return unsupported;
}

}
