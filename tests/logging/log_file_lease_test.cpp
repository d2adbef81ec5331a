/*
 * Checks the lease on a log file, a QLockFile at the log path plus ".lock", from both sides of a
 * process boundary. A helper program plays the other process: it prints one line once it is set
 * up, then the test writes to it, closes its input or kills it. The first two tests let the helper
 * own the logger. The last one makes the helper hold the locks while the logger of this process
 * has to do without a file.
 */
#include "logging/qvx_logger.h"
#include "tests/logging/logger_test_support.h"
#include "tests/logging/stderr_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

using sorvane::test::log_file_name_at;
using sorvane::test::Logger_sandbox;
using sorvane::test::Stderr_capture;

QString holder_program()
{
    return QCoreApplication::applicationDirPath() + "/logging_lease_holder";
}

// Starts the holder and waits for its first line.
QString start_holder(QProcess& holder, const QStringList& arguments)
{
    // Returns an empty string when the start or the first output takes longer than ten seconds, so
    // callers must assert on the result before using it.
    holder.start(holder_program(), arguments);
    if (!holder.waitForStarted(10000) || !holder.waitForReadyRead(10000))
        return {};
    return QString::fromUtf8(holder.readLine()).trimmed();
}

void stop_holder(QProcess& holder)
{
    // End of input is the request to exit; the kill is a fallback, and the second wait collects
    // the killed process.
    holder.closeWriteChannel();
    if (!holder.waitForFinished(10000))
        holder.kill();
    holder.waitForFinished(10000);
}

TEST(Log_file_lease, another_process_cannot_take_a_held_lease)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QProcess holder;
    const QString held_path = start_holder(holder, {"logger", directory.path()});
    ASSERT_FALSE(held_path.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(held_path));

    QLockFile second(held_path + ".lock");
    // Zero turns off expiry by age, so a success further down must come from the owner being gone.
    second.setStaleLockTime(0);
    EXPECT_FALSE(second.tryLock(0));
    EXPECT_EQ(second.error(), QLockFile::LockFailedError);

    // A lease dies with its holder, so a crashed process does not block the name forever.
    holder.kill();
    holder.waitForFinished(10000);
    EXPECT_TRUE(second.tryLock(0));
}

TEST(Log_file_lease, losing_the_lease_file_does_not_hang_the_logger_that_closes_it)
{
    // Qt warns when the lease's file is already gone; the warning comes back to the logger on the thread that
    // holds the file lock, and must reach standard error instead of waiting on that lock.
    for (const QString& closing : {QStringLiteral("off"), QStringLiteral("release")}) {
        SCOPED_TRACE(closing.toStdString());
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        QProcess holder;
        const QString held_path = start_holder(holder, {"lose-lease", directory.path(), closing});
        ASSERT_FALSE(held_path.isEmpty());
        ASSERT_TRUE(QFile::remove(held_path + ".lock"));
        // Sent after the lock file is removed, so that the close meets a missing lease.
        holder.write("go\n");
        if (!holder.waitForReadyRead(30000)) {
            holder.kill();
            holder.waitForFinished(10000);
            FAIL() << "the logger hung while closing its file";
        }
        EXPECT_EQ(QString::fromUtf8(holder.readLine()).trimmed(), "finished");
        ASSERT_TRUE(holder.waitForFinished(30000));
        EXPECT_EQ(holder.exitCode(), 0);
        EXPECT_TRUE(holder.readAllStandardError().contains("Could not remove our own lock file"));
    }
}

TEST(Log_file_lease, logger_without_its_lease_logs_without_a_file)
{
    const Logger_sandbox sandbox(QStringLiteral("leased"));
    const QDir directory(sandbox.directory.path());
    QStringList lock_paths;
    // The file name depends on the second it is made in, so seven candidates are locked, from one
    // second ago to five ahead.
    const std::time_t now = std::time(nullptr);
    for (std::time_t when = now - 1; when <= now + 5; ++when)
        lock_paths.append(directory.filePath(log_file_name_at("leased", when)) + ".lock");
    QProcess holder;
    ASSERT_EQ(start_holder(holder, QStringList{"lock"} + lock_paths), "ready");

    sorvane::test::Recorded_entries recorded;
    Stderr_capture captured;
    QVX_logger::instance()->log(Log_entry::info, "x", 0);
    // The second entry shows that the failure is reported once while both entries still get
    // recorded.
    QVX_logger::instance()->log(Log_entry::info, "y", 0);
    const QString console = QString::fromUtf8(captured.text());
    // Kept until after both calls, since the locks must be held while they run.
    stop_holder(holder);

    EXPECT_TRUE(console.startsWith("Failed to acquire log file lease: " + directory.path()))
        << console.toStdString();
    EXPECT_EQ(console.count("Failed to acquire"), 1);
    EXPECT_TRUE(QVX_logger::instance()->get_log_file_path().isEmpty());
    EXPECT_EQ(recorded.entries.size(), 2);
    EXPECT_TRUE(directory.entryList({"*.qvx_log"}, QDir::Files).isEmpty());
}

}
