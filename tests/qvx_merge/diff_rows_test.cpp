/*
 * Pins down how two texts are aligned into rows and how those rows travel between their two forms.
 * raw_text_diff_rows() yields DiffRow lists; together with the texts these form a DiffWidgetInput,
 * which merge_model_from_input() turns into a MergeModel and diff_widget_input_from_model() turns
 * back. Hand-written tables fix the exact rows for small texts, large random texts are held only
 * to general rules and a time bound, and random models must survive the round trip unchanged.
 * Source lines count from 1, and -1 stands for a missing line or, as a block id, for an equal row.
 */
#include "qvx_merge/diff_rows.h"
#include "tests/qvx_merge/model_description.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <random>

namespace {

using qvx_merge::DiffRow;
using qvx_merge::DiffWidgetInput;
using Kind = qvx_merge::DiffSideKind;

}

namespace qvx_merge {
// Has to live in the namespace of DiffRow, since GoogleTest finds it by argument-dependent lookup;
// without it a failed comparison would print rows as raw bytes.
void PrintTo(const DiffRow& row, std::ostream* out)
{
    *out << "{" << row.block_id << ", " << row.left_source_line << ", " << row.right_source_line << ", "
         << row.left_line_number << ", " << row.right_line_number << ", " << int(row.left_kind) << ", "
         << int(row.right_kind) << "}";
}
}

namespace {

// Raw texts have no numbering of their own, so the displayed line numbers are the same as the
// source lines.
DiffRow equal_row(int left, int right)
{
    return DiffRow{-1, left, right, left, right, Kind::equal, Kind::equal};
}

// A negative line means that side has none, and the kinds follow from that: change_row(1, 3, -1)
// is deleted on the left and absent on the right, change_row(1, 2, 2) is changed on both.
DiffRow change_row(int block, int left, int right)
{
    const Kind left_kind = left < 0 ? Kind::absent : (right < 0 ? Kind::deleted : Kind::changed);
    const Kind right_kind = right < 0 ? Kind::absent : (left < 0 ? Kind::added : Kind::changed);
    return DiffRow{block, left, right, left, right, left_kind, right_kind};
}

// What every row list handed to the panes must satisfy, whatever the budget did to it.
::testing::AssertionResult is_well_formed(const std::vector<DiffRow>& rows, int left_lines, int right_lines)
{
    // The line expected next on each side. The increments below sit behind the test for -1, so a
    // padding cell does not use up a number, while a skipped, repeated or swapped line fails at
    // the row where it occurs.
    int next_left = 1;
    int next_right = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffRow& row = rows[i];
        if (row.left_source_line != -1 && row.left_source_line != next_left++)
            return ::testing::AssertionFailure() << "row " << i << " skips a left line";
        if (row.right_source_line != -1 && row.right_source_line != next_right++)
            return ::testing::AssertionFailure() << "row " << i << " skips a right line";
        if ((row.left_kind == Kind::absent) != (row.left_source_line == -1) ||
            (row.right_kind == Kind::absent) != (row.right_source_line == -1))
            return ::testing::AssertionFailure() << "row " << i << " has a kind that contradicts its lines";
        // One equal side is enough to demand that the other is equal too and that the row has no
        // block; a row with no equal side needs a block id of 1 or more.
        const bool equal = row.left_kind == Kind::equal || row.right_kind == Kind::equal;
        if (equal && (row.block_id != -1 || row.left_kind != row.right_kind))
            return ::testing::AssertionFailure() << "equal row " << i << " is malformed";
        if (!equal && row.block_id < 1)
            return ::testing::AssertionFailure() << "change row " << i << " has no block";
    }
    // Both counters end one past the last line seen. This catches lines missing at the end, which
    // the loop cannot notice.
    if (next_left - 1 != left_lines || next_right - 1 != right_lines)
        return ::testing::AssertionFailure() << "rows show " << next_left - 1 << " and " << next_right - 1
                                             << " lines instead of " << left_lines << " and " << right_lines;
    return ::testing::AssertionSuccess();
}

TEST(Raw_text_diff_rows, examples)
{
    struct Example {
        const char* name;
        QString left;
        bool left_final_newline;
        QString right;
        bool right_final_newline;
        std::vector<DiffRow> rows;
    };
    // The flag adds a line end after the text, so "a\n" with the flag is two lines, the second
    // empty, and an empty text is no line without it and one line with it. A last line whose only
    // difference is the final newline is a change. It gets a block of its own even right after
    // another change: p/r is block 1 and q/q block 2. Unequal runs pair from the top: a, b, c
    // against x, y gives 1-1, 2-2 and 3 alone.
    const Example examples[] = {
        {"two empty texts", "", false, "", false, {}},
        {"empty text with final newline is one empty line", "", true, "", false, {change_row(1, 1, -1)}},
        {"identical texts", "a\nb", true, "a\nb", true, {equal_row(1, 1), equal_row(2, 2)}},
        {"one changed line",
         "a\nb\nc",
         true,
         "a\nx\nc",
         true,
         {equal_row(1, 1), change_row(1, 2, 2), equal_row(3, 3)}},
        {"final newline only on the right",
         "a\nb",
         false,
         "a\nb",
         true,
         {equal_row(1, 1), change_row(1, 2, 2)}},
        {"right side empty", "a\nb", true, "", false, {change_row(1, 1, -1), change_row(1, 2, -1)}},
        {"runs pair positionally, the longer side continuing",
         "a\nb\nc\nz",
         true,
         "x\ny\nz",
         true,
         {change_row(1, 1, 1), change_row(1, 2, 2), change_row(1, 3, -1), equal_row(4, 3)}},
        {"final newline change after an earlier block",
         "p\nq",
         true,
         "r\nq",
         false,
         {change_row(1, 1, 1), change_row(2, 2, 2)}},
        {"line feed left at the end is an empty last line",
         "a\n",
         true,
         "a",
         true,
         {equal_row(1, 1), change_row(1, 2, -1)}},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(qvx_merge::raw_text_diff_rows(example.left, example.left_final_newline, example.right,
                                                example.right_final_newline),
                  example.rows);
    }
}

TEST(Raw_text_diff_rows, carriage_returns_break_lines_as_in_the_panes_and_line_ends_count_in_the_comparison)
{
    // A lone CR is a line break in the panes, so it must be one in the rows too; a line's break is part of
    // it, the last line counting as ended by LF.
    struct Case {
        const char* title;
        const char* left;
        const char* right;
        std::vector<DiffRow> rows;
    };
    // Both sides are compared with the final newline flag set. That is why the last "a" equals an
    // "a" ended by LF, but not one ended by CR LF.
    const Case cases[] = {
        {"CR and CR LF against LF",
         "a\rb\r\nc",
         "a\nb\nc",
         {change_row(1, 1, 1), change_row(1, 2, 2), equal_row(3, 3)}},
        {"the same breaks", "a\rb\r\nc", "a\rb\r\nc", {equal_row(1, 1), equal_row(2, 2), equal_row(3, 3)}},
        {"a last line against a line ended by LF", "a\nb", "a", {equal_row(1, 1), change_row(1, 2, -1)}},
        {"a last line against a line ended by CR LF",
         "a\r\nb",
         "a",
         {change_row(1, 1, 1), change_row(1, 2, -1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(
            qvx_merge::raw_text_diff_rows(QString::fromUtf8(c.left), true, QString::fromUtf8(c.right), true),
            c.rows);
    }

    // Carries the same line splitting on through the model: a lone CR must divide rows there as
    // well, or the rows would name lines that the texts do not have.
    DiffWidgetInput input{QStringLiteral("x\ry"), QStringLiteral("x\ry\nz"), true, true, {}};
    input.rows = qvx_merge::raw_text_diff_rows(input.left_text, true, input.right_text, true);
    const MergeModel model = qvx_merge::merge_model_from_input(input);
    // The third row belongs to block 1 and has no left line; both its cells carry the change mark,
    // the absent one included.
    EXPECT_EQ(qvx_merge::test::describe_rows(model),
              (QStringList{"0:-1 1:x | 1:x", "0:-1 2:y | 2:y", "0:1 -* | 3:z*"}));
    for (MergeSide side : {MergeSide::left, MergeSide::right}) {
        // One display row per model row, padding rows included, is what lets a row index serve for
        // both panes.
        const QByteArray pane_text = qvx_merge::aligned_merge_model_text(model, side).toUtf8();
        EXPECT_EQ(qvx_merge::display_row_starts(pane_text).size(), model.rows.size());
    }
    // Going back to the source drops the padding and restores the lone CR between x and y.
    EXPECT_EQ(qvx_merge::source_text_from_merge_model(model, MergeSide::left), input.left_text);
    EXPECT_EQ(qvx_merge::source_text_from_merge_model(model, MergeSide::right), input.right_text);
}

TEST(Raw_text_diff_rows, very_different_large_texts_stay_within_budget)
{
    // A fixed seed keeps the texts the same from run to run, so a failure can be repeated.
    std::mt19937 random(300000);
    struct Pair_kind {
        const char* name;
        int line_count;
        int shared_pool;
    };
    // Lines from a shared pool make many candidate pairs; distinct pools share no line at all. At 100,000
    // lines a side the budget pays for the first search's set-up and runs out inside it.
    const Pair_kind kinds[] = {
        {"shared pool", 300000, 1000},
        {"no common line", 300000, 0},
        {"shared pool, budget spent mid-search", 100000, 1000},
    };
    for (const Pair_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QStringList left;
        QStringList right;
        for (int i = 0; i < kind.line_count; ++i) {
            // A pool of 0 selects the branch without a modulo, where the prefixes alone keep the
            // two sides from sharing a line.
            if (kind.shared_pool > 0) {
                left.append(QString::number(random() % kind.shared_pool));
                right.append(QString::number(random() % kind.shared_pool));
            } else {
                left.append(QStringLiteral("left %1").arg(i));
                right.append(QStringLiteral("right %1").arg(i));
            }
        }
        const QString left_text = left.join(QLatin1Char('\n'));
        const QString right_text = right.join(QLatin1Char('\n'));

        QElapsedTimer timer;
        // Started after the texts are built, so that only the diff is timed.
        timer.start();
        const std::vector<DiffRow> rows = qvx_merge::raw_text_diff_rows(left_text, true, right_text, true);
        const qint64 elapsed_ms = timer.elapsed();

        // The exact rows depend on where the budget runs out, so only the general rules are
        // checked: no line lost, repeated or out of order, and kinds that agree with the lines.
        EXPECT_TRUE(is_well_formed(rows, kind.line_count, kind.line_count));
        // About a second on an idle machine; the bound leaves room for a loaded one.
        EXPECT_LT(elapsed_ms, 10000);
    }
}

TEST(Diff_widget_input, from_model_numbers_lines_and_gives_ids_to_rows_without_one)
{
    // The last two values mark the cell as present and as not changed; a default MergeCell serves
    // as the absent side.
    const auto cell = [](const char* text, int line) {
        return MergeCell{QString::fromLatin1(text), line, 1, 0};
    };
    MergeModel model;
    // A block id of -1 marks an equal row, and 0 a change that has no id yet. The line numbers
    // start at 10 and 20 so that they cannot be mistaken for positions in the joined texts.
    model.rows = {
        MergeRow{0, -1, cell("a", 10), cell("a", 20)},
        MergeRow{0, 0, cell("b", 11), cell("B", 21)},
        MergeRow{0, 0, cell("c", 12), MergeCell{}},
        MergeRow{0, -1, cell("d", 13), cell("d", 22)},
        MergeRow{0, 0, MergeCell{}, cell("e", 23)},
        MergeRow{0, 0, MergeCell{"f", 14, 1, 1}, MergeCell{"f", 24, 1, 1}},
    };
    model.right_had_final_newline = true;

    const DiffWidgetInput input = qvx_merge::diff_widget_input_from_model(model);
    EXPECT_EQ(input.left_text, QStringLiteral("a\nb\nc\nd\nf"));
    EXPECT_EQ(input.right_text, QStringLiteral("a\nB\nd\ne\nf"));
    EXPECT_FALSE(input.left_had_final_newline);
    EXPECT_TRUE(input.right_had_final_newline);
    EXPECT_EQ(input.rows, (std::vector<DiffRow>{
                              {-1, 1, 1, 10, 20, Kind::equal, Kind::equal},
                              {1, 2, 2, 11, 21, Kind::changed, Kind::changed},
                              {1, 3, -1, 12, -1, Kind::deleted, Kind::absent},
                              {-1, 4, 3, 13, 22, Kind::equal, Kind::equal},
                              {2, -1, 4, -1, 23, Kind::absent, Kind::added},
                              {2, 5, 5, 14, 24, Kind::changed, Kind::changed},
                          }));
}

TEST(Diff_widget_input, display_row_starts_follow_every_line_end)
{
    // Offsets are bytes. CR LF counts as one break, so b starts at 3; the lone CR makes c start at
    // 5, and the closing LF opens an empty row at 7, the end of the text.
    EXPECT_EQ(qvx_merge::display_row_starts(QByteArray("a\r\nb\rc\n")),
              (std::vector<std::int32_t>{0, 3, 5, 7}));
    EXPECT_EQ(qvx_merge::display_row_starts(QByteArray()), (std::vector<std::int32_t>{0}));
    // The first CR stands alone, the second pairs with the LF after it, and the last LF is a break
    // of its own, which gives starts at 1, 3 and 4.
    EXPECT_EQ(qvx_merge::display_row_starts(QByteArray("\r\r\n\n")), (std::vector<std::int32_t>{0, 1, 3, 4}));
}

TEST(Diff_widget_input, row_naming_a_missing_source_line_is_fatal)
{
    // Only the left line is out of range. EXPECT_DEATH runs the call in a child process, so the
    // abort does not end the test run.
    DiffWidgetInput input{QStringLiteral("a\nb"), QStringLiteral("a"), true, true, {equal_row(3, 1)}};
    EXPECT_DEATH(qvx_merge::merge_model_from_input(input),
                 "\\[qvx_merge\\] QVX Merge diff row names source line 3 of a 2 line side text\\.");
}

// A random model of the shape the reader and the view produce: equal rows with equal texts, change
// blocks with ids of their own and both cells flagged.
MergeModel random_model(std::mt19937& random)
{
    MergeModel model;
    model.left_had_final_newline = random() % 2;
    model.right_had_final_newline = random() % 2;
    // A random first number keeps displayed numbers apart from positions in the text, so a
    // conversion that mixed them up would show.
    int left_line = 1 + int(random() % 5);
    int right_line = 1 + int(random() % 5);
    int block_id = 0;
    // Up to two copies of one of three letters, so empty and repeated lines come up often.
    const auto text = [&] { return QString(QChar(u'a' + int(random() % 3))).repeated(int(random() % 3)); };
    const int rows = int(random() % 12);
    // The index moves on in the body, once per row added, because a change block adds several rows
    // in one pass.
    for (int i = 0; i < rows;) {
        if (random() % 2) {
            const QString line = text();
            model.rows.push_back(MergeRow{0, -1, {line, left_line++, 1, 0}, {line, right_line++, 1, 0}});
            ++i;
            continue;
        }
        // Ids grow by 1 or 2. The gaps show that given ids are kept and not renumbered, and two
        // blocks may follow each other with no equal row between them.
        block_id += 1 + int(random() % 2);
        for (int block_rows = 1 + int(random() % 3); block_rows > 0 && i < rows; --block_rows, ++i) {
            MergeRow row{0, block_id, {QString(), -1, 0, 1}, {QString(), -1, 0, 1}};
            // Shape 0 fills both cells, 1 only the left and 2 only the right, so no row is left
            // with both sides absent.
            const int shape = int(random() % 3);
            if (shape != 2)
                row.left = MergeCell{text(), left_line++, 1, 1};
            if (shape != 1)
                row.right = MergeCell{text(), right_line++, 1, 1};
            model.rows.push_back(std::move(row));
        }
    }
    return model;
}

TEST(Diff_widget_input, conversions_are_the_identity_on_random_inputs)
{
    std::mt19937 random(2024);
    for (int trial = 0; trial < 5000; ++trial) {
        const MergeModel model = random_model(random);
        const DiffWidgetInput input = qvx_merge::diff_widget_input_from_model(model);
        const MergeModel back = qvx_merge::merge_model_from_input(input);
        ASSERT_EQ(qvx_merge::test::describe_rows(back), qvx_merge::test::describe_rows(model))
            << "trial " << trial;
        ASSERT_EQ(back.left_had_final_newline, model.left_had_final_newline);
        ASSERT_EQ(back.right_had_final_newline, model.right_had_final_newline);

        // The second conversion starts from the rebuilt model, so texts and rows must also come
        // back the same when the trip begins at the input.
        const DiffWidgetInput again = qvx_merge::diff_widget_input_from_model(back);
        ASSERT_EQ(again.left_text, input.left_text) << "trial " << trial;
        ASSERT_EQ(again.right_text, input.right_text);
        ASSERT_EQ(again.rows, input.rows) << "trial " << trial;
    }
}

}
