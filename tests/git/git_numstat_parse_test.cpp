#include "git/git_numstat.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const QString prefix = QStringLiteral("git_commit_numstat");

// The literal with its embedded NUL bytes, without the terminating one.
template <std::size_t size> QByteArray bytes(const char (&text)[size])
{
    return QByteArray(text, size - 1);
}

TEST(Git_numstat_parse, accepts_ordinary_binary_and_rename_records)
{
    const QByteArray output = bytes("3\t1\ta.txt\0-\t-\timg.png\0"
                                    "1\t1\t\0old\0new\0"
                                    "0\t0\tpath\twith\ttabs\0"
                                    "2\t0\tquote\"d \xc3\xa9\nline\0"
                                    "5\t5\tarrow => not a rename\0");
    const Git_numstat_result result = parse_git_numstat_z(output, prefix, 100);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.entries.size(), 6);
    const auto& e = result.entries;
    EXPECT_EQ(e[0].path, "a.txt");
    EXPECT_TRUE(e[0].old_path.isEmpty());
    EXPECT_EQ(e[0].added, 3u);
    EXPECT_EQ(e[0].removed, 1u);
    EXPECT_FALSE(e[0].binary);
    EXPECT_TRUE(e[1].binary);
    EXPECT_EQ(e[1].added, 0u);
    EXPECT_EQ(e[2].old_path, "old");
    EXPECT_EQ(e[2].path, "new");
    EXPECT_EQ(e[3].path, "path\twith\ttabs");
    EXPECT_EQ(e[4].path, "quote\"d \xc3\xa9\nline");
    EXPECT_EQ(e[5].path, "arrow => not a rename");
}

TEST(Git_numstat_parse, empty_output_and_empty_records)
{
    const Git_numstat_result empty = parse_git_numstat_z(QByteArray(), prefix, 0);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.entries.isEmpty());

    const Git_numstat_result skipped = parse_git_numstat_z(bytes("\0\0"
                                                                 "1\t2\ta\0\0"),
                                                           prefix, 1);
    ASSERT_TRUE(skipped.ok);
    EXPECT_EQ(skipped.entries.size(), 1);
}

TEST(Git_numstat_parse, counts_at_the_edge_of_64_bits)
{
    const Git_numstat_result largest = parse_git_numstat_z(bytes("18446744073709551615\t0\ta\0"), prefix, 10);
    ASSERT_TRUE(largest.ok);
    EXPECT_EQ(largest.entries[0].added, 18446744073709551615ULL);

    const Git_numstat_result over = parse_git_numstat_z(bytes("18446744073709551616\t0\ta\0"), prefix, 10);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, QStringLiteral("Git returned invalid numstat counts."));
}

TEST(Git_numstat_parse, refuses_malformed_output_with_the_documented_texts)
{
    const QString truncated = QStringLiteral("Git returned truncated numstat output.");
    const QString malformed = QStringLiteral("Git returned malformed numstat output.");
    const QString counts = QStringLiteral("Git returned invalid numstat counts.");
    const QString rename_cut = QStringLiteral("Git returned a truncated rename numstat record.");
    const QString rename_bad = QStringLiteral("Git returned an invalid rename numstat record.");
    struct Case {
        const char* name;
        QByteArray output;
        int limit;
        QString error;
        const char* suffix;
    };
    const Case cases[] = {
        {"no final NUL", "3\t1\ta.txt", 10, truncated, "_malformed"},
        {"negative limit", QByteArray(), -1, truncated, "_malformed"},
        {"one tab", bytes("3\ta.txt\0"), 10, malformed, "_malformed"},
        {"no tab", bytes("garbage\0"), 10, malformed, "_malformed"},
        {"binary added only", bytes("-\t5\ta\0"), 10, counts, "_malformed"},
        {"empty count", bytes("\t5\ta\0"), 10, counts, "_malformed"},
        {"signed count", bytes("+1\t5\ta\0"), 10, counts, "_malformed"},
        {"space in count", bytes(" 1\t5\ta\0"), 10, counts, "_malformed"},
        {"hex count", bytes("0x1\t5\ta\0"), 10, counts, "_malformed"},
        {"rename cut after first NUL", bytes("1\t1\t\0"), 10, rename_cut, "_malformed"},
        {"rename cut after old path", bytes("1\t1\t\0old\0"), 10, rename_bad, "_malformed"},
        {"rename with empty new path", bytes("1\t1\t\0old\0\0"), 10, rename_bad, "_malformed"},
        {"rename with empty old path", bytes("1\t1\t\0\0new\0"), 10, rename_bad, "_malformed"},
        {"over the limit",
         bytes("1\t1\ta\0"
               "1\t1\tb\0"),
         1, QStringLiteral("Git numstat output exceeded the entry limit."), "_too_many_entries"},
    };
    for (const Case& c : cases) {
        const Git_numstat_result result = parse_git_numstat_z(c.output, prefix, c.limit);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_FALSE(result.cancelled) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.error_code, prefix + QLatin1String(c.suffix)) << c.name;
    }
}

TEST(Git_numstat_parse, accepts_exactly_the_entry_limit)
{
    QByteArray output;
    for (int i = 0; i < 100001; ++i)
        output += "1\t2\tf" + QByteArray::number(i) + '\0';
    const Git_numstat_result over = parse_git_numstat_z(output, prefix, 100000);
    EXPECT_EQ(over.error_code, prefix + QStringLiteral("_too_many_entries"));
    output.chop(output.size() - output.lastIndexOf("1\t2\tf100000"));
    const Git_numstat_result exact = parse_git_numstat_z(output, prefix, 100000);
    ASSERT_TRUE(exact.ok);
    EXPECT_EQ(exact.entries.size(), 100000);
}

QByteArray canonical_encoding(const QList<Git_numstat_entry>& entries)
{
    QByteArray output;
    for (const Git_numstat_entry& entry : entries) {
        output += entry.binary
                      ? QByteArray("-\t-\t")
                      : QByteArray::number(entry.added) + '\t' + QByteArray::number(entry.removed) + '\t';
        if (entry.old_path.isEmpty())
            output += entry.path + '\0';
        else
            output += '\0' + entry.old_path + '\0' + entry.path + '\0';
    }
    return output;
}

bool same_entries(const QList<Git_numstat_entry>& a, const QList<Git_numstat_entry>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].old_path != b[i].old_path || a[i].path != b[i].path || a[i].added != b[i].added ||
            a[i].removed != b[i].removed || a[i].binary != b[i].binary)
            return false;
    }
    return true;
}

// Random bytes drawn mostly from the format's own alphabet: every input is either refused with a prefixed
// code or parsed into entries whose canonical encoding parses back to the same entries.
TEST(Git_numstat_parse, random_inputs_are_parsed_or_refused)
{
    const char alphabet[] = {'0', '1', '9', '-', '\t', '\0', 'a', '\n', '"', ' ', '>', '\xff'};
    QRandomGenerator random(20261216);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray input;
        const int size = random.bounded(40);
        for (int i = 0; i < size; ++i)
            input += alphabet[random.bounded(int(sizeof(alphabet)))];
        if (random.bounded(2) == 0)
            input += '\0';
        const int limit = 1 + random.bounded(5);
        const Git_numstat_result result = parse_git_numstat_z(input, prefix, limit);
        if (!result.ok) {
            EXPECT_FALSE(result.error.isEmpty());
            EXPECT_TRUE(result.error_code.startsWith(prefix));
            EXPECT_TRUE(result.entries.isEmpty() || result.entries.size() <= limit);
            continue;
        }
        ++accepted;
        EXPECT_LE(result.entries.size(), limit);
        for (const Git_numstat_entry& entry : result.entries) {
            EXPECT_FALSE(entry.path.isEmpty());
            EXPECT_FALSE(entry.path.contains('\0'));
            EXPECT_FALSE(entry.old_path.contains('\0'));
        }
        const Git_numstat_result again =
            parse_git_numstat_z(canonical_encoding(result.entries), prefix, limit);
        ASSERT_TRUE(again.ok) << input.toHex().toStdString();
        EXPECT_TRUE(same_entries(result.entries, again.entries)) << input.toHex().toStdString();
    }
    EXPECT_GT(accepted, 100);
}

}
}
