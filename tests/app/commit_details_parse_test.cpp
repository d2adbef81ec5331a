/*
 * Checks how git's NUL-separated file lists become rows for display. Combined raw and numstat
 * output is first split into two parts; the name-status part goes to parse_name_status, together
 * with line counts that numstat_by_path has keyed by path. The tests feed hand-made records to
 * each step and look at rows, labels, limits and error codes. Output that is cut off must come
 * through the split still cut off, so that the parser can refuse it.
 */
#include "app/commit_details_loading.h"

#include <gtest/gtest.h>

namespace {

using namespace sorvane::git_log;

QByteArray records(std::initializer_list<const char*> fields)
{
    QByteArray out;
    for (const char* field : fields) {
        out += field;
        // The last field gets its NUL too, and an empty field is a lone NUL. Fields end at their
        // first NUL, so inputs that are cut short are built with an explicit length instead.
        out += '\0';
    }
    return out;
}

TEST(Name_status_parse, a_rename_row_follows_the_view_s_directory)
{
    const QByteArray output = records({"R100", "src/a.txt", "docs/a.txt"});
    // The row keeps the new path throughout, while comparison_path is the side of the rename that
    // lies in the directory. With "src" only the old path does, so src/a.txt is expected; with
    // "lib" neither does and the row is dropped.
    const struct {
        const char* relative;
        QString comparison_path; // empty: no row
    } cases[] = {{"", "docs/a.txt"}, {"src", "src/a.txt"}, {"docs", "docs/a.txt"}, {"lib", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const auto rows = parse_name_status(output, {}, c.relative);
        ASSERT_TRUE(rows.ok);
        if (c.comparison_path.isEmpty()) {
            EXPECT_TRUE(rows.value.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.value.size(), 1);
        EXPECT_EQ(rows.value.first().toMap(), QVariantMap({{"path", "docs/a.txt"},
                                                           {"old_path", "src/a.txt"},
                                                           {"status", "R100"},
                                                           {"status_label", "Renamed"},
                                                           {"comparison_path", c.comparison_path},
                                                           {"lines_added", "-"},
                                                           {"lines_removed", "-"}}));
    }
}

TEST(Name_status_parse, status_labels_and_counts)
{
    sorvane::Git_numstat_result numstat;
    numstat.ok = true;
    // Each entry gives the old path, the path, lines added, lines removed and whether the file is
    // binary. b.bin has zero counts but is binary, so its row must show "-/-" and not "0/0".
    numstat.entries = {
        {"", "m.txt", 3, 1, false}, {"", "b.bin", 0, 0, true}, {"old.txt", "new.txt", 2, 2, false}};
    const auto counts = numstat_by_path(numstat);
    ASSERT_TRUE(counts.ok);
    EXPECT_EQ(counts.value.value("old.txt"), counts.value.value("new.txt"))
        << "a rename counts under both paths";

    // The copy takes three fields and the other statuses two, so a wrong step after C75 would
    // shift the records behind it. Paths without counts show dashes, and the unknown status X
    // becomes its own label.
    const QByteArray output = records(
        {"M", "m.txt", "A", "b.bin", "D", "d.txt", "T", "t", "C75", "m.txt", "c.txt", "U", "u", "X", "x"});
    const auto rows = parse_name_status(output, counts.value, {});
    ASSERT_TRUE(rows.ok);
    QStringList seen;
    for (const QVariant& row : rows.value) {
        const QVariantMap map = row.toMap();
        seen.append(map.value("path").toString() + " " + map.value("status_label").toString() + " " +
                    map.value("lines_added").toString() + "/" + map.value("lines_removed").toString());
    }
    EXPECT_EQ(seen, QStringList({"m.txt Modified 3/1", "b.bin Added -/-", "d.txt Deleted -/-",
                                 "t Type changed -/-", "c.txt Copied -/-", "u Conflicted -/-", "x X -/-"}));

    // A numstat run that failed must pass on its own error code rather than yield an empty set of
    // counts.
    sorvane::Git_numstat_result failed;
    failed.error = "Git commit numstat timed out.";
    failed.error_code = "git_commit_numstat_timeout";
    const auto refused = numstat_by_path(failed);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error_code, "git_commit_numstat_timeout");
}

TEST(Name_status_parse, malformed_records_are_refused)
{
    const QString malformed = "git_commit_file_list_malformed";
    // The length 6 covers R100, the NUL and one letter, so the rename has an old path without a
    // terminator and no new path. The empty path has both of its NULs and is refused for its
    // content alone.
    const struct {
        const char* name;
        QByteArray output;
        QString error;
    } cases[] = {
        {"a status with nothing after it", QByteArray("M"), "Git returned a truncated file record."},
        {"a rename with one path", QByteArray("R100\0a", 6), "Git returned a truncated rename record."},
        {"an empty path", records({"M", ""}), "Git returned an empty file path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = parse_name_status(c.output, {}, {});
        EXPECT_FALSE(rows.ok);
        EXPECT_EQ(rows.error, c.error);
        EXPECT_EQ(rows.error_code, malformed);
    }
}

// git's "diff --raw --numstat -z" output: raw records first, each handed on as its name-status record,
// then the numstat records as they came.
TEST(Raw_and_numstat_split, raw_records_become_name_status_records)
{
    // A rename leaves the path in its count field empty and puts the old and new path in two
    // fields of their own, so these five fields are three entries.
    const QByteArray numstat = records({"0\t1\tb.dat", "-\t-\tbin.bin", "1\t0\t", "x.txt", "y.txt"});
    // The status is the last word of a raw header: ":100644 000000 ba077a4 0000000 D" becomes "D".
    // The path ":x" shows that a leading colon marks a header only where a header is due.
    const struct {
        const char* name;
        QByteArray output;
        QByteArray name_status;
        QByteArray numstat;
    } cases[] = {
        {"no change", QByteArray(), QByteArray(), QByteArray()},
        {"a deletion, a binary change and a rename",
         records({":100644 000000 ba077a4 0000000 D", "b.dat", ":100644 100644 bdc955b 8835708 M", "bin.bin",
                  ":100644 100644 d68dd40 9405325 R080", "x.txt", "y.txt"}) +
             numstat,
         records({"D", "b.dat", "M", "bin.bin", "R080", "x.txt", "y.txt"}), numstat},
        {"a path that starts with a colon", records({":000000 100644 0000000 3e75765 A", ":x"}),
         records({"A", ":x"}), QByteArray()},
        {"a copy with one path and nothing after", QByteArray(":100644 100644 a b C075\0one", 27),
         QByteArray("C075\0one", 8), QByteArray()},
        {"a header cut off", QByteArray(":100644 100644 a b M"), QByteArray("M"), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Raw_and_numstat parts = split_raw_and_numstat(c.output);
        EXPECT_EQ(parts.name_status, c.name_status);
        EXPECT_EQ(parts.numstat, c.numstat);
    }
    // Cut-off records are refused by the name-status parser as before.
    EXPECT_EQ(parse_name_status(split_raw_and_numstat(cases[3].output).name_status, {}, {}).error,
              "Git returned a truncated rename record.");
    // The cases are picked by position, so a row added further up in the table would change which
    // input is checked here.
    EXPECT_EQ(parse_name_status(split_raw_and_numstat(cases[4].output).name_status, {}, {}).error,
              "Git returned a truncated file record.");
}

TEST(Name_status_parse, at_most_100000_records_are_read)
{
    QByteArray output;
    for (int i = 0; i < 100000; ++i)
        output += QByteArray("M\0f", 3) + QByteArray::number(i) + '\0';
    const auto limit = parse_name_status(output, {}, {});
    ASSERT_TRUE(limit.ok);
    EXPECT_EQ(limit.value.size(), 100000);

    // No row lies under "elsewhere", yet record 100001 is still refused: the limit counts the
    // records read, not the rows kept.
    const auto over = parse_name_status(output + records({"M", "one-more"}), {}, "elsewhere");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "Git commit file list exceeded the entry limit.");
    EXPECT_EQ(over.error_code, "git_commit_file_list_too_many_entries");
}

}
