/*
 * Exercises the proxy that narrows a log list by level mask, text and stream, and that passes
 * selection calls back to the list. Entries go into the source list, the proxy mirrors the
 * matching rows, and a change log attached to the proxy records its signals as short strings such
 * as "insert 0..9". Comparing those strings checks the number and order of the signals as well as
 * the final rows. Tests call take() after their setup so that the next comparison sees just the
 * step under test. Row numbers in the strings are proxy rows unless the log is attached to the
 * list.
 */
#include "logging/log_filter_proxy.h"
#include "logging/log_list_model.h"

#include "tests/logging/log_view_fixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::test::make_log_entry;
using sorvane::test::make_log_lines;
using sorvane::test::Model_change_log;
using sorvane::test::visible_texts;
using Strings = std::vector<std::string>;

QStringList line_texts(std::initializer_list<int> numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts.append(QStringLiteral("line %1").arg(number));
    return texts;
}

// Every proxy row must map to the source row holding the same line, and back.
void expect_consistent_mapping(const QVX_log_filter_proxy& proxy, const QVX_log_list_model& list)
{
    // A failed ASSERT leaves just this helper, not the calling test, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex source_index = proxy.mapToSource(proxy.index(row, 0));
        ASSERT_TRUE(source_index.isValid()) << row;
        EXPECT_EQ(list.data(source_index, QVX_log_list_model::Log_text_role),
                  proxy.data(proxy.index(row, 0), QVX_log_list_model::Log_text_role));
        EXPECT_EQ(proxy.mapFromSource(source_index).row(), row);
    }
}

// The source is attached in the constructor body, when the tester and the change log already watch
// the proxy. The signals from that step are then dropped, so each test starts with an empty log.
class Log_filter_proxy_test : public ::testing::Test {
protected:
    Log_filter_proxy_test()
    {
        proxy.setSourceModel(&list);
        changes.take();
    }

    // Declaration order matters: the tester and the change log take the address of the proxy and
    // must come after it, and the list, declared first, is destroyed last.
    QVX_log_list_model list;
    QVX_log_filter_proxy proxy;
    // Fatal mode aborts the run at the first breach of the item model rules, so every test here
    // also checks the signals for consistency.
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
    Model_change_log changes{&proxy};
};

TEST_F(Log_filter_proxy_test, level_mask_selects_rows_by_level_bit)
{
    list.append_batch({make_log_entry("e", Log_entry::error), make_log_entry("w", Log_entry::warning),
                       make_log_entry("x", Log_entry::external), make_log_entry("d", Log_entry::debug_info)});
    struct Case {
        int mask;
        QStringList visible;
    };
    // Levels are bits: error 1, warning 2, external 8, debug_info 16. The mask 1 | 16 = 17
    // therefore keeps "e" and "d", 0 hides everything, and 63 covers all four rows.
    const Case cases[] = {
        {0, {}},
        {8, {"x"}},
        {1 | 16, {"e", "d"}},
        {63, {"e", "w", "x", "d"}},
    };
    for (const Case& c : cases) {
        proxy.set_filter_level_mask(c.mask);
        EXPECT_EQ(proxy.filter_level_mask(), c.mask);
        EXPECT_EQ(visible_texts(proxy), c.visible) << "mask " << c.mask;
        EXPECT_EQ(proxy.count(), c.visible.size());
    }
}

TEST_F(Log_filter_proxy_test, text_filter_is_case_insensitive_over_the_whole_line)
{
    list.append_batch(
        {make_log_entry("2026-Dec-16 04:00:00: ERROR:    disk full", Log_entry::error, 0, 32),
         make_log_entry("2026-Dec-16 04:00:01: INFO:     no Error here", Log_entry::info, 0, 32),
         make_log_entry("2026-Dec-16 04:00:02: INFO:     all good", Log_entry::info, 0, 32)});

    // The first line matches through its "ERROR:" tag and the second through "Error" in its
    // message, so the search covers the prefix too.
    proxy.set_filter_text(QStringLiteral("eRRoR"));
    EXPECT_EQ(visible_texts(proxy).size(), 2) << "the level tag and the message both match";
    // The prefix length of 32 given above decides where the message starts; the filter does not
    // shift that split.
    EXPECT_EQ(proxy.get(0).value("message_text").toString(), "disk full");

    proxy.set_filter_text(QStringLiteral("04:00:02"));
    EXPECT_EQ(visible_texts(proxy), QStringList{"2026-Dec-16 04:00:02: INFO:     all good"})
        << "the time stamp too";

    proxy.set_filter_text(QString());
    EXPECT_EQ(proxy.count(), 3);
}

TEST_F(Log_filter_proxy_test, stream_filter_shows_one_stream_or_all)
{
    list.append_batch({make_log_entry("main", Log_entry::info, 0), make_log_entry("s5", Log_entry::info, 5),
                       make_log_entry("s6", Log_entry::info, 6)});
    QSignalSpy filter_changed(&proxy, &QVX_log_filter_proxy::filter_changed);

    proxy.set_all_streams_filter();
    EXPECT_EQ(filter_changed.count(), 0) << "already showing all streams";

    // Stream 0 is a real stream, so filtering on it must differ from showing all streams.
    proxy.set_exact_stream_filter_id(0);
    EXPECT_FALSE(proxy.is_all_streams_filter());
    EXPECT_EQ(visible_texts(proxy), QStringList{"main"});
    EXPECT_EQ(filter_changed.count(), 1);

    proxy.set_exact_stream_filter_id(0);
    EXPECT_EQ(filter_changed.count(), 1) << "unchanged";

    proxy.set_exact_stream_filter_id(6);
    EXPECT_EQ(visible_texts(proxy), QStringList{"s6"});
    EXPECT_EQ(proxy.stream_filter_id(), 6u);

    proxy.set_all_streams_filter();
    EXPECT_TRUE(proxy.is_all_streams_filter());
    // The identifier reads 0 here as it does for an exact filter on stream 0;
    // is_all_streams_filter() is what tells the two apart.
    EXPECT_EQ(proxy.stream_filter_id(), 0u);
    EXPECT_EQ(visible_texts(proxy), (QStringList{"main", "s5", "s6"}));
    // One signal each for the moves to stream 0, to stream 6 and back to all; the repeated calls
    // add none.
    EXPECT_EQ(filter_changed.count(), 3);
}

// Moves the proxy from one set of visible rows to another and expects one signal per contiguous
// run, removals before insertions, with no reset.
TEST_F(Log_filter_proxy_test, filter_change_applies_minimal_runs)
{
    struct Case {
        const char* name;
        QList<int> before;
        QList<int> after;
        Strings expected;
    };
    const Case cases[] = {
        {"removals bottom first", {1, 2, 3, 4, 5, 6}, {2, 5}, {"remove 5..5", "remove 2..3", "remove 0..0"}},
        {"insertions top first", {2, 5}, {1, 2, 3, 5, 7}, {"insert 0..0", "insert 2..2", "insert 4..4"}},
        {"both", {0, 1, 4}, {1, 2, 3, 4, 5}, {"remove 0..0", "insert 1..2", "insert 4..4"}},
        {"all to none", {0, 3}, {}, {"remove 0..1"}},
        {"none to all", {}, {0, 1, 2}, {"insert 0..2"}},
        {"same rows", {1, 3}, {1, 3}, {}},
    };
    for (const Case& c : cases) {
        // Line i carries the tag "a" when it is visible before and "b" when it is visible after.
        list.clear_all();
        // The previous case leaves "[b]" as the filter, so it is reset before the new lines
        // arrive.
        proxy.set_filter_text(QString());
        QList<Log_entry> entries;
        for (int i = 0; i < 8; ++i) {
            entries.append(make_log_entry(QStringLiteral("line %1 %2 %3")
                                              .arg(i)
                                              .arg(c.before.contains(i) ? "[a]" : "")
                                              .arg(c.after.contains(i) ? "[b]" : "")));
        }
        list.append_batch(entries);
        // Sets up the starting rows; the signals this causes are dropped below, so just the switch
        // to "[b]" is compared.
        proxy.set_filter_text(QStringLiteral("[a]"));
        ASSERT_EQ(proxy.count(), c.before.size()) << c.name;
        changes.take();

        proxy.set_filter_text(QStringLiteral("[b]"));

        EXPECT_EQ(changes.take(), c.expected) << c.name;
        ASSERT_EQ(proxy.count(), c.after.size()) << c.name;
        for (int row = 0; row < c.after.size(); ++row)
            EXPECT_EQ(proxy.mapToSource(proxy.index(row, 0)).row(), c.after.at(row)) << c.name;
    }
}

TEST_F(Log_filter_proxy_test, follows_appends_and_front_prunes_incrementally)
{
    list.set_max_rows(40);
    // Every fourth line is an error, so the first 40 lines give 10 visible rows.
    proxy.set_filter_level_mask(Log_entry::error);
    QList<Log_entry> entries;
    for (int i = 0; i < 40; ++i)
        entries.append(make_log_entry(QStringLiteral("line %1").arg(i),
                                      i % 4 == 0 ? Log_entry::error : Log_entry::info));
    list.append_batch(entries);
    EXPECT_EQ(changes.take(), (Strings{"insert 0..9"}));

    // 20 more rows: 5 visible appended, then 20 pruned of which 5 were visible.
    entries.clear();
    for (int i = 40; i < 60; ++i)
        entries.append(make_log_entry(QStringLiteral("line %1").arg(i),
                                      i % 4 == 0 ? Log_entry::error : Log_entry::info));
    list.append_batch(entries);

    EXPECT_EQ(changes.take(), (Strings{"insert 10..14", "remove 0..4"}));
    EXPECT_EQ(visible_texts(proxy), line_texts({20, 24, 28, 32, 36, 40, 44, 48, 52, 56}));
    ASSERT_NO_FATAL_FAILURE(expect_consistent_mapping(proxy, list));
    EXPECT_EQ(proxy.lower_bound_source_row(0), 0);
    EXPECT_EQ(proxy.lower_bound_source_row(1), 1);
    EXPECT_FALSE(proxy.mapFromSource(list.index(1, 0)).isValid()) << "a hidden row has no proxy row";

    // The first prune drops visible line 20, the second only hidden line 21.
    list.append_batch({make_log_entry("info", Log_entry::info)});
    EXPECT_EQ(changes.take(), (Strings{"remove 0..0"}));
    list.append_batch({make_log_entry("info", Log_entry::info)});
    EXPECT_TRUE(changes.take().empty());
    EXPECT_EQ(visible_texts(proxy).first(), "line 24");
    ASSERT_NO_FATAL_FAILURE(expect_consistent_mapping(proxy, list));

    // A filter change after prunes recomputes from the current source rows.
    proxy.set_filter_level_mask(Log_entry::error | Log_entry::info);
    EXPECT_EQ(proxy.count(), 40);
    ASSERT_NO_FATAL_FAILURE(expect_consistent_mapping(proxy, list));
}

TEST_F(Log_filter_proxy_test, clearing_the_source_empties_the_proxy_in_one_removal)
{
    list.set_max_rows(5);
    list.append_batch(make_log_lines(0, 8));
    changes.take();

    list.clear_all();
    EXPECT_EQ(changes.take(), (Strings{"remove 0..4"}));
    EXPECT_EQ(proxy.count(), 0);

    // New rows start again at source row 0, so a mapping left over from before the clear would
    // show up here.
    list.append_batch(make_log_lines(100, 2));
    EXPECT_EQ(visible_texts(proxy), line_texts({100, 101}));
    ASSERT_NO_FATAL_FAILURE(expect_consistent_mapping(proxy, list));
}

TEST_F(Log_filter_proxy_test, same_setting_keeps_select_all_and_new_setting_clears_it_first)
{
    list.append_batch(make_log_lines(0, 4));
    proxy.select_all();
    QSignalSpy filter_changed(&proxy, &QVX_log_filter_proxy::filter_changed);
    Model_change_log list_changes(&list);

    // An empty text and the mask 63 are the settings the proxy already has, so neither call counts
    // as a change.
    proxy.set_filter_text(QString());
    proxy.set_filter_level_mask(63);
    EXPECT_TRUE(list.is_select_all_active());
    EXPECT_EQ(filter_changed.count(), 0);

    // The order matters: the clear is announced on all list rows before the proxy removes any.
    QStringList order;
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &proxy,
                     [&] { order.append("list selection"); });
    QObject::connect(&proxy, &QAbstractItemModel::rowsRemoved, &proxy, [&] { order.append("proxy rows"); });
    QObject::connect(&proxy, &QVX_log_filter_proxy::filter_changed, &proxy,
                     [&] { order.append("filter_changed"); });
    proxy.set_filter_text(QStringLiteral("line 1"));

    EXPECT_FALSE(list.is_select_all_active());
    // Role 260 is the selection flag. The single run over 0..3 shows that the whole list is
    // deselected, not just the rows about to be hidden.
    EXPECT_EQ(list_changes.take(), (Strings{"changed 0..3 [260]"}));
    EXPECT_EQ(order, (QStringList{"list selection", "proxy rows", "proxy rows", "filter_changed"}));
    EXPECT_TRUE(proxy.selected_log_texts().isEmpty());
}

TEST_F(Log_filter_proxy_test, count_changed_follows_row_changes)
{
    QSignalSpy count_changed(&proxy, &QVX_log_filter_proxy::count_changed);
    list.append_batch(make_log_lines(0, 3));
    EXPECT_EQ(count_changed.count(), 1);
    proxy.set_filter_text(QStringLiteral("line 1"));
    EXPECT_EQ(count_changed.count(), 3) << "two removal runs";
    proxy.set_filter_text(QStringLiteral("nothing"));
    EXPECT_EQ(count_changed.count(), 4);
    list.append_batch(make_log_lines(3, 1));
    EXPECT_EQ(count_changed.count(), 4) << "a hidden append changes no count";
}

TEST_F(Log_filter_proxy_test, selection_by_visible_rows)
{
    // Visible: source rows 0, 2, 4, … 22 (proxy rows 0 … 11).
    QList<Log_entry> entries;
    for (int i = 0; i < 24; ++i)
        entries.append(make_log_entry(QStringLiteral("line %1").arg(i),
                                      i % 2 == 0 ? Log_entry::warning : Log_entry::debug_info));
    list.append_batch(entries);
    proxy.set_filter_level_mask(Log_entry::warning);

    // The ends may come in either order: 7 and 3 select proxy rows 3..7, which are source rows 6
    // to 14 in steps of two.
    proxy.set_selected_range(7, 3, true);
    EXPECT_EQ(proxy.selected_log_texts(), line_texts({6, 8, 10, 12, 14}));

    proxy.replace_selection_range(-5, 100);
    EXPECT_EQ(proxy.selected_log_texts().size(), 12) << "the ends are clamped";

    proxy.set_selected_range(0, 10, false);
    EXPECT_EQ(proxy.selected_log_texts(), line_texts({22}));

    EXPECT_TRUE(proxy.set_selected(0, true));
    EXPECT_FALSE(proxy.set_selected(0, true)) << "no change";
    EXPECT_FALSE(proxy.set_selected(12, true)) << "past the last visible row";
    EXPECT_FALSE(proxy.set_selected(-1, true));
    EXPECT_TRUE(proxy.get(0).value("is_selected").toBool());
    EXPECT_TRUE(proxy.get(12).isEmpty());
    EXPECT_EQ(proxy.selected_log_text(), "line 0\nline 22");

    // Hidden selected rows are left out of the copied text.
    list.set_selected_rows({1, 3}, true);
    EXPECT_EQ(proxy.selected_log_text(), "line 0\nline 22");

    proxy.clear_selection();
    EXPECT_EQ(proxy.selected_log_text(), QString());
    // The list holds 24 rows, but the text is gathered from the 12 visible ones.
    proxy.select_all();
    EXPECT_EQ(proxy.selected_log_texts().size(), 12);
    // Clearing through the proxy empties the source list itself, hidden rows included.
    proxy.clear();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(proxy.count(), 0);
}

TEST_F(Log_filter_proxy_test, get_returns_the_six_roles)
{
    // The prefix length of 13 covers "12:00: INFO: " with its trailing space, so the message is
    // "hi".
    list.append_batch({make_log_entry("12:00: INFO: hi", Log_entry::info, 3, 13)});
    const QVariantMap row = proxy.get(0);
    EXPECT_EQ(row.value("log_text").toString(), "12:00: INFO: hi");
    EXPECT_EQ(row.value("log_level").toInt(), 4);
    EXPECT_EQ(row.value("stream_id").toULongLong(), 3u);
    EXPECT_FALSE(row.value("is_selected").toBool());
    EXPECT_EQ(row.value("meta_text").toString(), "12:00: INFO: ");
    EXPECT_EQ(row.value("message_text").toString(), "hi");
    EXPECT_EQ(row.size(), 6);
}

TEST_F(Log_filter_proxy_test, source_data_changes_are_forwarded_for_visible_rows_only)
{
    list.append_batch(make_log_lines(0, 6));
    proxy.set_filter_text(QStringLiteral("line 3")); // only source row 3 visible
    changes.take();

    list.set_selected_rows({0, 1}, true);
    EXPECT_TRUE(changes.take().empty()) << "hidden rows only";

    // The source change touches rows 2..4; row 3 is the visible one among them, so it arrives as
    // proxy row 0.
    list.set_selected_rows({2, 3, 4}, true);
    EXPECT_EQ(changes.take(), (Strings{"changed 0..0 [260]"}));

    list.select_all();
    EXPECT_EQ(changes.take(), (Strings{"changed 0..0 [260]"}));
}

TEST_F(Log_filter_proxy_test, data_change_in_a_filtered_role_recomputes)
{
    // A standard item model is used because the log list refuses to change a level through
    // setData. It also shows that the proxy can filter a source of another type by the same roles.
    QStandardItemModel source;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QStandardItem;
        item->setData(QStringLiteral("line %1").arg(i), QVX_log_list_model::Log_text_role);
        item->setData(int(Log_entry::info), QVX_log_list_model::Log_level_role);
        item->setData(QVariant::fromValue<qulonglong>(0), QVX_log_list_model::Stream_id_role);
        source.appendRow(item);
    }
    proxy.setSourceModel(&source);
    // The cast-free accessor reports null for a source that is not a log list, which is what makes
    // the selection calls below do nothing.
    EXPECT_EQ(proxy.source_log_model(), nullptr);
    proxy.set_filter_level_mask(Log_entry::info);
    changes.take();

    // The level turns from info to error while the mask admits info alone, so a plain data change
    // must become a row removal.
    source.item(1)->setData(int(Log_entry::error), QVX_log_list_model::Log_level_role);
    EXPECT_EQ(changes.take(), (Strings{"remove 1..1"}));
    EXPECT_EQ(visible_texts(proxy), line_texts({0, 2}));

    // Without a list model the selection and text operations do nothing.
    proxy.select_all();
    proxy.clear();
    EXPECT_TRUE(proxy.selected_log_texts().isEmpty());
    EXPECT_EQ(source.rowCount(), 3);
}

TEST_F(Log_filter_proxy_test, changing_or_losing_the_source_resets)
{
    list.append_batch(make_log_lines(0, 3));
    changes.take();

    proxy.setSourceModel(&list);
    EXPECT_TRUE(changes.take().empty()) << "same source";

    auto other = std::make_unique<QVX_log_list_model>();
    other->append_batch(make_log_lines(10, 2));
    proxy.setSourceModel(other.get());
    EXPECT_EQ(changes.take(), (Strings{"reset"}));
    EXPECT_EQ(visible_texts(proxy), line_texts({10, 11}));

    // The proxy now follows the other list, so this row must not reach it; it is counted again at
    // the end.
    list.append_batch(make_log_lines(3, 1));
    EXPECT_TRUE(changes.take().empty()) << "the old source is disconnected";

    // Destroying the source behind the proxy's back must leave it empty and without columns, not
    // holding rows of a dead model.
    other.reset();
    EXPECT_EQ(changes.take(), (Strings{"reset"}));
    EXPECT_EQ(proxy.count(), 0);
    EXPECT_EQ(proxy.columnCount(), 0);
    EXPECT_EQ(proxy.source_log_model(), nullptr);

    proxy.setSourceModel(&list);
    // Three original lines plus the one appended while the list was detached.
    EXPECT_EQ(proxy.count(), 4);
}

}
