/*
 * Feeds literal diff texts to the loader and compares what it returns. Accepted diffs are checked
 * through their rows, turned into text by describe_rows, the final-newline flag of each side and
 * the two paths; refused ones through error code, line, column and message. The larger tests walk
 * a table and name the running case with SCOPED_TRACE, so a new input needs only a new entry. The
 * error code is compared first, because a refused diff is expected to leave rows and paths empty.
 */
#include "qvx_merge/unified_diff_reader.h"
#include "tests/qvx_merge/model_description.h"

#include <gtest/gtest.h>

namespace {

using qvx_merge::Unified_diff_load_error_code;
using qvx_merge::Unified_diff_load_result;
using qvx_merge::test::describe_rows;

Unified_diff_load_result load(const QString& diff)
{
    return qvx_merge::load_merge_model_from_unified_diff(diff);
}

struct Accepted_case {
    const char* name;
    QString diff;
    QStringList rows;
    // The flags are kept per side because a no-newline marker speaks only for the line just above
    // it. A side without lines, such as the old side of an added file, reads false.
    bool left_final_newline;
    bool right_final_newline;
};

// Within a block the nth deleted line is paired with the nth added line, whatever their order in
// the text: -p, +r, -q, +s gives p beside r and q beside s. When one side runs out, the other goes
// on against an empty side.
TEST(Unified_diff_reader, reads_hunks_into_rows)
{
    const Accepted_case cases[] = {
        {"added file",
         "diff --git a/f b/f\nnew file mode 100644\nindex 0000000..1111111\n--- /dev/null\n+++ b/f\n"
         "@@ -0,0 +1,2 @@\n+a\n+b\n",
         {"1:1 -* | 1:a*", "1:1 -* | 2:b*"},
         false,
         true},
        {"ranges without counts and two no-newline markers",
         "@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n",
         {"1:1 1:x* | 1:y*"},
         false,
         false},
        {"context around a change",
         "@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\n",
         {"0:-1 1:a | 1:a", "1:1 2:b* | 2:c*", "0:-1 3:d | 3:d"},
         true,
         true},
        {"longer deleted side continues alone",
         "@@ -1,2 +1 @@\n-p\n-q\n+r\n",
         {"1:1 1:p* | 1:r*", "1:1 2:q* | -*"},
         true,
         true},
        {"deleted and added lines interleaved form one block",
         "@@ -1,2 +1,2 @@\n-p\n+r\n-q\n+s\n",
         {"1:1 1:p* | 1:r*", "1:1 2:q* | 2:s*"},
         true,
         true},
        {"CRLF diff reads like the LF one",
         "--- a/f\r\n+++ b/f\r\n@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+c\r\n d\r\n",
         {"0:-1 1:a | 1:a", "1:1 2:b* | 2:c*", "0:-1 3:d | 3:d"},
         true,
         true},
        {"carriage return of CRLF content in an LF diff ends the line",
         "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\r\n\\ No newline at end of file\n",
         {"1:1 1:a* | 1:a*"},
         false,
         true},
        {"lone carriage return starts a new line",
         "@@ -1 +1 @@\n-x\n+x\ry\n",
         {"1:1 1:x* | 1:x*", "1:1 -* | 2:y*"},
         true,
         true},
        {"dashes inside an unfinished hunk are a deleted line",
         "--- a/f\n+++ b/f\n@@ -1,2 +1 @@\n--- x\n-y\n+z\n",
         {"1:1 1:-- x* | 1:z*", "1:1 2:y* | -*"},
         true,
         true},
        {"byte-order mark dropped at line 1 of each side only",
         QStringLiteral("@@ -1,2 +5,2 @@\n \uFEFFa\n-b\n+c\n"),
         {QStringLiteral("0:-1 1:a | 5:\uFEFFa"), "1:1 2:b* | 6:c*"},
         true,
         true},
        {"second hunk after a gap, and blank lines read as empty context",
         "@@ -1,2 +1,2 @@\n-a\n+b\n\n@@ -9 +9 @@\n-x\n+y\n",
         {"1:1 1:a* | 1:b*", "0:-1 2: | 2:", "2:2 9:x* | 9:y*"},
         true,
         true},
    };
    for (const Accepted_case& c : cases) {
        SCOPED_TRACE(c.name);
        const Unified_diff_load_result result = load(c.diff);
        // ASSERT leaves the whole test, so a refused case also stops the cases after it; the
        // message and line are printed to show why it was refused.
        ASSERT_EQ(result.error.code, Unified_diff_load_error_code::none)
            << qvx_merge::unified_diff_load_error_message(result.error).toStdString() << " at line "
            << result.error.line;
        EXPECT_EQ(describe_rows(result.model), c.rows);
        EXPECT_EQ(result.model.left_had_final_newline, c.left_final_newline);
        EXPECT_EQ(result.model.right_had_final_newline, c.right_final_newline);
    }
}

// Paths keep their a/ and b/ prefixes, and /dev/null comes back as it stands.
TEST(Unified_diff_reader, takes_paths_from_file_headers)
{
    struct Path_case {
        QString old_line;
        QString new_line;
        QString old_path;
        QString new_path;
    };
    // A tab ends an unquoted path while a space does not, which cuts off the date. In quoted paths
    // octal escapes are bytes that together form UTF-8, so \303\274 becomes one character. An
    // octal escape takes at most three digits: \1011 is \101, the letter A, followed by 1. An
    // unknown escape such as \x keeps just its letter, and a backslash right before the last quote
    // stays in the path while that quote still closes it.
    const Path_case cases[] = {
        {"--- /dev/null", "+++ b/f", "/dev/null", "b/f"},
        {"--- a/with space\t2024-01-01", "+++ b/with space\t2024-01-02", "a/with space", "b/with space"},
        {R"(--- "a/\303\274n\303\257.txt")", R"(+++ "b/q\"uo\\te\t\101\x")",
         QStringLiteral("a/\u00FCn\u00EF.txt"), "b/q\"uo\\te\tAx"},
        {R"(--- "a/\1011")", R"(+++ "b/end\")", "a/A1", "b/end\\"},
    };
    for (const Path_case& c : cases) {
        SCOPED_TRACE(c.old_line.toStdString());
        // The hunk is needed because a diff without one is refused, and then no path would be
        // returned.
        const Unified_diff_load_result result =
            load(c.old_line + "\n" + c.new_line + "\n@@ -1 +1 @@\n-a\n+b\n");
        ASSERT_EQ(result.error.code, Unified_diff_load_error_code::none);
        EXPECT_EQ(result.old_path, c.old_path);
        EXPECT_EQ(result.new_path, c.new_path);
    }
}

// A diff that must be refused, with the exact place and wording of the error.
struct Refused_case {
    const char* condition;
    QString diff;
    Unified_diff_load_error_code code;
    // Counted from 1 in the diff text; 0 when the error belongs to the text as a whole, as for a
    // NUL character or an input that ends too early.
    int line;
    // Either 1 or 0 here. A count mismatch found at the next hunk header has a line but column 0.
    int column;
    QString message;
};

TEST(Unified_diff_reader, refuses_with_code_line_column_and_message)
{
    using Code = Unified_diff_load_error_code;
    const QString count_mismatch = "Hunk body line count does not match the hunk header.";
    const Refused_case cases[] = {
        {"empty text", "", Code::empty, 0, 0, "Unified diff is empty."},
        {"white space only", " \n\t\r\n", Code::empty, 0, 0, "Unified diff is empty."},
        {"NUL character", QStringLiteral("@@ -1 +1 @@\n-a") + QChar(0) + "\n+b\n", Code::binary, 0, 0,
         "Binary diffs cannot be displayed."},
        {"binary patch", "diff --git a/f b/f\nindex 1..2 100644\nGIT binary patch\nliteral 3\n", Code::binary,
         3, 1, "Binary diffs cannot be displayed."},
        {"binary files differ", "diff --git a/f b/f\nBinary files a/f and b/f differ\n", Code::binary, 2, 1,
         "Binary diffs cannot be displayed."},
        {"second diff --git line", "diff --git a/f b/f\ndiff --git a/g b/g\n", Code::multi_file, 2, 1,
         "Only one file diff can be displayed."},
        {"diff --git line after a hunk", "@@ -1 +1 @@\n-a\n+b\ndiff --git a/g b/g\n", Code::multi_file, 4, 1,
         "Only one file diff can be displayed."},
        {"old-file header after both headers", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n--- a/g\n",
         Code::multi_file, 6, 1, "Only one file diff can be displayed."},
        {"old-file header after a hunk without headers", "@@ -1 +1 @@\n-a\n+b\n--- a/g\n", Code::multi_file,
         4, 1, "Only one file diff can be displayed."},
        {"hunk header while counts do not match", "@@ -1,2 +1,2 @@\n-a\n+b\n@@ -5 +5 @@\n-c\n+d\n",
         Code::invalid, 4, 0, count_mismatch},
        {"hunk starting inside the previous one", "@@ -5,2 +5,2 @@\n a\n b\n@@ -6 +6 @@\n c\n", Code::invalid,
         4, 1, "Unified diff is invalid."},
        {"hunk preceding the previous one", "@@ -5 +5 @@\n a\n@@ -1 +1 @@\n b\n", Code::invalid, 3, 1,
         "Unified diff is invalid."},
        {"malformed hunk header", "@@ -a +1 @@\n", Code::invalid, 1, 1,
         "Malformed unified diff hunk header."},
        {"hunk range beyond 32 bits", "@@ -2147483647,2 +1 @@\n", Code::invalid, 1, 1,
         "Malformed unified diff hunk header."},
        {"two old-file headers", "--- a/f\n--- a/g\n", Code::invalid, 2, 1,
         "Old-file header line without an intervening new-file header line."},
        {"new-file header alone", "index 1..2\n+++ b/f\n", Code::invalid, 2, 1,
         "New-file header line without a preceding old-file header line."},
        {"unknown line outside a hunk", "diff --git a/f b/f\nhello\n", Code::invalid, 2, 1,
         "Unexpected line outside a hunk."},
        {"blank line after a complete hunk", "@@ -1 +1 @@\n a\n\n", Code::invalid, 3, 1,
         "Blank context line exceeds the hunk header counts."},
        {"unknown hunk line prefix", "@@ -1 +1 @@\n*a\n", Code::invalid, 2, 1,
         "Unsupported hunk body prefix."},
        {"line numbers beyond 32 bits", "@@ -2147483647,1 +1 @@\n-a\rb\n+c\n", Code::invalid, 2, 1,
         "Unified diff is invalid."},
        {"input ends while counts do not match", "@@ -1,2 +1,2 @@\n a\n", Code::invalid, 0, 0,
         count_mismatch},
        {"no hunk at all", "diff --git a/f b/f\nindex 1..2 100644\n", Code::no_hunk, 0, 0,
         "Unified diff does not contain a hunk."},
    };
    for (const Refused_case& c : cases) {
        SCOPED_TRACE(c.condition);
        const Unified_diff_load_result result = load(c.diff);
        EXPECT_EQ(result.error.code, c.code);
        EXPECT_EQ(result.error.line, c.line);
        EXPECT_EQ(result.error.column, c.column);
        EXPECT_EQ(qvx_merge::unified_diff_load_error_message(result.error), c.message);
        // Nothing partial may remain, even where a complete hunk and both headers were read before
        // the error.
        EXPECT_TRUE(result.model.rows.empty());
        EXPECT_TRUE(result.old_path.isEmpty());
        EXPECT_TRUE(result.new_path.isEmpty());
    }
}

TEST(Unified_diff_reader, file_header_after_complete_hunk_ends_it)
{
    // The same "--- x" line is a deleted line inside an unfinished hunk, but a header once the hunk is full.
    const Unified_diff_load_result unfinished = load("@@ -1,2 +1 @@\n--- x\n-y\n+z\n");
    EXPECT_EQ(unfinished.error.code, Unified_diff_load_error_code::none);
    // Here -y and +z use up the counts of one old and one new line, so the sixth line cannot
    // belong to the hunk. With both file headers already read, it opens a second file.
    const Unified_diff_load_result complete = load("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-y\n+z\n--- x\n");
    EXPECT_EQ(complete.error.code, Unified_diff_load_error_code::multi_file);
    EXPECT_EQ(complete.error.line, 6);
}

TEST(Unified_diff_reader, error_names_and_default_messages)
{
    using Code = Unified_diff_load_error_code;
    // The value 7 matches no enumerator and must still get a name, that of invalid.
    const std::pair<Code, const char*> names[] = {
        {Code::none, "none"},       {Code::empty, "empty"},
        {Code::binary, "binary"},   {Code::multi_file, "multi-file"},
        {Code::no_hunk, "no-hunk"}, {Code::invalid, "invalid"},
        {Code(7), "invalid"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(qvx_merge::unified_diff_load_error_code_name(code), QLatin1String(name));
    // A default error has the code none and therefore no message.
    EXPECT_EQ(qvx_merge::unified_diff_load_error_message({}), QString());
    EXPECT_EQ(qvx_merge::unified_diff_load_error_message({Code::invalid, 3, 1, QString()}),
              QStringLiteral("Unified diff is invalid."));
    // A text carried by the error wins over the default text of its code.
    EXPECT_EQ(qvx_merge::unified_diff_load_error_message({Code::invalid, 3, 1, QStringLiteral("Own words.")}),
              QStringLiteral("Own words."));
}

}
