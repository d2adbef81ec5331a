/*
 * Walks through the viewer's file table, diff tabs and error line, and compares much of what it
 * prints with git's own counts. The helpers bring both sides into one form: git's NUL-separated
 * output becomes rows sorted like the table, and the probe's JSON lines become lists of texts. A
 * test sets up a repository, lists its steps, and then reads the output lines by position, so a
 * printing step added or moved shifts the checks below it.
 */
#include "tests/e2e/probe_run.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using sorvane::probe::json_array;
using sorvane::probe::Probe_run;
using sorvane::probe::run_probe;
using sorvane::test::Git_repository_fixture;

// The two spaces are the padding of a tab without an icon. The click step is given the text with
// them, while tab_titles trims them away.
const QString k_viewer_tab = QStringLiteral("  Git Log");

QStringList texts_of(const QByteArray& line)
{
    QStringList texts;
    for (const QJsonValue value : json_array(line))
        texts.append(value.toString());
    return texts;
}

// The tab titles a "show:tab_row" step printed, without the padding of tabs without an icon and without the
// close buttons' glyphs.
QStringList tab_titles(const QByteArray& line)
{
    QStringList titles;
    for (const QString& text : texts_of(line)) {
        const QString title = text.trimmed();
        // all_of is true for an empty text as well, so blank texts are dropped along with the
        // glyphs, which icon fonts keep in the private use area.
        const bool glyph = std::all_of(title.begin(), title.end(), [](QChar character) {
            return character.category() == QChar::Other_PrivateUse;
        });
        if (!glyph)
            titles.append(title);
    }
    return titles;
}

// The bare JSON string a "clipboard" step printed.
QString printed_string(const QByteArray& line)
{
    // json_array reads an array, so the bare string is wrapped: "x" becomes ["x"].
    return json_array('[' + line + ']').at(0).toString();
}

// The table's order: paths without regard to case first, then by code units.
void sort_by_path(QList<QStringList>& rows)
{
    // Gives a.txt, B.txt, docs_guide.md, where plain code units would put B.txt first. Two names
    // that differ only in case fall back to code units: A.txt before a.txt. The sort is stable, so
    // two rows with the same path keep the order git gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
        const int folded = QString::compare(a.first().toLower(), b.first().toLower());
        return folded != 0 ? folded < 0 : a.first() < b.first();
    });
}

// {path, added, removed} for each file git lists, renamed files under their new path.
QList<QStringList> numstat_rows(const QByteArray& output)
{
    QList<QStringList> rows;
    // With -z a field is "added, tab, removed, tab, path" and paths are not quoted. The rename in
    // the fixture comes as "1, tab, 0, tab" with no path, then guide.md, then docs_guide.md, and
    // gives the row docs_guide.md, 1, 0.
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype index = 0; index < fields.size(); ++index) {
        const QList<QByteArray> counts = fields.at(index).split('\t');
        // Skips the empty piece after the last NUL.
        if (counts.size() < 3)
            continue;
        QString path = QString::fromUtf8(counts.at(2));
        // A rename leaves the path field empty and names old and new path in the next two fields.
        if (path.isEmpty() && index + 2 < fields.size()) {
            path = QString::fromUtf8(fields.at(index + 2));
            // Steps over both names, so that neither is read as an entry of its own.
            index += 2;
        }
        rows.append({path, QString::fromUtf8(counts.at(0)), QString::fromUtf8(counts.at(1))});
    }
    sort_by_path(rows);
    return rows;
}

// {path, status code} for each entry of "git status -s -uall -z".
QList<QStringList> status_rows(const QByteArray& output)
{
    QList<QStringList> rows;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype index = 0; index < fields.size(); ++index) {
        const QByteArray entry = fields.at(index);
        // An entry is two status letters, a space and the path, so at least four characters; the
        // empty piece after the last NUL is shorter. " M a.txt" gives the code " M" and the path
        // a.txt.
        if (entry.size() < 4)
            continue;
        const QString code = QString::fromUtf8(entry.left(2));
        rows.append({QString::fromUtf8(entry.mid(3)), code});
        // A rename's original path follows as a field of its own.
        if (code.contains(QLatin1Char('R')) || code.contains(QLatin1Char('C')))
            ++index;
    }
    sort_by_path(rows);
    return rows;
}

// Two commits: the second modifies a text file, renames one, changes a binary file and adds one; then a dirty
// working tree with a change, a staged file and an untracked file in a folder, its name with a space.
class Viewer_walk : public testing::Test {
protected:
    void SetUp() override
    {
        QByteArray long_text;
        // With all 40 lines kept, the file is similar enough for git to report a rename after one
        // line is added, not a deletion and an addition.
        for (int line = 1; line <= 40; ++line)
            long_text += "line " + QByteArray::number(line) + " of the guide\n";
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\ntwo\n"));
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("guide.md"), long_text));
        // The length is passed because the bytes include NULs, and a plain C string would end
        // after four bytes. The NULs also make git treat the file as binary.
        ASSERT_NO_FATAL_FAILURE(
            repository.write_file(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x01\x02", 8)));
        repository.commit_all(QStringLiteral("First commit"));

        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\ntwo changed\nthree\n"));
        repository.git({QStringLiteral("mv"), QStringLiteral("guide.md"), QStringLiteral("docs_guide.md")});
        ASSERT_NO_FATAL_FAILURE(
            repository.write_file(QStringLiteral("docs_guide.md"), long_text + "one more line\n"));
        ASSERT_NO_FATAL_FAILURE(
            repository.write_file(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x03\x04\x05", 9)));
        // An upper-case name between lower-case ones puts the table's sorting to the test.
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("B.txt"), "bee\n"));
        // Git's counts of lines added and removed for this commit: a.txt 2 and 1, B.txt 1 and 0,
        // docs_guide.md 1 and 0, image.bin "-" and "-".
        commit_oid = repository.commit_all(QStringLiteral("Second commit"));

        // From here on three entries are left uncommitted: a.txt changed but not staged,
        // staged.txt added to the index, and the file in notes untracked.
        ASSERT_NO_FATAL_FAILURE(
            repository.write_file(QStringLiteral("a.txt"), "one\ntwo changed\nthree\nfour\n"));
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("staged.txt"), "staged\n"));
        repository.git({QStringLiteral("add"), QStringLiteral("staged.txt")});
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("notes/my file.txt"), "note\n"));
    }

    Git_repository_fixture repository;
    QString commit_oid;
};

TEST_F(Viewer_walk, files_diff_tabs_and_the_working_tree)
{
    const QString short_oid = commit_oid.left(8);
    const QString base_title = QStringLiteral("a.txt @ ") + short_oid + QStringLiteral(" vs base");
    const QString working_title = QStringLiteral("a.txt @ ") + short_oid + QStringLiteral(" vs working tree");
    const QString back_to_viewer = QStringLiteral("click:tab_row=") + k_viewer_tab;
    const QString settle = QStringLiteral("settle:sorvane_git_viewer_stack");
    // Six steps print: the commit's file rows, three tab rows, the clipboard and the working
    // tree's rows. The checks read the lines in this order. The viewer's tab is clicked again
    // after a diff has opened, since the lists are on that tab.
    const QStringList steps{
        QStringLiteral("wait"),
        QStringLiteral("click:git_log_commit_list=Second commit"),
        QStringLiteral("wait"),
        QStringLiteral("rows:git_log_files_list"),
        // The same file twice: one tab, selected again.
        QStringLiteral("dclick:git_log_files_list=a.txt"),
        QStringLiteral("wait"),
        back_to_viewer,
        QStringLiteral("dclick:git_log_files_list=a.txt"),
        QStringLiteral("wait"),
        settle,
        QStringLiteral("show:tab_row"),
        back_to_viewer,
        QStringLiteral("rclick:git_log_files_list=a.txt"),
        QStringLiteral("click:=Compare with Working Tree"),
        QStringLiteral("wait"),
        settle,
        QStringLiteral("show:tab_row"),
        // The first close button is the newest tab's, right after the viewer's.
        QStringLiteral("click:tab_close_button"),
        settle,
        QStringLiteral("show:tab_row"),
        back_to_viewer,
        QStringLiteral("rclick:git_log_files_list=a.txt"),
        QStringLiteral("click:=Copy Full Path"),
        QStringLiteral("clipboard"),
        back_to_viewer,
        QStringLiteral("click:git_log_commit_list=Working tree changes"),
        QStringLiteral("wait"),
        QStringLiteral("rows:git_log_files_list"),
    };

    const Probe_run run = run_probe(repository.path(), steps);
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();

    const QList<QStringList> committed =
        numstat_rows(repository.git({QStringLiteral("show"), QStringLiteral("--numstat"),
                                     QStringLiteral("--format="), QStringLiteral("-z"), commit_oid}));
    // -uall names the files inside an untracked folder; without it git prints just "notes/".
    const QList<QStringList> dirty = status_rows(repository.git(
        {QStringLiteral("status"), QStringLiteral("-s"), QStringLiteral("-uall"), QStringLiteral("-z")}));
    // The 4 stands for the three tab rows and the clipboard: 4 + 4 + 3 = 11 lines.
    ASSERT_EQ(run.lines.size(), committed.size() + 4 + dirty.size()) << run.errors.toStdString();

    qsizetype line = 0;
    for (const QStringList& expected : committed) {
        const QStringList row = texts_of(run.lines.at(line++));
        ASSERT_EQ(row.size(), 4) << row.join(QLatin1Char('|')).toStdString();
        // A row is path, status, lines added, lines removed. numstat has no status, so row[1] is
        // left out here.
        EXPECT_EQ((QStringList{row[0], row[2], row[3]}), expected);
    }
    // The commit's rows are printed first and in the same order, so the index in git's rows is
    // also the line number.
    const QStringList binary_row = texts_of(run.lines.at(committed.indexOf(
        QStringList{QStringLiteral("image.bin"), QStringLiteral("-"), QStringLiteral("-")})));
    EXPECT_EQ(binary_row.value(1), QStringLiteral("Modified"));

    EXPECT_EQ(tab_titles(run.lines.at(line++)), (QStringList{QStringLiteral("Git Log"), base_title}));
    // The newer tab sits next to the viewer's, before the older one. That is why the first close
    // button in the next step removes the working tree comparison.
    EXPECT_EQ(tab_titles(run.lines.at(line++)),
              (QStringList{QStringLiteral("Git Log"), working_title, base_title}));
    EXPECT_EQ(tab_titles(run.lines.at(line++)), (QStringList{QStringLiteral("Git Log"), base_title}));
    EXPECT_EQ(printed_string(run.lines.at(line++)),
              QDir(repository.path()).filePath(QStringLiteral("a.txt")));

    for (const QStringList& expected : dirty) {
        const QStringList row = texts_of(run.lines.at(line++));
        ASSERT_EQ(row.size(), 4) << row.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(row[0], expected[0]);
        if (expected[1] == QLatin1String("??")) {
            EXPECT_EQ(row[1], QStringLiteral("Untracked"));
        }
    }
    EXPECT_TRUE(std::any_of(dirty.begin(), dirty.end(), [](const QStringList& entry) {
        return entry[0] == QLatin1String("notes/my file.txt");
    }));
}

// "git rm --cached README": deleted from the index, untracked on disk. The file table, its summary and the
// file's diff tab count README's lines once, as "git diff HEAD --numstat" does.
TEST(Viewer_walk_index, a_file_removed_from_the_index_counts_as_git_diff_head_does)
{
    Git_repository_fixture repository;
    QByteArray lines;
    for (int line = 1; line <= 87; ++line)
        lines += QByteArray::number(line) + '\n';
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("README"), lines));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("b.txt"), "b\n"));
    repository.commit_all(QStringLiteral("First commit"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("b.txt"), "b\nx\ny\nz\n"));
    repository.git({QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("--cached"),
                    QStringLiteral("README")});

    const Probe_run run = run_probe(
        repository.path(),
        {QStringLiteral("wait"), QStringLiteral("click:git_log_commit_list=Working tree changes"),
         QStringLiteral("wait"), QStringLiteral("rows:git_log_files_list"),
         QStringLiteral("show:git_log_files_summary"), QStringLiteral("dclick:git_log_files_list=README"),
         QStringLiteral("wait"), QStringLiteral("settle:sorvane_git_viewer_stack"),
         QStringLiteral("show:git_log_diff_view")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 5) << run.errors.toStdString();

    const QList<QStringList> git_counts = numstat_rows(repository.git(
        {QStringLiteral("diff"), QStringLiteral("HEAD"), QStringLiteral("--numstat"), QStringLiteral("-z")}));
    // Checked first, so that a change in git's own counting fails here and is not taken for one in
    // the viewer.
    ASSERT_EQ(git_counts,
              (QList<QStringList>{{QStringLiteral("b.txt"), QStringLiteral("3"), QStringLiteral("0")},
                                  {QStringLiteral("README"), QStringLiteral("0"), QStringLiteral("87")}}));
    EXPECT_EQ(texts_of(run.lines.at(0)), (QStringList{QStringLiteral("b.txt"), QStringLiteral("Modified"),
                                                      QStringLiteral("3"), QStringLiteral("0")}));
    EXPECT_EQ(texts_of(run.lines.at(1)), (QStringList{QStringLiteral("README"), QStringLiteral("Deleted"),
                                                      QStringLiteral("0"), QStringLiteral("87")}));
    // The untracked half of README shows no counts, so the summary adds up to 3(+) and 87(-).
    // Counted as new, its lines would make that 90(+).
    EXPECT_EQ(texts_of(run.lines.at(2)), (QStringList{QStringLiteral("README"), QStringLiteral("Untracked"),
                                                      QStringLiteral("-"), QStringLiteral("-")}));
    EXPECT_EQ(texts_of(run.lines.at(3)),
              QStringList{QStringLiteral("lines: 3(+) 87(-)  |  files: 1 modified, 0 added, 1 deleted, "
                                         "0 replaced, 1 untracked")});
    EXPECT_EQ(texts_of(run.lines.at(4)).mid(0, 3),
              (QStringList{QStringLiteral("lines:"), QStringLiteral("0(+)"), QStringLiteral("87(-)")}));
}

// A binary file has no text diff, so its comparison fails with a red error line. The line belongs to that
// file of that commit: selecting another file or another commit takes it away, and it comes back only when
// the file's comparison fails again.
TEST(Viewer_walk_diff_error, a_failed_diff_shows_its_error_only_while_its_file_is_selected)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\n"));
    ASSERT_NO_FATAL_FAILURE(
        repository.write_file(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x01", 7)));
    repository.commit_all(QStringLiteral("First commit"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\ntwo\n"));
    ASSERT_NO_FATAL_FAILURE(
        repository.write_file(QStringLiteral("image.bin"), QByteArray("\x89PNG\0\0\x02\x03", 8)));
    repository.commit_all(QStringLiteral("Second commit"));

    const QString wait = QStringLiteral("wait");
    const QString error_line = QStringLiteral("show:git_log_error_text");
    const QString compare_binary = QStringLiteral("dclick:git_log_files_list=image.bin");
    // Clicking a.txt is followed by the read with no "wait" between them: the error has to go with
    // the selection itself.
    const QStringList steps{
        wait,
        QStringLiteral("click:git_log_commit_list=Second commit"),
        wait,
        compare_binary,
        wait,
        error_line,
        // Another file of the same commit.
        QStringLiteral("click:git_log_files_list=a.txt"),
        error_line,
        compare_binary,
        wait,
        error_line,
        QStringLiteral("click:git_log_commit_list=First commit"),
        wait,
        error_line,
        // Back to the commit, the file not compared again.
        QStringLiteral("click:git_log_commit_list=Second commit"),
        wait,
        error_line,
        compare_binary,
        wait,
        error_line,
    };

    const Probe_run run = run_probe(repository.path(), steps);
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 6) << run.errors.toStdString();

    const QStringList failed{QStringLiteral("No text differences are available for this file.")};
    // In the order of the steps: image.bin compared, a.txt selected, image.bin compared again, the
    // other commit selected, back without comparing, compared a third time. An empty list is what
    // "show" has to print while there is no error.
    const QList<QStringList> expected{failed, {}, failed, {}, {}, failed};
    for (qsizetype line = 0; line < run.lines.size(); ++line)
        EXPECT_EQ(texts_of(run.lines.at(line)), expected.at(line)) << "error line " << line;
}

// A commit whose one file has a Latin-1 name, which is not UTF-8: the file's diff tab opens on its change.
TEST(Viewer_walk_file_name, a_file_name_that_is_not_utf8_opens_its_diff)
{
    Git_repository_fixture repository;
    // Byte E9 would begin a longer sequence in UTF-8, and the dot after it does not continue one.
    // The dot also ends the escape, which would take in any hexadecimal digit that followed.
    const QByteArray name = "caf\xe9.txt";
    QByteArray stream;
    for (const QByteArray& content : {QByteArray("one\n"), QByteArray("one\ntwo\n")}) {
        const QByteArray message = content.count('\n') == 1 ? "First commit" : "Second commit";
        // The date is fixed and far back, so the steps clear the From field first; with its
        // default neither commit would be listed.
        stream += "commit refs/heads/main\ncommitter Fixture <fixture@example.invalid> 1700000000 +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
        // The name is joined as raw bytes. Decoding it as UTF-8 into a QString would replace the
        // byte that does not fit.
        stream +=
            "M 644 inline " + name + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    // The commits only: a checked-out file with that name would outlive the temporary directory's removal.
    repository.git({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);

    const Probe_run run =
        run_probe(repository.path(),
                  {QStringLiteral("wait"), QStringLiteral("type:git_log_from_field="), QStringLiteral("wait"),
                   QStringLiteral("click:git_log_commit_list=Second commit"), QStringLiteral("wait"),
                   QStringLiteral("dclick:git_log_file_path_text"), QStringLiteral("wait"),
                   QStringLiteral("settle:sorvane_git_viewer_stack"),
                   QStringLiteral("show:git_log_error_text"), QStringLiteral("show:git_log_diff_view")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 2) << run.errors.toStdString();
    EXPECT_EQ(texts_of(run.lines.at(0)), QStringList());
    EXPECT_EQ(texts_of(run.lines.at(1)).mid(0, 3),
              (QStringList{QStringLiteral("lines:"), QStringLiteral("1(+)"), QStringLiteral("0(-)")}));
}

}
