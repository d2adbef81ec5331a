/*
 * Checks how a merge model is turned back into text for one side, either as that side's own lines
 * or with an empty line for each absent cell.
 */
#include "qvx_merge/merge_model.h"

#include <gtest/gtest.h>

namespace {

MergeCell cell(const char* text, int line_number)
{
    return MergeCell{QString::fromUtf8(text), line_number, 1, 0};
}

MergeRow row(MergeCell left, MergeCell right)
{
    return MergeRow{0, -1, std::move(left), std::move(right)};
}

TEST(Merge_model, empty_model_gives_empty_texts)
{
    const MergeModel model;
    for (MergeSide side : {MergeSide::left, MergeSide::right}) {
        EXPECT_EQ(qvx_merge::source_text_from_merge_model(model, side), QString());
        EXPECT_EQ(qvx_merge::aligned_merge_model_text(model, side), QString());
    }
}

TEST(Merge_model, source_text_skips_absent_cells_and_aligned_text_pads_them)
{
    MergeModel model;
    // A default MergeCell is absent: the left side has only a and c, so its source text is two
    // lines but its aligned text is three.
    model.rows = {row(cell("a", 1), MergeCell{}), row(MergeCell{}, cell("b", 1)),
                  row(cell("c", 2), cell("c", 2))};
    // Both sides end in a newline, yet the texts expected below have none at their end; it is
    // recorded in these flags instead.
    model.left_had_final_newline = true;
    model.right_had_final_newline = true;

    EXPECT_EQ(qvx_merge::source_text_from_merge_model(model, MergeSide::left), QStringLiteral("a\nc"));
    EXPECT_EQ(qvx_merge::source_text_from_merge_model(model, MergeSide::right), QStringLiteral("b\nc"));
    EXPECT_EQ(qvx_merge::aligned_merge_model_text(model, MergeSide::left), QStringLiteral("a\n\nc"));
    EXPECT_EQ(qvx_merge::aligned_merge_model_text(model, MergeSide::right), QStringLiteral("\nb\nc"));
}

TEST(Merge_model, single_empty_line_and_no_line_read_alike)
{
    MergeModel one_empty_line;
    one_empty_line.rows = {row(cell("", 1), MergeCell{})};
    MergeModel no_line;
    no_line.rows = {row(MergeCell{}, cell("x", 1))};

    EXPECT_EQ(qvx_merge::source_text_from_merge_model(one_empty_line, MergeSide::left), QString());
    EXPECT_EQ(qvx_merge::source_text_from_merge_model(no_line, MergeSide::left), QString());
}

}
