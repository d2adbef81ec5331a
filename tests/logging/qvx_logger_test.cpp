/*
 * Checks how the process-wide logger turns messages into stamped, tagged lines, how those lines
 * reach recorders, the log file and standard error, and how repeated messages are held back. Tests
 * that log create a Logger_sandbox first, because QVX_logger::instance() is one object shared by
 * the whole process. Expected lines begin with T, the fixed time stamp in force unless a test
 * replaces it. The file is opened by the first entry, so a test has to log before it can expect a
 * path. The failure and rate-limit tests at the end log nothing and check the deciding functions
 * directly.
 */
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"
#include "tests/logging/logger_test_support.h"
#include "tests/logging/stderr_capture.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>

namespace {

using sorvane::test::log_file_name_at;
using sorvane::test::Logger_sandbox;
using sorvane::test::read_file;
using sorvane::test::Recorded_entries;
using sorvane::test::Stderr_capture;

// Casts a plain number to a level, so that the case table can hold 0 and 3 beside the named
// levels.
Log_entry::Level level_of(int value)
{
    return static_cast<Log_entry::Level>(value);
}

// A tag appears only for a level that is exactly one of the named ones; 0 and 3 (two bits set) put
// the message straight after the stamp. Line breaks at the end of a message are dropped, an inner
// \r\n becomes \n, and a lone \r is spelled out as <U+000D>.
TEST(Qvx_logger_line, composes_time_stamp_tag_and_sanitised_message)
{
    const Logger_sandbox sandbox;
    const struct {
        int level;
        std::string message;
        QString text;
        // Length of everything before the message. The stamp T counts 1 and a tag with its
        // separator and padding counts 12, as in ": WARNING:  ", which makes 13; without a tag
        // only the 1 remains.
        int prefix_length;
    } cases[] = {
        {Log_entry::warning, "Settings file missing.", "T: WARNING:  Settings file missing.", 13},
        {Log_entry::error, "a", "T: ERROR:    a", 13},
        {Log_entry::info, "a", "T: INFO:     a", 13},
        {Log_entry::external, "a", "T: EXTERNAL: a", 13},
        {Log_entry::debug_info, "a", "T: DBG_INFO: a", 13},
        {Log_entry::debug_warning, "a", "T: DBG_WARN: a", 13},
        {0, "no tag", "Tno tag", 1},
        {3, "two bits", "Ttwo bits", 1},
        {Log_entry::info, "ends\r\n\n", "T: INFO:     ends", 13},
        {Log_entry::info, "in\rside", "T: INFO:     in<U+000D>side", 13},
        {Log_entry::info, "a\r\nb", "T: INFO:     a\nb", 13},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps the count at one entry per case.
        Recorded_entries recorded;
        QVX_logger::instance()->log(level_of(c.level), c.message, 7);
        ASSERT_EQ(recorded.entries.size(), 1);
        const Log_entry& entry = recorded.entries.first();
        EXPECT_EQ(entry.text, c.text) << c.message;
        EXPECT_EQ(entry.prefix_length, c.prefix_length) << c.message;
        EXPECT_EQ(entry.level, level_of(c.level));
        EXPECT_EQ(entry.stream_id, 7u);
    }
}

TEST(Qvx_logger_line, prefix_length_counts_utf16_units_of_the_time_stamp)
{
    const Logger_sandbox sandbox;
    // The four escaped bytes are one character outside the basic plane, so it takes two UTF-16
    // units in a QString.
    QVX_logger::instance()->set_static_timestamp("\xF0\x9F\x95\x90 12:00");
    Recorded_entries recorded;
    qz_error() << "x";
    ASSERT_EQ(recorded.entries.size(), 1);
    // Two units for the surrogate pair, six for " 12:00" and twelve for the padded tag give 20.
    // Counting UTF-8 bytes would give 22, and the mid() call below would then cut into the
    // message.
    EXPECT_EQ(recorded.entries[0].prefix_length, 2 + 6 + 12);
    EXPECT_EQ(recorded.entries[0].text.mid(recorded.entries[0].prefix_length), "x");
}

TEST(Qvx_logger_line, clock_time_stamp_when_no_fixed_one)
{
    const Logger_sandbox sandbox;
    const QRegularExpression clock_line("^\\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{2} "
                                        "\\d{2}:\\d{2}:\\d{2}: INFO:     m$");
    // An empty fixed stamp has to act like no fixed stamp at all: both rounds must fall back to
    // the clock.
    for (const bool empty_fixed_stamp : {true, false}) {
        if (empty_fixed_stamp)
            QVX_logger::instance()->set_static_timestamp("");
        else
            QVX_logger::instance()->clear_timestamp_overrides();
        Recorded_entries recorded;
        QVX_logger::instance()->log(Log_entry::info, "m", 0);
        ASSERT_EQ(recorded.entries.size(), 1);
        EXPECT_TRUE(clock_line.match(recorded.entries[0].text).hasMatch())
            << recorded.entries[0].text.toStdString();
    }
}

// The limit applies to the UTF-8 size of the whole line, stamp and tag included, and the same
// shortened line goes to recorders and to the file.
TEST(Qvx_logger_line, over_long_message_is_cut_with_the_marker)
{
    const Logger_sandbox sandbox;
    Recorded_entries recorded;
    QVX_logger::instance()->log(Log_entry::error, std::string(70000, 'x'), 0);
    ASSERT_EQ(recorded.entries.size(), 1);
    const QByteArray line = recorded.entries[0].text.toUtf8();
    // 65514 bytes are kept and the marker adds 22, which makes 65536. The prefix takes 13 of the
    // kept bytes, so 65501 of the 70000 x's survive.
    EXPECT_EQ(line.size(), 65514 + 22);
    EXPECT_TRUE(line.endsWith("x [log entry truncated]"));

    const QByteArray file = read_file(QVX_logger::instance()->get_log_file_path());
    EXPECT_EQ(file, line + "\n");
}

// Each stream here is a temporary that lives until the end of its statement, so its pieces arrive
// as a single record rather than one per << operator.
TEST(Log_stream, formats_values_and_hands_the_record_over_once)
{
    const Logger_sandbox sandbox;
    Recorded_entries recorded;
    qz_warning() << "count=" << 42 << " path=" << QString("/tmp/\u00e9") << ' ' << std::string("s") << -3
                 << QStringView(u"!");
    // The suffix is joined to the end of the streamed text, and the last argument comes back as
    // the entry's stream_id.
    Log_stream(Log_entry::external, true, " (+2 suppressed)", 9) << "tool said hi";
    // A stream built with false must leave no record, which is why six statements plus this one
    // are not all counted below.
    Log_stream(Log_entry::info, false, "suffix", 0) << "never";
    // An empty message still makes an entry; it is the one at index 2.
    qz_error() << "";
    qz_debug_info() << "d";
    qz_debug_warning() << "w";

    ASSERT_EQ(recorded.entries.size(), 5);
    EXPECT_EQ(recorded.entries[0].text, QString("T: WARNING:  count=42 path=/tmp/\u00e9 s-3!"));
    EXPECT_EQ(recorded.entries[1].text, "T: EXTERNAL: tool said hi (+2 suppressed)");
    EXPECT_EQ(recorded.entries[1].stream_id, 9u);
    EXPECT_EQ(recorded.entries[2].level, Log_entry::error);
    EXPECT_EQ(recorded.entries[3].level, Log_entry::debug_info);
    EXPECT_EQ(recorded.entries[4].level, Log_entry::debug_warning);
}

TEST(Qvx_logger_file, first_entry_opens_a_leased_file_named_after_prefix_time_and_process)
{
    const Logger_sandbox sandbox(QStringLiteral("unit"));
    QVX_logger* logger = QVX_logger::instance();
    // Merely having a file policy must not create anything on disk.
    EXPECT_TRUE(logger->get_log_file_path().isEmpty());
    EXPECT_TRUE(QDir(sandbox.directory.path()).entryList(QDir::Files).isEmpty());

    Stderr_capture captured;
    // The capture is already in place here, so the console copy of both entries lands in the
    // temporary file.
    logger->set_stderr_logging_enabled(true);
    logger->log(Log_entry::info, "a\nb\nc", 0);
    logger->log(Log_entry::warning, "next", 0);
    const QByteArray console = captured.text();

    const QString path = logger->get_log_file_path();
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo info(path);
    EXPECT_EQ(QDir(info.absolutePath()).canonicalPath(), QDir(sandbox.directory.path()).canonicalPath());
    // The file name carries the real clock time even though the lines carry the fixed stamp T. Its
    // time part has underscores where a log line has colons.
    const QRegularExpression name(
        "^unit_log_\\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}_\\d{2}_\\d{2}_(\\d+)\\.qvx_log$");
    const QRegularExpressionMatch match = name.match(info.fileName());
    ASSERT_TRUE(match.hasMatch()) << info.fileName().toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), QCoreApplication::applicationPid());
    // The lease is a file beside the log with .lock added to the full name, and it exists for as
    // long as the log is open.
    EXPECT_TRUE(QFileInfo::exists(path + ".lock"));

    // In the file, continuation lines of one entry start with "| ", so a line without it begins a
    // new entry. The console copy keeps the message's own line breaks unmarked.
    EXPECT_EQ(read_file(path), "T: INFO:     a\n| b\n| c\nT: WARNING:  next\n");
    EXPECT_EQ(console, "T: INFO:     a\nb\nc\nT: WARNING:  next\n");
}

// With no prefix in the policy the file name starts with qvx in its place, not with a bare
// underscore.
TEST(Qvx_logger_file, empty_policy_prefix_means_qvx)
{
    const Logger_sandbox sandbox{QString()};
    QVX_logger::instance()->log(Log_entry::info, "x", 0);
    EXPECT_TRUE(QFileInfo(QVX_logger::instance()->get_log_file_path()).fileName().startsWith("qvx_log_"));
}

TEST(Qvx_logger_file, switching_off_closes_and_announces_and_switching_on_reopens)
{
    const Logger_sandbox sandbox;
    QVX_logger* logger = QVX_logger::instance();
    QStringList announced;
    QObject context;
    QObject::connect(logger, &QVX_logger::log_file_path_changed, &context,
                     [&announced](const QString& path) { announced.append(path); });

    logger->log(Log_entry::info, "one", 0);
    const QString first = logger->get_log_file_path();
    ASSERT_FALSE(first.isEmpty());
    logger->set_file_logging_enabled(false);
    // Switching off takes effect at once: the path is cleared and the lease is gone before the
    // next call.
    EXPECT_TRUE(logger->get_log_file_path().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(first + ".lock"));
    logger->log(Log_entry::info, "while off", 0);

    // Switching on only permits logging to a file again; the path stays empty until the next entry
    // opens one.
    logger->set_file_logging_enabled(true);
    EXPECT_TRUE(logger->get_log_file_path().isEmpty());
    logger->log(Log_entry::info, "two", 0);
    const QString second = logger->get_log_file_path();
    ASSERT_FALSE(second.isEmpty());

    // Three changes are announced: the first file, the empty path on closing, and the reopened
    // file. Switching on by itself announces nothing.
    EXPECT_EQ(announced, QStringList({first, QString(), second}));
    // File names resolve to a second, so a quick reopen in the same process can give the same
    // name. The text is then read once instead of twice.
    const QByteArray text = read_file(first) + (first == second ? QByteArray() : read_file(second));
    EXPECT_FALSE(text.contains("while off"));
    EXPECT_TRUE(text.contains("T: INFO:     one\n"));
    EXPECT_TRUE(text.contains("T: INFO:     two\n"));
}

TEST(Qvx_logger_file, missing_directory_is_reported_once_and_entries_still_recorded)
{
    const Logger_sandbox sandbox;
    QVX_logger* logger = QVX_logger::instance();
    // An empty directory leaves the logger nowhere to put a file, so each entry would meet the
    // same failure.
    logger->set_log_file_policy(QString(), "x");
    Recorded_entries recorded;
    Stderr_capture captured;
    logger->log(Log_entry::info, "one", 0);
    logger->log(Log_entry::info, "two", 0);
    EXPECT_EQ(captured.text(),
              "Failed to initialize log file because the persistent storage directory is unavailable.\n");
    EXPECT_TRUE(logger->get_log_file_path().isEmpty());
    // Losing the file must not cost the recorders anything: both entries still arrive although
    // only one error was printed.
    EXPECT_EQ(recorded.entries.size(), 2);
}

TEST(Qvx_logger_file, unopenable_file_is_reported_and_its_lease_released)
{
    const Logger_sandbox sandbox;
    const QDir directory(sandbox.directory.path());
    // Directories in place of every name the file could get in the next seconds make the opening fail.
    const std::time_t now = std::time(nullptr);
    // Seven names are blocked, from one second back to five ahead, so the clock may tick over
    // between this loop and the log call.
    for (std::time_t when = now - 1; when <= now + 5; ++when)
        ASSERT_TRUE(directory.mkdir(log_file_name_at("t", when)));

    Stderr_capture captured;
    QVX_logger::instance()->log(Log_entry::info, "x", 0);
    const QString console = QString::fromUtf8(captured.text());
    EXPECT_TRUE(console.startsWith("Failed to open log file: " + directory.path())) << console.toStdString();
    EXPECT_TRUE(QVX_logger::instance()->get_log_file_path().isEmpty());
    // A failed opening must not leave its lease file behind in the directory.
    EXPECT_TRUE(directory.entryList({"*.lock"}, QDir::Files).isEmpty());
}

TEST(Qvx_logger_file, path_changes_from_a_worker_announce_only_the_newest)
{
    const Logger_sandbox sandbox;
    QVX_logger* logger = QVX_logger::instance();
    QStringList announced;
    QObject context;
    QObject::connect(logger, &QVX_logger::log_file_path_changed, &context,
                     [&announced](const QString& path) { announced.append(path); });

    // The worker changes the path three times: opened, cleared, opened again. The context object
    // lives on the test's thread, so the handler runs there and the list needs no lock.
    std::thread worker([logger] {
        logger->log(Log_entry::info, "one", 0);
        logger->set_file_logging_enabled(false);
        logger->set_file_logging_enabled(true);
        logger->log(Log_entry::info, "two", 0);
    });
    worker.join();
    const QString newest = logger->get_log_file_path();
    ASSERT_FALSE(newest.isEmpty());
    // Nothing reaches the handler until this thread handles events. By then the earlier paths are
    // out of date, and only the current one may be announced.
    sorvane::test::pump_events(50);
    EXPECT_EQ(announced, QStringList{newest});
}

// Only the latest text is remembered for a key: after "e" and then "other", "e" counts as new
// again.
TEST(Qvx_logger_failures, logged_once_per_key_until_the_text_changes_or_is_reset)
{
    QVX_logger* logger = QVX_logger::instance();
    const QString key = QStringLiteral("failure-test-key");
    // Failure keys live in the shared logger, so the key is cleared first to make the result
    // independent of earlier runs in this process.
    logger->reset_failure(key);
    EXPECT_TRUE(logger->should_log_failure(key, "e"));
    EXPECT_FALSE(logger->should_log_failure(key, "e"));
    EXPECT_TRUE(logger->should_log_failure(key, "other"));
    EXPECT_TRUE(logger->should_log_failure(key, "e"));
    EXPECT_FALSE(logger->should_log_failure(key, "e"));
    logger->reset_failure(key);
    EXPECT_TRUE(logger->should_log_failure(key, "e"));
    // An empty key is not tracked, so the same text is allowed twice in a row.
    EXPECT_TRUE(logger->should_log_failure(QString(), "e"));
    EXPECT_TRUE(logger->should_log_failure(QString(), "e"));
    logger->reset_failure(QString());
}

// The result packs two numbers: the low 32 bits are 1 when the call may log, and the high 32 bits
// hold how many calls were suppressed before it. A plain 0 means suppressed.
TEST(Qvx_logger_rate_limit, suppresses_within_the_interval_and_counts)
{
    std::atomic<long long> last{0};
    std::atomic<unsigned int> suppressed{0};
    EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(last, suppressed, 10), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(last, suppressed, 10), 0u);
    // The call site owns the counter: moving the last allowed call back stands for the interval passing.
    last.store(last.load() - 10'100'000'000LL);
    // Moving the stored time back by 10.1 seconds, in nanoseconds, passes the 10 second interval.
    // The three refused calls come back in the high half, and the counter starts again from zero.
    EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(last, suppressed, 10), (std::uint64_t{3} << 32) + 1);
    EXPECT_EQ(suppressed.load(), 0u);

    std::atomic<long long> long_last{0};
    // An interval of 1e30 seconds does not fit a 64-bit nanosecond count; it must still act as a
    // very long wait and not wrap round to a short one.
    EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(long_last, suppressed, 1e30), 1u);
    EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(long_last, suppressed, 1e30), 0u);

    // Zero, a negative value and one shorter than a nanosecond all mean no limit. A count left
    // over from earlier is still handed out, and an immediate second call is allowed as well.
    for (const double unlimited : {0.0, -1.0, 1e-12}) {
        std::atomic<long long> free_last{0};
        suppressed = 1;
        EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(free_last, suppressed, unlimited),
                  (std::uint64_t{1} << 32) + 1);
        suppressed = 0;
        EXPECT_EQ(qvx_log_detail::throttle_seconds_counted(free_last, suppressed, unlimited), 1u);
    }
}

TEST(Qvx_logger_rate_limit, suppressed_suffix)
{
    EXPECT_EQ(qvx_log_detail::make_suppressed_suffix(0), "");
    EXPECT_EQ(qvx_log_detail::make_suppressed_suffix(3), " (+3 suppressed)");
    // The number shown stops at 1000000000, so the larger count of 4000000000 is printed as that
    // cap.
    EXPECT_EQ(qvx_log_detail::make_suppressed_suffix(4000000000u), " (+1000000000 suppressed)");
}

}
