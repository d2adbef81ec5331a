/*
 * Checks how the coordinator ties the logger to three models: the list of entries, a proxy that
 * filters it by stream, and the table of streams whose selected row sets that filter. Most tests
 * emit the logger's signals by hand and read the result at once, with no event loop in between;
 * the last one logs for real and waits for delivery. Each test gets a new coordinator, but the
 * logger is one object for the whole process, so state set on it outlives the test.
 */
#include "logging/log_ui_coordinator.h"

#include "logging/log_filter_proxy.h"
#include "logging/log_list_model.h"
#include "logging/log_stream_model.h"
#include "logging/qvx_logger.h"

#include "tests/logging/log_view_fixtures.h"
#include "tests/support/event_wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using sorvane::test::make_log_entry;
using sorvane::test::make_log_lines;
using sorvane::test::Model_change_log;
using sorvane::test::visible_texts;
using Strings = std::vector<std::string>;

class Log_ui_coordinator_test : public ::testing::Test {
protected:
    QVX_logger* logger = QVX_logger::instance();
    // Must stay ahead of the two references and the spy: members are initialised in declaration
    // order, and those three are taken from the coordinator.
    QVX_log_ui_coordinator coordinator;
    QVX_log_stream_model& streams = *coordinator.stream_model();
    QVX_log_filter_proxy& proxy = *coordinator.proxy_model();
    QSignalSpy index_changed{&coordinator, &QVX_log_ui_coordinator::current_stream_index_changed};
};

TEST_F(Log_ui_coordinator_test, starts_with_all_streams_and_main_on_the_current_log_file)
{
    // A fatal check, since the lines below read rows 0 and 1.
    ASSERT_EQ(streams.rowCount(), 2);
    EXPECT_TRUE(streams.is_all_streams_index(0));
    EXPECT_EQ(streams.get(0).value("label").toString(), "all");
    EXPECT_EQ(streams.get(1).value("label").toString(), "main");
    EXPECT_EQ(streams.get(1).value("category").toString(), "main");
    EXPECT_EQ(streams.get(1).value("stream_id").toULongLong(), 0u);
    EXPECT_EQ(streams.get(1).value("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(streams.file_path_for_id(0), logger->get_log_file_path());
    EXPECT_EQ(coordinator.current_stream_index(), 0);
    EXPECT_TRUE(proxy.is_all_streams_filter());
    EXPECT_EQ(proxy.sourceModel(), coordinator.list_model());
    // The cast selects QObject::parent(), the owner, rather than the model's parent(index).
    // Ownership matters because the coordinator then deletes its models with itself.
    EXPECT_EQ(static_cast<QObject*>(coordinator.list_model())->parent(), &coordinator);
    EXPECT_EQ(static_cast<QObject&>(proxy).parent(), &coordinator);
    EXPECT_EQ(static_cast<QObject&>(streams).parent(), &coordinator);
}

TEST_F(Log_ui_coordinator_test, log_file_path_change_updates_the_built_in_rows_in_place)
{
    Model_change_log changes(&streams);
    QSignalSpy count_changed(&streams, &QVX_log_stream_model::count_changed);

    Q_EMIT logger->log_file_path_changed(QStringLiteral("/logs/next.qvx_log"));

    // Each built-in row reports its own one-row change. A remove and insert would give the same
    // final rows but would disturb a view's selection.
    EXPECT_EQ(changes.take(),
              (Strings{"changed 0..0 [257,258,259,260,261,262]", "changed 1..1 [257,258,259,260,261,262]"}));
    EXPECT_EQ(count_changed.count(), 0);
    EXPECT_EQ(streams.rowCount(), 2);
    EXPECT_EQ(streams.file_path_for_id(0), "/logs/next.qvx_log");
    coordinator.set_current_stream_index(1);
    EXPECT_EQ(coordinator.current_stream_file_path(), "/logs/next.qvx_log");
}

TEST_F(Log_ui_coordinator_test, choosing_a_stream_row_sets_the_proxy_filter)
{
    // The new stream lands in row 2, behind the two built-in rows.
    coordinator.add_stream(5, "five", "worker", Qt::red, Qt::blue, "/logs/five");
    Q_EMIT logger->log_entries(
        {make_log_entry("main line", Log_entry::info, 0), make_log_entry("five line", Log_entry::info, 5)});

    coordinator.set_current_stream_index(1);
    EXPECT_EQ(index_changed.count(), 1);
    EXPECT_FALSE(proxy.is_all_streams_filter());
    EXPECT_EQ(proxy.stream_filter_id(), 0u);
    EXPECT_EQ(visible_texts(proxy), QStringList{"main line"});
    EXPECT_EQ(coordinator.current_stream_index(), 1);

    // Choosing the current row again is not a change, so the count stays at 1.
    coordinator.set_current_stream_index(1);
    EXPECT_EQ(index_changed.count(), 1) << "already selected";

    coordinator.set_current_stream_index(2);
    EXPECT_EQ(visible_texts(proxy), QStringList{"five line"});
    EXPECT_EQ(coordinator.current_stream_file_path(), "/logs/five");
    EXPECT_EQ(index_changed.count(), 2);

    // Three rows make 0..2 valid, so these are the nearest values outside at either end. Both are
    // ignored without a signal, and row 2 stays selected.
    for (int invalid_row : {-1, 3}) {
        coordinator.set_current_stream_index(invalid_row);
        EXPECT_EQ(index_changed.count(), 2) << invalid_row;
        EXPECT_EQ(coordinator.current_stream_index(), 2) << invalid_row;
    }

    // Row 0 lifts the filter, so both entries show again in the order they arrived.
    coordinator.set_current_stream_index(0);
    EXPECT_EQ(index_changed.count(), 3);
    EXPECT_TRUE(proxy.is_all_streams_filter());
    EXPECT_EQ(visible_texts(proxy), (QStringList{"main line", "five line"}));
    coordinator.set_current_stream_index(0);
    EXPECT_EQ(index_changed.count(), 3);
}

TEST_F(Log_ui_coordinator_test, applying_filters_directly_does_not_notify)
{
    // Sets the proxy's filter without going through a row. No row has id 77 yet, so the index
    // reads -1 and the file path falls back to the logger's.
    coordinator.apply_stream_filter(77);
    EXPECT_EQ(proxy.stream_filter_id(), 77u);
    EXPECT_EQ(coordinator.current_stream_index(), -1) << "an identifier without a row";
    EXPECT_EQ(coordinator.current_stream_file_path(), logger->get_log_file_path());

    // Giving id 77 a row is enough to turn the index from -1 into 2, with no new selection: the
    // index follows the filter's stream id.
    coordinator.add_stream(77, "late", "worker", {}, {}, {});
    EXPECT_EQ(coordinator.current_stream_index(), 2);
    EXPECT_EQ(coordinator.current_stream_file_path(), logger->get_log_file_path())
        << "an empty stream path falls back to the logger's";

    coordinator.apply_all_streams_filter();
    EXPECT_TRUE(proxy.is_all_streams_filter());
    EXPECT_EQ(coordinator.current_stream_index(), 0);
    // Zero also covers the added row above, although the index moved there.
    EXPECT_EQ(index_changed.count(), 0);
}

TEST_F(Log_ui_coordinator_test, removing_streams_keeps_the_selection_consistent)
{
    coordinator.add_stream(5, "five", "worker", {}, {}, "/logs/five");
    coordinator.add_stream(6, "six", "worker", {}, {}, "/logs/six");
    // Rows are now all, main, five, six, so row 3 is stream 6.
    coordinator.set_current_stream_index(3);
    ASSERT_EQ(proxy.stream_filter_id(), 6u);
    // Drops the signal from the selection above so the counts below start at zero.
    index_changed.clear();

    // Id 0 is the main stream, whose row cannot be removed.
    coordinator.remove_stream(0);
    EXPECT_EQ(streams.rowCount(), 4) << "the main stream stays";
    EXPECT_EQ(index_changed.count(), 0);

    // Taking out row 2 moves stream 6 from row 3 to row 2. The filter is untouched, but listeners
    // hold a row number, so they must be told.
    coordinator.remove_stream(5);
    EXPECT_EQ(index_changed.count(), 1) << "the selected row moved up";
    EXPECT_EQ(coordinator.current_stream_index(), 2);
    EXPECT_EQ(proxy.stream_filter_id(), 6u);
    EXPECT_FALSE(proxy.is_all_streams_filter());

    // Removing the selected stream falls back to row 0; otherwise the proxy would go on filtering
    // by an id that has no row.
    coordinator.remove_stream(6);
    EXPECT_EQ(index_changed.count(), 2);
    EXPECT_TRUE(proxy.is_all_streams_filter());
    EXPECT_EQ(coordinator.current_stream_index(), 0);

    coordinator.remove_stream(99);
    EXPECT_EQ(index_changed.count(), 2);
}

TEST_F(Log_ui_coordinator_test, delivered_batch_is_appended_and_pruned_before_the_signal)
{
    // With a limit of 3, a batch of 5 is inserted whole as rows 0..4, then the 5 - 3 = 2 oldest
    // rows, 0..1, are removed.
    coordinator.set_max_rows(3);
    QList<int> rows_at_signal;
    QObject::connect(&coordinator, &QVX_log_ui_coordinator::log_batch_appended, &coordinator,
                     [&] { rows_at_signal.append(coordinator.list_model()->rowCount()); });
    Model_change_log changes(coordinator.list_model());

    Q_EMIT logger->log_entries(make_log_lines(0, 5));

    EXPECT_EQ(changes.take(), (Strings{"insert 0..4", "remove 0..1"}));
    // Read inside the slot: a signal sent before pruning would have recorded 5.
    EXPECT_EQ(rows_at_signal, QList<int>{3});
    EXPECT_EQ(visible_texts(proxy), (QStringList{"line 2", "line 3", "line 4"}));
}

TEST_F(Log_ui_coordinator_test, entries_logged_through_the_logger_reach_the_view)
{
    logger->set_file_logging_enabled(false);
    logger->set_gui_replay_enabled(true);
    // Replay is switched on first, because with it off the logger keeps and delivers nothing.
    logger->set_gui_initialized(true);
    coordinator.set_current_stream_index(1);

    logger->log(Log_entry::warning, "from the worker stream", 9);
    logger->log(Log_entry::warning, "from the main stream", 0);

    // Counts the unfiltered list, since the proxy hides the stream 9 entry and would stay at one
    // row.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return coordinator.list_model()->rowCount() >= 2; }));
    const QStringList shown = visible_texts(proxy);
    ASSERT_EQ(shown.size(), 1);
    // Only the end is compared, as the line starts with a time stamp.
    EXPECT_TRUE(shown.first().endsWith(": WARNING:  from the main stream")) << shown.first().toStdString();
    EXPECT_EQ(proxy.get(0).value("message_text").toString(), "from the main stream");

    // The logger lives on after this test, so delivery is switched off again for the next one.
    logger->set_gui_initialized(false);
    logger->set_gui_replay_enabled(false);
}

}
