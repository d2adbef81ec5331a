/*
 * Checks that fatal messages reach stderr, the log and the diagnostic file with the expected
 * wording, whether they come from direct calls, uncaught exceptions or Qt's own messages, and that
 * startup settings steer the logger. Cases that end the process run in a death-test child; the
 * parent then reads the file the child left in the fixture's temporary directory. The path, the
 * message handler, the logger and the runtime names are process-wide, so tests put back what they
 * change.
 */
#include "framework/runtime_paths.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"
#include "tests/logging/logger_test_support.h"
#include "tests/logging/stderr_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace {

using sorvane::test::Logger_sandbox;
using sorvane::test::read_file;
using sorvane::test::Recorded_entries;
using sorvane::test::Stderr_capture;

// Random text without braces, so it can go unescaped into a regular expression and a directory
// name.
std::string unique_token()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Restores the configured fatal-diagnostic path and Qt's default message handler.
class Fatal_diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In the fast style the child is forked at the death statement and keeps the parent's
        // token and directory. The threadsafe style would run the test again from its start in the
        // child, with a new token and a new directory, and the parent would look for the wrong
        // text in the wrong place.
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_TRUE(directory.isValid());
    }
    void TearDown() override
    {
        // Cleared before the directory member is destroyed, so the configured path does not
        // outlive the directory it points into.
        qvx_set_fatal_diagnostic_path(QString());
        qInstallMessageHandler(nullptr);
    }
    QTemporaryDir directory;
};

// The default file lands beside the program, so a copy of this program in a temporary directory makes the
// check there and nothing is written beside the build's binaries.
TEST_F(Fatal_diagnostics, fatal_lands_on_stderr_in_the_log_and_in_startup_fatal_log_beside_the_program)
{
    const char* copy_marker = "SORVANE_FATAL_TEST_COPY";
    // The variable tells the two processes apart. Without it the test copies the program, starts
    // the copy with the variable set and judges the outcome; with it the copy goes on to the check
    // below. If the variable were not passed on, the copy would start another copy of itself.
    if (!qEnvironmentVariableIsSet(copy_marker)) {
        const QString copy = directory.filePath(QStringLiteral("fatal_diagnostics_test"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(copy_marker), QStringLiteral("1"));
        run.setProcessEnvironment(environment);
        // gtest reports on stdout and the death tests on stderr; merging them gives a failure
        // message the copy's whole output.
        run.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        run.start(copy, {QStringLiteral("--gtest_filter=%1.%2")
                             .arg(QString::fromLatin1(test->test_suite_name()),
                                  QString::fromLatin1(test->name()))});
        ASSERT_TRUE(run.waitForFinished(120000));
        const QByteArray output = run.readAll();
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: gtest also returns 0 when the filter matches no test.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
        EXPECT_TRUE(QFile::exists(directory.filePath(QStringLiteral("startup_fatal.log"))));
        return;
    }

    // Ties the text found in the file to this very run and not to an earlier one.
    const std::string token = unique_token();
    // The logger switches are changed only in the child and vanish with it. The pattern wants the
    // log line first and the plain line directly after it; the brackets are escaped because they
    // are regular expression syntax.
    EXPECT_DEATH(
        {
            QVX_logger::instance()->set_file_logging_enabled(false);
            QVX_logger::instance()->set_stderr_logging_enabled(true);
            qvx_fatal("git", token);
        },
        ": ERROR:    FATAL \\[git\\]: " + token + "\nFATAL \\[git\\]: " + token);
    const QString default_file = QCoreApplication::applicationDirPath() + "/startup_fatal.log";
    EXPECT_TRUE(read_file(default_file).contains(QByteArray::fromStdString("FATAL [git]: " + token + "\n")));
}

TEST_F(Fatal_diagnostics, emitted_to_the_configured_path_without_aborting)
{
    // "nested" is not created anywhere; the path is cleaned as text, so the file lands directly in
    // the temporary directory.
    const QString path = directory.filePath("nested/../fatal.log");
    ASSERT_TRUE(qvx_set_fatal_diagnostic_path(path));
    EXPECT_EQ(qvx_fatal_diagnostic_path(), QDir::cleanPath(path));

    Stderr_capture captured;
    qvx_emit_fatal_diagnostic("first");
    qvx_emit_fatal_diagnostic("second");
    EXPECT_EQ(captured.text(), "first\nsecond\n");
    // Both lines are present, so an emission appends to the file and does not replace it.
    EXPECT_EQ(read_file(directory.filePath("fatal.log")), "first\nsecond\n");
}

TEST_F(Fatal_diagnostics, configured_path_must_be_absolute_and_clean)
{
    const QString absolute = directory.filePath("f.log");
    ASSERT_TRUE(qvx_set_fatal_diagnostic_path(absolute));
    EXPECT_FALSE(qvx_set_fatal_diagnostic_path("relative/f.log"));
    // An embedded null character is refused even though the path is absolute.
    EXPECT_FALSE(qvx_set_fatal_diagnostic_path(absolute + QChar(u'\0') + "x"));
    // The two refused values leave the earlier path in force.
    EXPECT_EQ(qvx_fatal_diagnostic_path(), absolute);
    // An empty string is accepted and clears the setting, unlike a relative path.
    EXPECT_TRUE(qvx_set_fatal_diagnostic_path(QString()));
    EXPECT_TRUE(qvx_fatal_diagnostic_path().isEmpty());
}

TEST_F(Fatal_diagnostics, report_logs_an_error_entry_then_emits)
{
    const Logger_sandbox sandbox;
    ASSERT_TRUE(qvx_set_fatal_diagnostic_path(directory.filePath("f.log")));
    Recorded_entries recorded;
    Stderr_capture captured;
    qvx_report_fatal_diagnostic("tag", "went wrong");
    // The match is exact, so the log entry itself must not appear on stderr here; it is seen only
    // in the recorded entries, with its level tag.
    EXPECT_EQ(captured.text(), "FATAL [tag]: went wrong\n");
    ASSERT_EQ(recorded.entries.size(), 1);
    EXPECT_EQ(recorded.entries[0].text, "T: ERROR:    FATAL [tag]: went wrong");
    EXPECT_EQ(read_file(directory.filePath("f.log")), "FATAL [tag]: went wrong\n");
}

TEST_F(Fatal_diagnostics, uncaught_exceptions_are_recorded_by_the_terminate_handler)
{
    // A null raise stands for terminate being called with no exception in flight.
    const struct {
        const char* name;
        void (*raise)();
        const char* line;
    } cases[] = {
        {"standard", [] { throw std::runtime_error("boom"); },
         "FATAL: std::terminate called due to exception: boom"},
        {"unknown", [] { throw 42; }, "FATAL: std::terminate called due to unknown exception."},
        {"none", nullptr, "FATAL: std::terminate called without an active exception."},
    };
    for (const auto& c : cases) {
        const QString path = directory.filePath(QString("terminate_%1.log").arg(c.name));
        EXPECT_DEATH(
            {
                qvx_set_fatal_diagnostic_path(path);
                qvx_install_terminate_handlers();
                if (c.raise) {
                    // Terminate is called inside the handler, where the exception is still the
                    // current one and its text can be read. Letting it escape would not do, since
                    // gtest catches exceptions that leave a death statement and reports a failure.
                    try {
                        c.raise();
                    } catch (...) {
                        std::terminate();
                    }
                }
                std::terminate();
            },
            "");
        // The death pattern is empty and accepts whatever stderr holds, so this exact comparison
        // is the real check. It works because every case has its own file.
        EXPECT_EQ(read_file(path), QByteArray(c.line) + "\n") << c.name;
    }
}

TEST_F(Fatal_diagnostics, qt_messages_map_to_levels_with_their_tag)
{
    const Logger_sandbox sandbox;
    // This also installs the Qt message handler, without which the messages below would not be
    // recorded.
    qvx_install_terminate_handlers();
    Recorded_entries recorded;
    qDebug("x");
    qInfo("info text");
    // Of the three clipboard warnings, the two ending in a full stop are dropped and the one
    // without it is kept, so the filter depends on the exact text. Six messages therefore give
    // four entries.
    qWarning("Unable to obtain clipboard.");
    qWarning("Retrying to obtain clipboard.");
    qWarning("Unable to obtain clipboard");
    qCritical("critical text");
    // Removed before the comparisons so that Qt messages printed later cannot add entries.
    qInstallMessageHandler(nullptr);

    const QStringList expected = {
        "T: DBG_INFO: [qt]x",
        "T: DBG_INFO: [qt]info text",
        "T: DBG_WARN: [qt]Unable to obtain clipboard",
        "T: DBG_WARN: [qt]critical text",
    };
    QStringList texts;
    QList<Log_entry::Level> levels;
    for (const Log_entry& entry : recorded.entries) {
        texts.append(entry.text);
        levels.append(entry.level);
    }
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(levels, QList<Log_entry::Level>({Log_entry::debug_info, Log_entry::debug_info,
                                               Log_entry::debug_warning, Log_entry::debug_warning}));
}

TEST_F(Fatal_diagnostics, qt_fatal_message_is_logged_emitted_and_aborts)
{
    const QString path = directory.filePath("qt_fatal.log");
    // The log entry carries "[qt_fatal]" and the emitted line "FATAL [qt]: "; only the second goes
    // to the diagnostic file, as the check after it shows.
    EXPECT_DEATH(
        {
            QVX_logger::instance()->set_file_logging_enabled(false);
            QVX_logger::instance()->set_stderr_logging_enabled(true);
            qvx_set_fatal_diagnostic_path(path);
            qvx_install_terminate_handlers();
            qFatal("broken %d", 7);
        },
        ": ERROR:    \\[qt_fatal\\]broken 7\nFATAL \\[qt\\]: broken 7");
    EXPECT_EQ(read_file(path), "FATAL [qt]: broken 7\n");
}

TEST_F(Fatal_diagnostics, runtime_identity_points_the_log_file_at_the_persistent_directory)
{
    const Logger_sandbox sandbox;
    // The directory lies in the user's real configuration location. The random name keeps it apart
    // from existing data, so the recursive removal at the end deletes only what this test made.
    const QString subdir = "Brannoway/identity_test_" + QString::fromStdString(unique_token());
    qvx_apply_runtime_identity("identity_app", subdir);
    QVX_logger::instance()->log(Log_entry::info, "x", 0);
    const QString path = QVX_logger::instance()->get_log_file_path();

    const QString expected_directory =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(subdir);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(expected_directory).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("identity_app_log_"));
    EXPECT_EQ(get_runtime_log_file_prefix(), "identity_app");

    // Switching file output off closes the log file before its directory is removed; the two calls
    // after it clear the names for later tests.
    QVX_logger::instance()->set_file_logging_enabled(false);
    set_runtime_log_file_prefix(QString());
    set_runtime_persistent_subdir(QString());
    QDir(expected_directory).removeRecursively();
}

TEST_F(Fatal_diagnostics, headless_start_keeps_nothing_for_a_user_interface)
{
    const Logger_sandbox sandbox;
    QVX_logger* logger = QVX_logger::instance();
    const QString subdir = "Brannoway/headless_test_" + QString::fromStdString(unique_token());
    // A null prefix falls back to "qvx".
    qvx_headless_init(nullptr, subdir);
    EXPECT_EQ(get_runtime_log_file_prefix(), "qvx");

    QList<QList<Log_entry>> batches;
    // Declared after batches and so destroyed before it, which cuts the connection while the list
    // captured by reference still exists.
    QObject context;
    QObject::connect(logger, &QVX_logger::log_entries, &context,
                     [&batches](const QList<Log_entry>& batch) { batches.append(batch); });
    qz_warning() << "headless";
    // The warning was logged before this point. Announcing a user interface would be the moment to
    // hand over kept entries, so an empty list shows that none were kept.
    logger->set_gui_initialized(true);
    EXPECT_TRUE(batches.isEmpty());

    // Puts the process-wide logger switches back, replay included, before the directory is
    // removed.
    logger->set_gui_initialized(false);
    logger->set_gui_replay_enabled(true);
    logger->set_file_logging_enabled(false);
    set_runtime_persistent_subdir(QString());
    QDir(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(subdir))
        .removeRecursively();
}

}
