/*
 * Pins down how entries logged on any thread reach the GUI through the logger's log_entries
 * signal. They are buffered until set_gui_initialized(true), which replays them inside the call;
 * later ones leave in batches, at once when the owner thread fills a batch of 256 and otherwise
 * from the event loop. The fixture stores each batch it receives, and the tests pump events after
 * the expected ones to catch any extra. All tests share one logger, so setup and teardown must
 * bring it back to a known state.
 */
#include "logging/qvx_logger.h"
#include "tests/logging/logger_test_support.h"
#include "tests/logging/stderr_capture.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using sorvane::test::Stderr_capture;

// Delivery starts from the buffering state with nothing kept; file output is off so nothing lands on disk.
class Gui_delivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        logger->set_file_logging_enabled(false);
        logger->set_static_timestamp("T");
        // Switching replay off discards what the logger has kept, and switching it on starts an
        // empty buffer. Without the first call, entries from an earlier test would turn up in the
        // first batch.
        logger->set_gui_replay_enabled(false);
        logger->set_gui_replay_enabled(true);
        QObject::connect(logger, &QVX_logger::log_entries, &context, [this](const QList<Log_entry>& batch) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            batches.append(batch);
        });
    }

    void TearDown() override
    {
        // Leaves the logger buffering with no view attached. The connection needs no undoing, as
        // it ends with the context member.
        logger->set_gui_initialized(false);
        logger->set_gui_replay_enabled(true);
        logger->clear_timestamp_overrides();
    }

    QList<int> batch_sizes() const
    {
        QList<int> sizes;
        for (const auto& batch : batches)
            sizes.append(static_cast<int>(batch.size()));
        return sizes;
    }

    QStringList delivered_messages() const
    {
        QStringList messages;
        for (const auto& batch : batches) {
            // Cuts off the time stamp and level: "T: INFO:     7" becomes "7".
            for (const Log_entry& entry : batch)
                messages.append(entry.text.mid(entry.prefix_length));
        }
        return messages;
    }

    // The messages are consecutive numbers, so gaps and order show up directly: count 3 from 20000
    // logs 20000, 20001 and 20002.
    static void log_numbered(int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i)
            QVX_logger::instance()->log(Log_entry::info, std::to_string(i), 0);
    }

    static QStringList numbers(int first, int count)
    {
        QStringList list;
        for (int i = first; i < first + count; ++i)
            list.append(QString::number(i));
        return list;
    }

    QVX_logger* logger = QVX_logger::instance();
    QObject context;
    QList<QList<Log_entry>> batches;
};

TEST_F(Gui_delivery, entries_before_the_view_exists_are_replayed_first_and_in_order)
{
    // One entry more than the buffer holds.
    log_numbered(10001);
    sorvane::test::pump_events(30);
    EXPECT_TRUE(batches.isEmpty());

    logger->set_gui_initialized(true);
    // Replay happens inside the call and as a single batch; the 256 limit does not cut it up.
    ASSERT_EQ(batch_sizes(), QList<int>{10000});
    // Messages 0 to 9999 arrive, so the entry lost was the last one, 10000. A full buffer here
    // keeps the oldest, while the live queue keeps the newest.
    EXPECT_EQ(delivered_messages(), numbers(0, 10000));

    log_numbered(3, 20000);
    ASSERT_TRUE(sorvane::test::wait_until([this] { return batches.size() == 2; }));
    EXPECT_EQ(batches[1].size(), 3);
    sorvane::test::pump_events(40);
    EXPECT_EQ(delivered_messages().size(), 10003);
}

TEST_F(Gui_delivery, owner_thread_entries_wait_for_the_timer_as_one_batch)
{
    logger->set_gui_initialized(true);
    batches.clear();
    log_numbered(5);
    // Five entries do not fill a batch, so nothing is sent until the event loop runs.
    EXPECT_TRUE(batches.isEmpty());
    ASSERT_TRUE(sorvane::test::wait_until([this] { return !batches.isEmpty(); }));
    sorvane::test::pump_events(40);
    EXPECT_EQ(batch_sizes(), QList<int>{5});
}

TEST_F(Gui_delivery, full_batch_on_the_owner_thread_is_emitted_at_once)
{
    logger->set_gui_initialized(true);
    batches.clear();
    log_numbered(256);
    // No events were pumped, so the 256th log call itself sent the batch.
    EXPECT_EQ(batch_sizes(), QList<int>{256});
}

// Counts the queued calls that reach the logger, which is how worker threads wake it.
class Queued_call_counter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        // Returning false lets the event go on to the logger; true would swallow the wake and
        // nothing would be delivered.
        return false;
    }
    int count = 0;
};

TEST_F(Gui_delivery, worker_burst_arrives_in_bounded_batches_on_the_owner_thread)
{
    logger->set_gui_initialized(true);
    batches.clear();
    Queued_call_counter wakes;
    logger->installEventFilter(&wakes);
    // Joining before any event is pumped puts all 300 entries in the queue before the owner thread
    // can react.
    std::thread([] { log_numbered(300); }).join();
    EXPECT_TRUE(batches.isEmpty());
    ASSERT_TRUE(sorvane::test::wait_until([this] { return delivered_messages().size() == 300; }));
    sorvane::test::pump_events(40);
    logger->removeEventFilter(&wakes);
    // One wake covers the whole burst, so later entries do not post another while one is pending.
    // The 300 entries then go out as 256 and 44.
    EXPECT_EQ(wakes.count, 1);
    EXPECT_EQ(batch_sizes(), QList<int>({256, 44}));
    EXPECT_EQ(delivered_messages(), numbers(0, 300));
}

TEST_F(Gui_delivery, queue_overflow_loses_the_oldest_entries)
{
    logger->set_gui_initialized(true);
    batches.clear();
    // The queue holds 10000, so 10500 entries push out the first 500, and 500 to 10499 are
    // delivered.
    std::thread([] { log_numbered(10500); }).join();
    ASSERT_TRUE(sorvane::test::wait_until([this] { return delivered_messages().size() >= 10000; }));
    sorvane::test::pump_events(40);
    EXPECT_EQ(delivered_messages(), numbers(500, 10000));
    for (const int size : batch_sizes())
        EXPECT_LE(size, 256);
}

TEST_F(Gui_delivery, initializing_from_another_thread_is_refused)
{
    Stderr_capture captured;
    std::thread([this] { logger->set_gui_initialized(true); }).join();
    const QString message = QString::fromUtf8(captured.text());
    // The thread's address follows "0x" and differs between runs, so just the two ends of the
    // message are compared.
    EXPECT_TRUE(message.startsWith("qvx_logger: set_gui_initialized(true) was called on thread 0x"));
    EXPECT_TRUE(message.endsWith(". GUI log delivery was not activated; call it on the owner thread.\n"));
    // The refused call leaves the logger buffering, so these entries are not delivered.
    log_numbered(3);
    sorvane::test::pump_events(40);
    EXPECT_TRUE(batches.isEmpty());
}

TEST_F(Gui_delivery, switching_delivery_off_drops_a_pending_wake)
{
    logger->set_gui_initialized(true);
    batches.clear();
    // The worker has asked for a flush, but the owner thread has not run its event loop yet.
    // Switching off now has to make that pending request deliver nothing.
    std::thread([] { log_numbered(10); }).join();
    logger->set_gui_replay_enabled(false);
    sorvane::test::pump_events(50);
    EXPECT_TRUE(batches.isEmpty());
    log_numbered(2);
    sorvane::test::pump_events(30);
    EXPECT_TRUE(batches.isEmpty());
}

TEST_F(Gui_delivery, entry_logged_by_a_slot_is_delivered_by_a_later_flush)
{
    logger->set_gui_initialized(true);
    batches.clear();
    bool logged_from_slot = false;
    // Connected after the fixture's slot and therefore called after it, so the current batch is
    // already stored. The flag limits this to the first batch; otherwise each delivery would log
    // again and cause another.
    QObject::connect(logger, &QVX_logger::log_entries, &context, [&](const QList<Log_entry>&) {
        if (!logged_from_slot) {
            logged_from_slot = true;
            logger->log(Log_entry::info, "from slot", 0);
            // Still 1 right after logging: the new entry must not start a delivery inside the
            // running one.
            EXPECT_EQ(batches.size(), 1);
        }
    });
    log_numbered(256);
    ASSERT_EQ(batches.size(), 1);
    ASSERT_TRUE(sorvane::test::wait_until([this] { return batches.size() == 2; }));
    EXPECT_EQ(delivered_messages().last(), "from slot");
}

TEST_F(Gui_delivery, imported_entries_travel_like_logged_ones)
{
    Log_entry imported;
    imported.text = "elsewhere";
    imported.level = Log_entry::external;
    imported.stream_id = 3;
    log_numbered(1);
    // Imported entries queue behind the logged one, giving one batch of 1 + 2 = 3, and they keep
    // their own text and stream id.
    logger->import_gui_entries({imported, imported});
    logger->set_gui_initialized(true);
    ASSERT_EQ(batch_sizes(), QList<int>{3});
    EXPECT_EQ(batches[0][1].text, "elsewhere");
    EXPECT_EQ(batches[0][2].stream_id, 3u);
}

TEST_F(Gui_delivery, release_stops_delivery_until_initialized_again)
{
    logger->set_gui_initialized(true);
    batches.clear();
    // Both entries are still waiting for the event loop when release comes. They are dropped for
    // good, as the last check finds just 100 to 103.
    log_numbered(2);
    logger->release_for_exit();
    sorvane::test::pump_events(40);
    EXPECT_TRUE(batches.isEmpty());

    log_numbered(4, 100);
    sorvane::test::pump_events(40);
    EXPECT_TRUE(batches.isEmpty());
    // Entries logged after the release were buffered as at start-up, so initialising again replays
    // them.
    logger->set_gui_initialized(true);
    EXPECT_EQ(delivered_messages(), numbers(100, 4));
}

TEST_F(Gui_delivery, off_state_keeps_nothing)
{
    logger->set_gui_replay_enabled(false);
    log_numbered(5);
    // Nothing was kept while delivery was off, so there is nothing to replay.
    logger->set_gui_initialized(true);
    sorvane::test::pump_events(30);
    EXPECT_TRUE(batches.isEmpty());
}

}
