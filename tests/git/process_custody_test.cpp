#include "framework/program_directory.h"
#include "git/process_custody.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

namespace sorvane {
namespace {

TEST(Process_custody, follows_a_workload_from_start_to_settlement)
{
    QProcess process;
    Process_custody custody(&process);
    ASSERT_TRUE(custody.usable());
    EXPECT_EQ(custody.workload_exit_code(), -1);
    EXPECT_FALSE(custody.workload_exit_signal().has_value());
    EXPECT_EQ(custody.workload_process_id(), 0);
    EXPECT_EQ(custody.owner_event_descriptor(), -1);

    // The workload ends only when told to, so it is surely alive while that is checked.
    ASSERT_TRUE(custody.start(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("read line; exit 7")},
                              QIODevice::ReadWrite));
    EXPECT_TRUE(custody.workload_started());
    EXPECT_GT(custody.workload_process_id(), 1);
    EXPECT_GE(custody.owner_event_descriptor(), 0);
    EXPECT_TRUE(custody.workload_identity_is_live());
    EXPECT_EQ(custody.workload_observation(), 0);
    process.write("go\n");
    ASSERT_TRUE(process.waitForBytesWritten(10000));

    ASSERT_TRUE(test::wait_until(
        [&custody] {
            custody.observe_owner(20);
            return custody.workload_finished();
        },
        20000));
    EXPECT_TRUE(custody.workload_normal_exit());
    EXPECT_EQ(custody.workload_exit_code(), 7);
    EXPECT_EQ(custody.workload_exit_signal(), std::optional<int>(0));
    EXPECT_FALSE(custody.finish_cleanup());
    EXPECT_EQ(custody.settle_bounded(), 0);
    EXPECT_EQ(custody.settle_bounded(), 0);
    EXPECT_EQ(process.state(), QProcess::NotRunning);
}

// Qt fills its cache of the program's path on the first call without a lock: first calls on several threads at
// once corrupted the heap now and then (and every time under the race detector). Custodies made on many
// threads at once, the first in this process to need the owner's path, all find the owner next to the program.
TEST(Process_custody, custodies_made_on_many_threads_at_once_all_find_the_owner)
{
    constexpr int threads = 16;
    std::latch start(threads);
    std::array<bool, threads> usable{};
    std::array<QString, threads> directories;
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            QProcess process;
            const Process_custody custody(&process);
            usable[i] = custody.usable();
            directories[i] = qvx::program_directory();
        });
    workers.clear();
    const QString expected = QCoreApplication::applicationDirPath();
    ASSERT_FALSE(expected.isEmpty());
    for (int i = 0; i < threads; ++i) {
        EXPECT_TRUE(usable[i]) << "thread " << i;
        EXPECT_EQ(directories[i], expected) << "thread " << i;
    }
    EXPECT_TRUE(QDir(expected).exists(QStringLiteral("qvx_process_custody_owner")));
}

TEST(Process_custody, a_stopped_workload_ends_by_signal)
{
    QProcess process;
    Process_custody custody(&process);
    ASSERT_TRUE(custody.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, QIODevice::ReadWrite));
    custody.request_stop();
    EXPECT_FALSE(custody.finish_cleanup());
    EXPECT_TRUE(custody.workload_finished());
    EXPECT_FALSE(custody.workload_normal_exit());
    EXPECT_EQ(custody.workload_exit_signal(), std::optional<int>(9));
    EXPECT_FALSE(custody.workload_identity_is_live());
}

TEST(Process_custody, refused_starts_settle)
{
    QProcess missing;
    Process_custody missing_custody(&missing);
    EXPECT_FALSE(missing_custody.start(QStringLiteral("/nonexistent/program"), {}, QIODevice::ReadWrite));
    EXPECT_FALSE(missing_custody.finish_cleanup());
    EXPECT_TRUE(missing_custody.workload_finished());

    QProcess cancelled;
    Process_custody cancelled_custody(&cancelled);
    cancelled_custody.set_start_cancellation_predicate([] { return true; });
    EXPECT_FALSE(cancelled_custody.start(QStringLiteral("/bin/true"), {}, QIODevice::ReadWrite));
    EXPECT_EQ(cancelled.state(), QProcess::NotRunning);
    EXPECT_EQ(cancelled_custody.settle_bounded(), 0);
}

}
}
