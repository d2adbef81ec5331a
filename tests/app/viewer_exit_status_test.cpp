/*
 * Launches the viewer program as a child process and checks what it leaves behind when a launch
 * has to end by itself: exit status, text on standard error and, for some failures, a diagnostic
 * file beside the program. Both tests go through one helper that runs the child to its end and
 * returns status and error text as a value. The first test walks a table of command lines against
 * a copied program. The second plants a settings file in a profile directory before the launch,
 * because the value under test is read from there and not from the arguments.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A status of -1 stands for a run that never started or that crashed. The tests expect 0 or 1, so
// such a run fails its comparison.
struct Viewer_run {
    int status = -1;
    QString standard_error;
};

Viewer_run run_viewer(const QString& program, const QStringList& arguments, const QString& working_directory)
{
    QProcess process;
    process.setWorkingDirectory(working_directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform plugin lets Qt start without a display server, so the tests also run
    // on a machine with no screen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QVX_CONSOLE_LOG"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The child sees end of file on standard input, so a read there cannot hold up the unlimited
    // wait below.
    process.closeWriteChannel();
    // With -1 there is no timeout, and a program that opened a window and stayed up would block
    // here.
    if (!process.waitForFinished(-1))
        return {};
    Viewer_run run;
    // An exit code means something only after a normal exit, so a crash is mapped to -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standard_error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The viewer runs as a copy in a directory of its own, so that the diagnostics it leaves beside itself are
// looked for there and none lands beside the build's programs.
TEST(Viewer_exit_status, command_lines_that_end_before_any_window)
{
    QTemporaryDir scratch;
    const QString program = scratch.filePath(QStringLiteral("sorvane_git_log_viewer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANE_VIEWER_PROGRAM), program));
    const QString beside_the_program = scratch.filePath(QStringLiteral("startup_fatal.log"));
    const QString profile = QStringLiteral("--user-data-dir=") + scratch.filePath(QStringLiteral("profile"));
    struct Case {
        QStringList arguments;
        int status;
        QString standard_error;
    };
    // In the last row the option name follows "--", so it must count as a plain argument: the same
    // relative directory that gives 1 in the first row gives 0 here.
    const std::vector<Case> cases = {
        {{"--user-data-dir", "relative"}, 1, "--user-data-dir requires an absolute directory."},
        {{"--user-data-dir=relative"}, 1, "--user-data-dir requires an absolute directory."},
        {{profile, profile}, 1, "--user-data-dir may be specified only once."},
        {{"--user-data-dir"}, 1, "--user-data-dir requires a directory."},
        {{profile, "--bogus"}, 1, "Unknown option 'bogus'."},
        {{profile, "first", "second"},
         1,
         "Only one repository may be given; the argument \"second\" is left over."},
        {{profile, "--help"}, 0, {}},
        {{profile, "--version"}, 0, {}},
        {{"--help", "--", "--user-data-dir", "relative"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // The cases share one program copy. A file left by an earlier case would make a later
        // check for its absence fail.
        QFile::remove(beside_the_program);
        QTemporaryDir working_directory;
        const Viewer_run run = run_viewer(program, c.arguments, working_directory.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.standard_error.contains(c.standard_error)) << run.standard_error.toStdString();
        // A profile failure comes before the application object exists, with the working directory perhaps
        // the user's repository: its diagnostic goes beside the program all the same.
        EXPECT_FALSE(QFile::exists(working_directory.filePath(QStringLiteral("startup_fatal.log"))));
        QFile fatal(beside_the_program);
        // The message decides whether a file is due. The four profile errors and the leftover
        // argument must write one, while "Unknown option 'bogus'." also ends with 1 but must leave
        // none.
        if (c.standard_error.startsWith(QLatin1String("--user-data-dir")) ||
            c.standard_error.startsWith(QLatin1String("Only one repository"))) {
            ASSERT_TRUE(fatal.open(QIODevice::ReadOnly));
            // The file has to hold this message and nothing else apart from surrounding white
            // space, whereas standard error only has to contain it.
            EXPECT_EQ(QString::fromUtf8(fatal.readAll()).trimmed(), c.standard_error);
        } else {
            EXPECT_FALSE(fatal.exists());
        }
    }
}

TEST(Viewer_exit_status, out_of_range_observation_interval_ends_with_the_cause_and_no_window)
{
    QTemporaryDir profile;
    ASSERT_TRUE(QDir().mkpath(profile.filePath(QStringLiteral("settings/Brannoway"))));
    QFile ini(profile.filePath(QStringLiteral("settings/Brannoway/Sorvane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Zero lies just under the lower bound of 1 ms that the expected message names.
    ini.write("[observation]\ndocument_interval_ms=0\n");
    // Closing flushes the buffered text, so the viewer finds the complete setting when it starts.
    ini.close();

    const Viewer_run run = run_viewer(QStringLiteral(SORVANE_VIEWER_PROGRAM),
                                      {QStringLiteral("--user-data-dir"), profile.path()}, profile.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.standard_error.contains(QStringLiteral("Sorvane Git Log: Document observation setup failed. "
                                                   "cause=Observation interval must be between 1 ms and "
                                                   "24 hours")))
        << run.standard_error.toStdString();
}

}
