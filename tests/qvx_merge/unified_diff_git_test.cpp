/*
 * Compares the unified diff reader with diffs made by the installed git. For each pair of files
 * the round trip test writes them to a temporary directory, asks git for a diff and for its line
 * counts, loads the diff and checks the texts, final newlines, paths and counts. The expected
 * texts come from the written bytes and the counts from git, so the reader is not measured against
 * its own output. Two further tests use a real repository to check that a diff of two files and
 * binary diffs are refused at the right line.
 */
#include "qvx_merge/diff_rows.h"
#include "qvx_merge/unified_diff_reader.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Diffs written by the real git, read back and checked against what git itself counts.
namespace {

using qvx_merge::Unified_diff_load_error_code;
using qvx_merge::Unified_diff_load_result;

QByteArray run_diff_no_index(const QString& directory, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // User and system settings are shut out, since options such as diff prefixes or path quoting
    // would change the output that the tests compare.
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("diff"), QStringLiteral("--no-index")} + arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    // Exit status 1 only says that the files differ.
    EXPECT_LE(process.exitCode(), 1) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// No content means that the file does not exist and git is given /dev/null; an empty byte array is
// a file that exists with no bytes.
struct Side {
    QString name;
    std::optional<QByteArray> content;
};

struct Round_trip_case {
    const char* title;
    Side old_side;
    Side new_side;
};

QString argument_for(const QString& directory, const Side& side)
{
    if (!side.content)
        return QStringLiteral("/dev/null");
    QFile file(QDir(directory).filePath(side.name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*side.content);
    // The bare name is enough because git runs in this directory. The file is closed when it goes
    // out of scope here, so git sees all of its bytes.
    return side.name;
}

// The text the view shows for a file: its lines joined by line feeds, the terminator kept apart.
QString expected_source_text(const Side& side)
{
    if (!side.content)
        return QString();
    // A final terminator leaves an empty last item: a, b and a closing newline split into a, b and
    // an empty line, which is then removed.
    QList<QString> lines = qvx_merge::split_source_lines(QString::fromUtf8(*side.content));
    if (side.content->endsWith('\n') || side.content->endsWith('\r'))
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

bool expected_final_newline(const Side& side)
{
    return side.content && (side.content->endsWith('\n') || side.content->endsWith('\r'));
}

std::pair<int, int> changed_line_counts(const MergeModel& model)
{
    int added = 0;
    int deleted = 0;
    // Rows outside a change block have an id below 1. A row with both cells present counts once as
    // added and once as deleted, which is how git counts a replaced line.
    for (const MergeRow& row : model.rows) {
        if (row.block_id < 1)
            continue;
        added += row.right.present;
        deleted += row.left.present;
    }
    return {added, deleted};
}

TEST(Unified_diff_from_git, round_trip_matches_files_and_numstat)
{
    // Git writes such a name in the header as a quoted string with octal escapes by default, which
    // the reader must decode.
    const QByteArray non_ascii_name = "\xc3\xbcn\xc3\xaf.txt";
    // In the case with header-like lines the added ++ y stands in the diff as +++ y, and the
    // reader must not take it for a file header.
    const Round_trip_case cases[] = {
        {"both empty", {"old", QByteArray()}, {"new", QByteArray()}},
        {"old empty", {"old", QByteArray()}, {"new", QByteArray("a\nb\n")}},
        {"new empty", {"old", QByteArray("x\n")}, {"new", QByteArray()}},
        {"no final LF on the new side", {"old", QByteArray("a\nb\n")}, {"new", QByteArray("a\nb")}},
        {"no final LF on either side", {"old", QByteArray("a\nb")}, {"new", QByteArray("a\nc")}},
        {"new file", {"old", std::nullopt}, {"new", QByteArray("n1\nn2\n")}},
        {"deleted file", {"old", QByteArray("d1\nd2")}, {"new", std::nullopt}},
        {"tabs", {"old", QByteArray("\tone\n\t\ttwo\n")}, {"new", QByteArray("\tone\n\t\tthree\n")}},
        {"lines reading like headers",
         {"old", QByteArray("-- x\n--- x\nkeep\n+++ y\n")},
         {"new", QByteArray("--- x\n-- x\nkeep\n++ y\n--- z")}},
        {"non-ASCII text",
         {"old", QByteArray("gr\xc3\xbc\xc3\x9f"
                            "e\n\xc3\xb1\n")},
         {"new", QByteArray("gr\xc3\xbc\xc3\x9f"
                            "e\n\xc3\xb1"
                            "and\xc3\xba\n\xe6\x97\xa5\xe6\x9c\xac\n")}},
        {"octal-quoted path",
         {QString::fromUtf8(non_ascii_name), QByteArray("a\n")},
         {"other", QByteArray("b\n")}},
        {"CRLF content", {"old", QByteArray("a\r\nb\r\nc\r\n")}, {"new", QByteArray("a\r\nB\r\nc\r\nd")}},
        {"CRLF against LF", {"old", QByteArray("a\r\nb\r\n")}, {"new", QByteArray("a\nb\n")}},
    };
    for (const Round_trip_case& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir directory;
        const QString old_argument = argument_for(directory.path(), c.old_side);
        const QString new_argument = argument_for(directory.path(), c.new_side);
        // The huge context puts the whole file into the diff, so the full texts can be rebuilt
        // from it. The -- keeps file names from being read as options.
        const QByteArray diff =
            run_diff_no_index(directory.path(), {QStringLiteral("--unified=1000000"), QStringLiteral("--"),
                                                 old_argument, new_argument});
        const QByteArray numstat =
            run_diff_no_index(directory.path(), {QStringLiteral("--numstat"), QStringLiteral("--"),
                                                 old_argument, new_argument});
        const Unified_diff_load_result result =
            qvx_merge::load_merge_model_from_unified_diff(QString::fromUtf8(diff));

        // Files with equal content, here the two empty ones, make git print nothing, and the
        // reader reports that with its own error code.
        if (diff.isEmpty()) {
            EXPECT_EQ(result.error.code, Unified_diff_load_error_code::empty);
            EXPECT_TRUE(numstat.isEmpty());
            continue;
        }
        ASSERT_EQ(result.error.code, Unified_diff_load_error_code::none)
            << qvx_merge::unified_diff_load_error_message(result.error).toStdString() << " at line "
            << result.error.line << " of\n"
            << diff.toStdString();
        EXPECT_EQ(qvx_merge::source_text_from_merge_model(result.model, MergeSide::left),
                  expected_source_text(c.old_side));
        EXPECT_EQ(qvx_merge::source_text_from_merge_model(result.model, MergeSide::right),
                  expected_source_text(c.new_side));
        EXPECT_EQ(result.model.left_had_final_newline, expected_final_newline(c.old_side));
        EXPECT_EQ(result.model.right_had_final_newline, expected_final_newline(c.new_side));
        EXPECT_EQ(result.old_path, c.old_side.content ? "a/" + c.old_side.name : QStringLiteral("/dev/null"));
        EXPECT_EQ(result.new_path, c.new_side.content ? "b/" + c.new_side.name : QStringLiteral("/dev/null"));

        // The output is added, deleted and name, separated by tabs; changing b to c in the second
        // line gives 1 and 1.
        const QList<QByteArray> fields = numstat.split('\t');
        ASSERT_GE(fields.size(), 3) << numstat.toStdString();
        const auto [added, deleted] = changed_line_counts(result.model);
        EXPECT_EQ(added, fields[0].toInt());
        EXPECT_EQ(deleted, fields[1].toInt());
    }
}

int line_number_of(const QByteArray& text, const QByteArray& line_start, int occurrence)
{
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The && lowers the count for matching lines only, so with 2 the first match brings it to
        // 1 and the second to 0. The result counts from 1, and -1 means not found.
        if (lines[i].startsWith(line_start) && --occurrence == 0)
            return i + 1;
    }
    return -1;
}

TEST(Unified_diff_from_git, two_file_diff_is_refused_at_second_header)
{
    sorvane::test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("f"), "one\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("g"), "two\n"));
    repository.commit_all(QStringLiteral("start"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("f"), "one changed\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("g"), "two changed\n"));
    const QByteArray diff = repository.git({QStringLiteral("diff"), QStringLiteral("--unified=1000000")});

    const Unified_diff_load_result result =
        qvx_merge::load_merge_model_from_unified_diff(QString::fromUtf8(diff));
    EXPECT_EQ(result.error.code, Unified_diff_load_error_code::multi_file);
    EXPECT_EQ(result.error.line, line_number_of(diff, "diff --git ", 2));
    EXPECT_EQ(result.error.column, 1);
}

TEST(Unified_diff_from_git, binary_diff_is_refused)
{
    sorvane::test::Git_repository_fixture repository;
    // The length is given because the zero byte would end the literal early; that byte also makes
    // git treat the file as binary.
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("blob"), QByteArray("a\0b", 3)));
    repository.commit_all(QStringLiteral("start"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("blob"), QByteArray("a\0c", 3)));

    // Plain git diff only says that the files differ, while --binary writes a patch; the reader
    // has to stop at the marker line of either form.
    const std::pair<QStringList, QByteArray> forms[] = {
        {{QStringLiteral("diff")}, "Binary files "},
        {{QStringLiteral("diff"), QStringLiteral("--binary")}, "GIT binary patch"},
    };
    for (const auto& [arguments, marker] : forms) {
        SCOPED_TRACE(marker.toStdString());
        const QByteArray diff = repository.git(arguments);
        const Unified_diff_load_result result =
            qvx_merge::load_merge_model_from_unified_diff(QString::fromUtf8(diff));
        EXPECT_EQ(result.error.code, Unified_diff_load_error_code::binary);
        EXPECT_EQ(result.error.line, line_number_of(diff, marker, 1));
    }
}

}
