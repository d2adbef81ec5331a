/*
 * Checks how bookmark lines, counted from 1, are carried from an old text to a new one. The
 * relocation gets the old content through a reader callback and the new content in memory, leaves
 * the equal beginning and end aside, and may ask an alignment callback to pair the lines of the
 * changed middle. The old content's helper records every range that is read, so the tests can
 * check how the text is fetched as well as where the lines end up.
 */
#include "text/bookmark_relocation.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qvx::text::Bookmark_line_alignment;

// Serves the old content and checks that it is only ever read in whole, aligned windows.
struct Old_content {
    explicit Old_content(QByteArray bytes) : bytes(std::move(bytes)) {}

    qvx::text::Old_content_reader reader()
    {
        // The callback keeps a pointer to this object, so it must not outlive it. A window may be
        // shorter than 4096 bytes at the end of the content; the offsets are kept in ranges for a
        // test to check afterwards.
        return [this](qint64 offset, char* destination, qint64 length) {
            EXPECT_GE(offset, 0);
            EXPECT_LE(length, 4096);
            EXPECT_LE(offset + length, bytes.size());
            ranges.push_back({offset, length});
            std::copy_n(bytes.constData() + offset, length, destination);
        };
    }

    // Without an alignment an empty function is passed, and lines in the changed middle are then
    // placed by their distance from its start.
    QList<int> relocate(const QByteArray& new_content, const QList<int>& lines,
                        const Bookmark_line_alignment& alignment = {})
    {
        return qvx::text::relocate_text_document_bookmarks(bytes.size(), reader(), new_content, lines,
                                                           alignment);
    }

    QByteArray bytes;
    std::vector<std::pair<qint64, qint64>> ranges;
};

// Pairs equal lines greedily in order: enough to show that the relocation follows the pairs it is given.
Bookmark_line_alignment greedy_alignment(int* calls)
{
    return [calls](const QList<QString>& old_lines, const QList<QString>& new_lines, qint64 budget) {
        EXPECT_EQ(budget, 1000000);
        ++*calls;
        QList<std::pair<int, int>> pairs;
        int next_new = 0;
        for (int i = 0; i < old_lines.size(); ++i) {
            for (int j = next_new; j < new_lines.size(); ++j) {
                if (old_lines[i] == new_lines[j]) {
                    pairs.append({i, j});
                    // The search resumes behind the last match, so the pairs rise on both sides
                    // and no new line is used twice.
                    next_new = j + 1;
                    break;
                }
            }
        }
        return pairs;
    };
}

TEST(Bookmark_relocation, lines_follow_their_text)
{
    const struct {
        const char* name;
        QByteArray old_text;
        QByteArray new_text;
        QList<int> lines;
        QList<int> expected;
    } cases[] = {
        {"lines appended at the end", "a\nb\nc", "a\nb\nc\nd\ne\n", {1, 3}, {1, 3}},
        {"change below the last bookmark", "a\nb\nc\nd\n", "a\nb\nX\nd\n", {1, 2}, {1, 2}},
        {"two lines inserted above", "a\nb\nc\n", "x\ny\na\nb\nc\n", {2}, {4}},
        {"one line deleted above", "a\nb\nc\n", "b\nc\n", {3}, {2}},
        {"CR LF made LF everywhere", "a\r\nb\r\nc\r\n", "a\nb\nc\n", {1, 2, 3}, {1, 2, 3}},
        {"lone CR made LF", "a\rb\rc", "a\nb\nc", {2, 3}, {2, 3}},
        {"deleted line goes to the previous line", "a\nb\nc\n", "a\nc\n", {2}, {1}},
        {"deleted first line goes to the line below", "a\nb\n", "b\n", {1}, {1}},
        {"changed block keeps its offset, capped", "a\nx1\nx2\nx3\nz\n", "a\ny1\nz\n", {4}, {2}},
        {"emptied block: nearer neighbour, duplicates merged",
         "a\nx1\nx2\nx3\nz\n",
         "a\nz\n",
         {2, 3, 4},
         {1, 2}},
        {"trailing lines shift by the line difference", "a\nx\ny\nb\nc\n", "a\nq\nb\nc\n", {4, 5}, {3, 4}},
        {"beyond the last line is clamped", "a\nb\n", "x\nb\n", {1, 10}, {1, 3}},
        {"removed tail goes to the last remaining line", "a\nb\nc\nd", "a\nb", {3, 4}, {2}},
        {"everything replaced", "a\nb\nc", "x", {1, 2, 3}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Old_content old(c.old_text);
        EXPECT_EQ(old.relocate(c.new_text, c.lines), c.expected);
    }
}

TEST(Bookmark_relocation, empty_list_reads_nothing)
{
    Old_content old("a\nb\n");
    EXPECT_TRUE(old.relocate("b\n", {}).isEmpty());
    // With no bookmarks to move, not even the first window is fetched.
    EXPECT_TRUE(old.ranges.empty());
}

TEST(Bookmark_relocation, middle_lines_follow_the_alignment_pairs)
{
    Old_content old("h\n1\n2\n3\nt\n");
    const QByteArray changed("h\n0\n1\n2\n3\n4\nt\n");
    int calls = 0;
    EXPECT_EQ(old.relocate(changed, {3}, greedy_alignment(&calls)), QList<int>{4});
    EXPECT_EQ(calls, 1);
    // Without pairs the line keeps its distance from the middle's start.
    EXPECT_EQ(old.relocate(changed, {3}), QList<int>{3});
}

// An alignment over a huge middle would be costly, so such a middle is placed by offset alone. The
// counter tells whether the callback was asked.
TEST(Bookmark_relocation, oversized_middles_never_reach_the_alignment)
{
    QByteArray many_lines = "h\n";
    for (int i = 0; i < 65537; ++i)
        many_lines += "x\n";
    many_lines += "t\n";
    const QByteArray long_line = "h\n" + QByteArray(4194305, 'x') + "\nt\n";
    QByteArray within = "h\n";
    for (int i = 0; i < 1000; ++i)
        within += "x\n";
    within += "t\n";
    const struct {
        const char* name;
        QByteArray old_text;
        int expected_calls;
    } cases[] = {
        {"65537 old middle lines", many_lines, 0},
        {"4194305 old middle bytes", long_line, 0},
        {"within every limit", within, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Old_content old(c.old_text);
        int calls = 0;
        const QList<int> moved = old.relocate("h\ny\nt\n", {2}, greedy_alignment(&calls));
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(moved, QList<int>{2});
    }
}

TEST(Bookmark_relocation, changes_at_the_window_edges)
{
    // 512 lines of eight bytes: line 513 starts exactly at the second window.
    QByteArray base;
    // Taking the last seven digits keeps the leading zeros, so each line has seven digits and a
    // newline. 512 lines of 8 bytes end exactly at 4096, which the assertion below confirms.
    for (int i = 0; i < 600; ++i)
        base += QByteArray::number(10000000 + i).right(7) + '\n';
    ASSERT_EQ(base.indexOf(QByteArray::number(10000000 + 512).right(7)), 4096);

    QByteArray inserted_at_edge = base;
    inserted_at_edge.insert(4096, "new\n");
    QByteArray changed_before_edge = base;
    changed_before_edge[4094] = '#';
    QByteArray changed_at_edge = base;
    changed_at_edge[4096] = '#';

    // A CR LF pair split across two windows against a plain LF.
    const QByteArray split_crlf = QByteArray(4095, 'x') + "\r\nb\r\nc\r\n";
    const QByteArray split_lf = QByteArray(4095, 'x') + "\nb\nc\nd\n";

    const struct {
        const char* name;
        QByteArray old_text;
        QByteArray new_text;
        QList<int> lines;
        QList<int> expected;
    } cases[] = {
        {"line inserted at 4096", base, inserted_at_edge, {512, 513, 600}, {512, 514, 601}},
        {"byte changed at 4094", base, changed_before_edge, {511, 512, 513}, {511, 512, 513}},
        {"byte changed at 4096", base, changed_at_edge, {512, 513, 514}, {512, 513, 514}},
        {"CR LF split by the window edge", split_crlf, split_lf, {2, 3}, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Old_content old(c.old_text);
        EXPECT_EQ(old.relocate(c.new_text, c.lines), c.expected);
        // Every read has to start on a window boundary, including reads made while comparing from
        // the end of the content, whose length here is not a multiple of 4096.
        for (const auto& [offset, length] : old.ranges)
            EXPECT_EQ(offset % 4096, 0);
    }
}

}
