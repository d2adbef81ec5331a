/*
 * Exercises the list model that stores log entries, drops the oldest ones beyond a row limit and
 * keeps a selection. The selection has two forms: a set of chosen rows, or select-all with some
 * rows excluded. Both have to be renumbered when rows vanish from the front. A change log records
 * the model's signals as strings, where "changed 1..1 [260]" means that row 1 changed in role 260,
 * the selection flag. Tests take() the setup signals first and then compare those of one step.
 */
#include "logging/log_list_model.h"

#include "tests/logging/log_view_fixtures.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

using sorvane::test::make_log_entry;
using sorvane::test::make_log_lines;
using sorvane::test::Model_change_log;
using Strings = std::vector<std::string>;

constexpr int selection_role = QVX_log_list_model::Is_selected_role;

// Asks the model row by row, so explicit selection and select-all with exclusions are read the
// same way.
QList<int> selected_rows(const QVX_log_list_model& model)
{
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.is_row_selected(row))
            rows.append(row);
    }
    return rows;
}

QString text_at(const QVX_log_list_model& model, int row)
{
    return model.data(model.index(row, 0), QVX_log_list_model::Log_text_role).toString();
}

// Both ends are included; a last row below the first gives an empty list.
QList<int> range(int first, int last)
{
    QList<int> rows;
    for (int row = first; row <= last; ++row)
        rows.append(row);
    return rows;
}

class Log_list_model_test : public ::testing::Test {
protected:
    QVX_log_list_model model;
    // Attached before any rows exist, so it follows every insertion and removal a test makes and
    // aborts on a wrong one.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    Model_change_log changes{&model};
};

TEST_F(Log_list_model_test, batch_is_inserted_then_oldest_rows_pruned_with_selection_renumbered)
{
    model.set_max_rows(100);
    model.append_batch(make_log_lines(0, 90));
    model.set_selected_rows({3, 19, 25, 89}, true);
    changes.take();

    model.append_batch(make_log_lines(90, 30));

    // All 30 rows go in first, making 120, and then the 20 oldest leave. Selected rows 3 and 19 go
    // with them, while 25 becomes 5 and 89 becomes 69.
    EXPECT_EQ(changes.take(), (Strings{"insert 90..119", "remove 0..19"}));
    ASSERT_EQ(model.rowCount(), 100);
    EXPECT_EQ(text_at(model, 0), "line 20");
    EXPECT_EQ(text_at(model, 99), "line 119");
    EXPECT_EQ(selected_rows(model), (QList<int>{5, 69}));
}

TEST_F(Log_list_model_test, default_limit_is_ten_thousand_rows)
{
    model.append_batch(make_log_lines(0, 9990));
    model.set_selected_rows({25}, true);
    changes.take();

    model.append_batch(make_log_lines(9990, 30));

    // No limit is set in this test: 9990 + 30 = 10020 rows, so 20 are pruned and selected row 25
    // moves to 5.
    EXPECT_EQ(changes.take(), (Strings{"insert 9990..10019", "remove 0..19"}));
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(selected_rows(model), (QList<int>{5}));
}

TEST_F(Log_list_model_test, pruning_under_select_all_renumbers_the_exclusions)
{
    model.set_max_rows(10);
    model.append_batch(make_log_lines(0, 10));
    model.select_all();
    // Deselecting under select-all keeps that mode on and records the two rows as exclusions.
    model.set_selected_rows({2, 7}, false);

    // Five rows over the limit push out old rows 0..4. The exclusion at 2 goes with them and the
    // one at 7 moves to 2, while the new rows count as selected.
    model.append_batch(make_log_lines(10, 5));

    EXPECT_TRUE(model.is_select_all_active());
    QList<int> expected = range(0, 9);
    expected.removeOne(2); // old row 7
    EXPECT_EQ(selected_rows(model), expected);
}

TEST_F(Log_list_model_test, row_limit_changes)
{
    model.set_max_rows(0);
    model.append_batch(make_log_lines(0, 50));
    EXPECT_EQ(model.rowCount(), 50) << "0 means no limit";

    model.set_max_rows(-1);
    model.append_batch(make_log_lines(50, 10));
    EXPECT_EQ(model.rowCount(), 60) << "a negative limit means no limit";

    changes.take();
    // With 60 rows present, the 20 oldest go without waiting for the next batch.
    model.set_max_rows(40);
    EXPECT_EQ(changes.take(), (Strings{"remove 0..19"})) << "lowering the limit prunes at once";
    EXPECT_EQ(text_at(model, 0), "line 20");

    model.set_max_rows(1000);
    EXPECT_EQ(model.rowCount(), 40) << "raising the limit brings nothing back";
    EXPECT_TRUE(changes.take().empty());
}

TEST_F(Log_list_model_test, roles_split_the_line_at_the_prefix)
{
    struct Case {
        const char* name;
        int prefix_length;
        QString meta_text;
        QString message_text;
    };
    const QString line = QStringLiteral("2026-Dec-16 04:00:00: INFO:     hello");
    // The prefix length is clamped to the line: below zero it acts as 0, and 500 acts as the full
    // 37 characters, so the two parts always join up to the whole line.
    const Case cases[] = {
        {"prefix", 32, QStringLiteral("2026-Dec-16 04:00:00: INFO:     "), QStringLiteral("hello")},
        {"no prefix", 0, QString(), line},
        {"negative prefix", -4, QString(), line},
        {"prefix is the whole line", int(line.size()), line, QString()},
        {"prefix beyond the line", 500, line, QString()},
    };
    for (const Case& c : cases) {
        // Emptying the model keeps the entry of the current case at row 0.
        model.clear_all();
        model.append_batch({make_log_entry(line, Log_entry::warning, 7, c.prefix_length)});
        const QModelIndex index = model.index(0, 0);
        EXPECT_EQ(model.data(index, QVX_log_list_model::Meta_text_role).toString(), c.meta_text) << c.name;
        EXPECT_EQ(model.data(index, QVX_log_list_model::Message_text_role).toString(), c.message_text)
            << c.name;
        EXPECT_EQ(model.data(index, QVX_log_list_model::Log_text_role).toString(), line) << c.name;
        EXPECT_EQ(model.data(index, QVX_log_list_model::Log_level_role).toInt(), 2) << c.name;
        EXPECT_EQ(model.data(index, QVX_log_list_model::Stream_id_role).toULongLong(), 7u) << c.name;
    }
}

TEST_F(Log_list_model_test, role_names_flags_and_invalid_indexes)
{
    // The numbers follow Qt::UserRole, which is 256. They are fixed here because the expected
    // signal strings, such as "[260]", spell them out.
    const QHash<int, QByteArray> expected{{257, "log_text"},    {258, "log_level"}, {259, "stream_id"},
                                          {260, "is_selected"}, {261, "meta_text"}, {262, "message_text"}};
    EXPECT_EQ(model.roleNames(), expected);

    model.append_batch(make_log_lines(0, 2));
    // 35 is selectable (1) plus editable (2) plus enabled (32); editable goes with the selection
    // flag being writable through setData.
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 35);
    EXPECT_EQ(int(model.flags(QModelIndex())), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), QVX_log_list_model::Log_text_role).isValid());
    // A row has no children, as a flat list requires.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST_F(Log_list_model_test, set_data_only_accepts_a_real_selection_change)
{
    model.append_batch(make_log_lines(0, 3));
    changes.take();

    // The index is valid but the role is not writable, so the call fails and the level stays at 4,
    // which is info.
    EXPECT_FALSE(model.setData(model.index(1, 0), 5, QVX_log_list_model::Log_level_role));
    EXPECT_EQ(model.data(model.index(1, 0), QVX_log_list_model::Log_level_role).toInt(), 4);
    EXPECT_FALSE(model.setData(QModelIndex(), true, selection_role));

    EXPECT_TRUE(model.setData(model.index(1, 0), true, selection_role));
    EXPECT_EQ(changes.take(), (Strings{"changed 1..1 [260]"}));
    EXPECT_FALSE(model.setData(model.index(1, 0), true, selection_role)) << "already selected";
    EXPECT_TRUE(changes.take().empty());
    EXPECT_TRUE(model.data(model.index(1, 0), selection_role).toBool());
}

TEST_F(Log_list_model_test, selection_changes_are_announced_in_contiguous_runs)
{
    model.append_batch(make_log_lines(0, 12));
    changes.take();

    // The input is unsorted, repeats 4 and holds -1 and 12, which lie outside the rows 0..11. What
    // remains is sorted into the runs 3..5 and 9..9.
    EXPECT_TRUE(model.set_selected_rows({5, 3, 4, 9, 4, -1, 12}, true));
    EXPECT_EQ(changes.take(), (Strings{"changed 3..5 [260]", "changed 9..9 [260]"}));
    EXPECT_EQ(selected_rows(model), (QList<int>{3, 4, 5, 9}));

    EXPECT_FALSE(model.set_selected_rows({3, 9}, true)) << "nothing changes";
    EXPECT_FALSE(model.set_selected_rows({}, true));
    EXPECT_TRUE(changes.take().empty());

    // Row 10 was not selected, so it is left out of the signals although it was asked for.
    EXPECT_TRUE(model.set_selected_rows({4, 9, 10}, false));
    EXPECT_EQ(changes.take(), (Strings{"changed 4..4 [260]", "changed 9..9 [260]"}));
    EXPECT_EQ(selected_rows(model), (QList<int>{3, 5}));
}

TEST_F(Log_list_model_test, select_all_covers_later_rows_and_announces_once)
{
    // The mode is switched on even with no rows, which is why the rows appended next come in
    // selected.
    model.select_all();
    EXPECT_TRUE(changes.take().empty()) << "nothing to announce on an empty model";

    model.append_batch(make_log_lines(0, 4));
    EXPECT_EQ(selected_rows(model), range(0, 3)) << "rows appended under select-all are selected";
    changes.take();

    model.select_all();
    EXPECT_TRUE(changes.take().empty()) << "already selecting all";

    model.set_selected_rows({2}, false);
    EXPECT_EQ(selected_rows(model), (QList<int>{0, 1, 3}));
    changes.take();
    // With row 2 excluded this is a real change, and it is announced over the whole list instead
    // of for row 2 alone.
    model.select_all();
    EXPECT_EQ(changes.take(), (Strings{"changed 0..3 [260]"}));
    EXPECT_EQ(selected_rows(model), range(0, 3));
}

TEST_F(Log_list_model_test, replacing_and_clearing_the_selection)
{
    model.append_batch(make_log_lines(0, 8));
    EXPECT_TRUE(model.replace_selected_rows({1, 2, 6}));
    changes.take();

    // Order, the repeated 2 and the out-of-range 99 make no difference; the resulting set is still
    // 1, 2, 6.
    EXPECT_FALSE(model.replace_selected_rows({6, 2, 1, 2, 99})) << "same selection";
    EXPECT_TRUE(changes.take().empty());

    // Rows 1 and 6 leave and row 3 joins. Row 2 is in both sets and gets no signal.
    EXPECT_TRUE(model.replace_selected_rows({2, 3}));
    EXPECT_EQ(changes.take(), (Strings{"changed 1..1 [260]", "changed 3..3 [260]", "changed 6..6 [260]"}));

    model.clear_selection();
    EXPECT_EQ(changes.take(), (Strings{"changed 2..3 [260]"})) << "only the rows that were selected";
    EXPECT_TRUE(selected_rows(model).isEmpty());

    model.select_all();
    changes.take();
    // Leaving select-all is announced over all rows, row 4 included, although its state stays the
    // same.
    EXPECT_TRUE(model.replace_selected_rows({4}));
    EXPECT_FALSE(model.is_select_all_active());
    EXPECT_EQ(changes.take(), (Strings{"changed 0..7 [260]"}));
    EXPECT_EQ(selected_rows(model), (QList<int>{4}));

    model.select_all();
    changes.take();
    model.clear_selection();
    EXPECT_EQ(changes.take(), (Strings{"changed 0..7 [260]"}));
    EXPECT_TRUE(selected_rows(model).isEmpty());
    // A new row tells whether the mode itself ended; checking the old rows alone would not show
    // that.
    model.append_batch(make_log_lines(8, 1));
    EXPECT_TRUE(selected_rows(model).isEmpty()) << "select-all ended with the clear";
}

TEST_F(Log_list_model_test, clear_all_removes_rows_and_selection_in_one_step)
{
    model.append_batch(make_log_lines(0, 5));
    model.select_all();
    changes.take();

    model.clear_all();
    // The removal stands alone: no selection change is announced for rows that are going away.
    EXPECT_EQ(changes.take(), (Strings{"remove 0..4"}));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.is_select_all_active());

    model.clear_all();
    EXPECT_TRUE(changes.take().empty());
    // Rows added after the clear must not inherit the select-all that was active before it.
    model.append_batch(make_log_lines(0, 2));
    EXPECT_TRUE(selected_rows(model).isEmpty());
}

TEST_F(Log_list_model_test, empty_batch_changes_nothing)
{
    // An insertion of no rows would end before it starts, which Qt's row signals do not allow, so
    // nothing may be sent.
    model.append_batch({});
    EXPECT_TRUE(changes.take().empty());
    EXPECT_EQ(model.rowCount(), 0);
}

}
