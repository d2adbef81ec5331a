/*
 * Checks how the end of a process is classified and put into words, from a pair of a kind and a
 * value. One table runs each pair through process_end_cause() and both report functions. The
 * second test covers building such a pair from raw fields and the QVX_Process_status object, which
 * takes a plain exit code.
 */
#include "framework/process_exit_report.h"
#include "framework/qvx_process_status.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString git = QStringLiteral("git");

// Kind 1 carries an exit code and kind 2 a signal number; kind 0, used directly in the table,
// means that the status is not known.
qvx::process_exit_t code(int value)
{
    return {1, value};
}

qvx::process_exit_t by_signal(int number)
{
    return {2, number};
}

TEST(Process_exit_report, table)
{
    // Each row holds the pair, its cause, the ordinary report and the one for an end nobody
    // expected. The two texts differ only for plain exit codes and the undetermined status; the
    // others already say what went wrong. A Windows status is stored as a negative int, 0xC0000005
    // as -1073741819, and is printed in hexadecimal again. Values such as -1 may be either an exit
    // code or a status, so the report gives both readings.
    const struct {
        qvx::process_exit_t exit;
        qvx::Process_end_cause cause;
        QString report;
        QString unexpected;
    } cases[] = {
        {code(0), qvx::Process_end_cause::exited, "git exited with code 0.",
         "git ended unexpectedly with exit code 0."},
        {code(3), qvx::Process_end_cause::exited, "git exited with code 3.",
         "git ended unexpectedly with exit code 3."},
        {by_signal(SIGSEGV), qvx::Process_end_cause::crashed,
         "git crashed on a segmentation fault (SIGSEGV).", "git crashed on a segmentation fault (SIGSEGV)."},
        {by_signal(SIGKILL), qvx::Process_end_cause::terminated, "git was terminated by SIGKILL.",
         "git was terminated by SIGKILL."},
        {by_signal(SIGINT), qvx::Process_end_cause::interrupted, "git stopped on an interrupt (SIGINT).",
         "git stopped on an interrupt (SIGINT)."},
        {by_signal(SIGBUS), qvx::Process_end_cause::crashed, "git crashed on a bus error (SIGBUS).",
         "git crashed on a bus error (SIGBUS)."},
        {by_signal(SIGSYS), qvx::Process_end_cause::crashed, "git crashed on a bad system call (SIGSYS).",
         "git crashed on a bad system call (SIGSYS)."},
        {by_signal(SIGUSR1), qvx::Process_end_cause::signaled, "git ended on SIGUSR1.",
         "git ended on SIGUSR1."},
        {by_signal(SIGUSR2), qvx::Process_end_cause::signaled, "git ended on SIGUSR2.",
         "git ended on SIGUSR2."},
        {by_signal(40), qvx::Process_end_cause::signaled, "git ended on signal 40.",
         "git ended on signal 40."},
        {code(int(0xC0000005u)), qvx::Process_end_cause::crashed,
         "git crashed on an access violation (status 0xC0000005).",
         "git crashed on an access violation (status 0xC0000005)."},
        {code(int(0xC0000135u)), qvx::Process_end_cause::could_not_start,
         "git could not start: a required DLL could not be found (status 0xC0000135).",
         "git could not start: a required DLL could not be found (status 0xC0000135)."},
        {code(-1), qvx::Process_end_cause::unattributed,
         "git ended with 0xFFFFFFFF (-1), which is either an exit code or a status Windows ended it on.",
         "git ended with 0xFFFFFFFF (-1), which is either an exit code or a status Windows ended it on."},
        {code(-2), qvx::Process_end_cause::unattributed,
         "git ended with 0xFFFFFFFE (-2), which is either an exit code or a status Windows ended it on.",
         "git ended with 0xFFFFFFFE (-2), which is either an exit code or a status Windows ended it on."},
        {{0, 0},
         qvx::Process_end_cause::undetermined,
         "git ended, and its exit status could not be determined.",
         "git ended unexpectedly, and its exit status could not be determined."},
    };
    for (const auto& c : cases) {
        // The report text names the row in a failure message, as the enumerators alone would not
        // tell which case it was.
        EXPECT_EQ(qvx::process_end_cause(c.exit), c.cause) << c.report.toStdString();
        EXPECT_EQ(qvx::process_exit_report(git, c.exit), c.report);
        EXPECT_EQ(qvx::process_unexpected_exit_report(git, c.exit), c.unexpected);
    }
    EXPECT_STREQ(qvx::process_end_cause_name(qvx::Process_end_cause::could_not_start), "could_not_start");
    // The name here is "unknown" and does not repeat the enumerator, so code that reads these
    // names must not expect "undetermined".
    EXPECT_STREQ(qvx::process_end_cause_name(qvx::Process_end_cause::undetermined), "unknown");
}

TEST(Process_exit_report, fields_and_the_status_singleton)
{
    // Kind 0 allows no value other than 0, and kinds above 2 do not exist; both are refused with
    // an empty optional, while the pair of zeros is valid.
    EXPECT_FALSE(qvx::process_exit_from_fields(0, 5).has_value());
    EXPECT_FALSE(qvx::process_exit_from_fields(3, 0).has_value());
    ASSERT_TRUE(qvx::process_exit_from_fields(0, 0).has_value());
    EXPECT_EQ(qvx::process_exit_from_fields(2, 9)->value, 9);

    const QVX_Process_status status;
    // The number is taken as an exit code, so 0 reads the same as code(0) in the table.
    EXPECT_EQ(status.exit_report(git, 0), QStringLiteral("git exited with code 0."));
    // A program name that looks like a placeholder must come out unchanged. If the name were
    // filled in first and the other values by later arg() calls, "%2" would be replaced by one of
    // them.
    EXPECT_EQ(
        status.exit_report(QStringLiteral("%2"), -1),
        QStringLiteral("%2 ended with 0xFFFFFFFF (-1), which is either an exit code or a status Windows "
                       "ended it on."));
}

}
