/*
 * Logs one line before any application object exists and checks that it reaches the view ahead of
 * later ones. It needs a process in which no QCoreApplication has been made yet, so it cannot run
 * after tests that rely on one.
 */
#include "logging/qvx_logger.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Start-up order of the application: the logger exists, and logs, before the application object does.
TEST(Logger_startup_order, entries_from_before_the_application_reach_the_view_first)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QVX_logger* logger = QVX_logger::instance();
    logger->set_file_logging_enabled(false);
    logger->set_static_timestamp("T");
    logger->log(Log_entry::info, "before application", 0);

    int argc = 1;
    // Qt requires argc and argv to stay valid as long as the application object, so they are
    // declared ahead of it.
    char name[] = "logger_startup_order_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    EXPECT_EQ(logger->thread(), QThread::currentThread());

    QList<QList<Log_entry>> batches;
    QObject context;
    QObject::connect(logger, &QVX_logger::log_entries, &context,
                     [&batches](const QList<Log_entry>& batch) { batches.append(batch); });
    logger->log(Log_entry::info, "before view", 0);
    logger->set_gui_initialized(true);
    ASSERT_EQ(batches.size(), 1);
    // Lines from before and after the application was made share one buffer and come out as one
    // batch.
    ASSERT_EQ(batches[0].size(), 2);
    EXPECT_EQ(batches[0][0].text, "T: INFO:     before application");

    logger->log(Log_entry::info, "after view", 0);
    ASSERT_TRUE(sorvane::test::wait_until([&batches] { return batches.size() == 2; }));
    EXPECT_EQ(batches[1][0].text, "T: INFO:     after view");
    // Stops delivery while the application still exists, because the logger outlives it.
    logger->release_for_exit();
}

}
