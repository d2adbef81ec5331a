/*
 * Runs real programs, mostly shell scripts, through run_process and checks the result for each
 * kind of ending: exit, signal, time limit, cancellation, output limit, refusing consumer and
 * failed start. For group cleanup, a script prints its process group as its first line, and the
 * test then counts that group's members in /proc. Scripts meant to be cut short finish with a long
 * sleep or wait, so an early return shows that the runner ended them. Messages begin with the
 * label or, without one, the program's path, and most error codes begin with error_prefix or,
 * without one, "process".
 */
#include "git/process_run.h"
#include "tests/git/process_group_probe.h"
#include "tests/support/event_wait.h"
#include "tests/support/git_repository_fixture.h"
#include "tests/support/process_signal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace sorvane {
namespace {

const QString shell = QStringLiteral("/bin/sh");

Git_process_result run_shell(const QString& script, Process_options options = {})
{
    return run_process(shell, {QStringLiteral("-c"), script}, std::move(options));
}

TEST(Process_runner, a_timed_out_run_has_its_whole_process_group_gone_before_it_returns)
{
    // The run limit counts from the run's start; the shell must have printed its group by then, so the limit
    // leaves room for a slow machine.
    Process_options options;
    options.timeout_ms = 2000;
    QElapsedTimer clock;
    clock.start();
    // The shell leads its own group; two background sleepers stay in that group.
    const Git_process_result result =
        run_shell(QStringLiteral("cut -d' ' -f5 /proc/self/stat; sleep 30 & sleep 30 & wait"), options);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(result.state, Process_result_state::timed_out);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.custody_settled);
    // The shell was ended by the runner and did not exit by itself, so there is no exit code and
    // -1 stands in for it.
    EXPECT_EQ(result.exit_code, -1);
    // Ending the group may take past the first 1 s wait on a starved machine; the run then says so instead.
    if (result.error_code == QStringLiteral("process_custody_wait_expired"))
        EXPECT_EQ(result.error, QStringLiteral("/bin/sh exceeded its initial native-cleanup wait. Its original "
                                               "process custody has now physically settled."));
    else {
        EXPECT_EQ(result.error, QStringLiteral("/bin/sh timed out."));
        EXPECT_EQ(result.error_code, QStringLiteral("process_timeout"));
    }
    // cut prints field 5 of its own stat line, and a non-interactive shell keeps its children in
    // its own group, so this is the group of the shell and both sleepers. Empty output would give
    // 0, which the next check catches.
    const qint64 group = test::leading_number(result.standard_output);
    ASSERT_GT(group, 1) << result.standard_output.toStdString();
    // Counted once, without polling, because the group has to be gone by the time run_process
    // returns.
    EXPECT_EQ(test::live_process_group_members(group), 0);
}

TEST(Process_runner, cancellation_while_running_stops_the_group_and_keeps_the_output)
{
    // The runner writes standard input only once the run has started, so the shell's mark says: started, and
    // both sleepers are in the group.
    const QTemporaryDir directory;
    const QString mark = directory.filePath(QStringLiteral("running"));
    Process_options options;
    // The newline lets read return, touch then creates the mark, and the predicate sees the file
    // and cancels the run.
    options.standard_input = QByteArray("go\n");
    options.cancellation_predicate = [&mark] { return QFileInfo::exists(mark); };
    const Git_process_result result = run_shell(
        QStringLiteral("cut -d' ' -f5 /proc/self/stat; sleep 30 & sleep 30 & read line; touch '%1'; wait")
            .arg(mark),
        options);
    EXPECT_EQ(result.state, Process_result_state::cancelled);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.error, QStringLiteral("/bin/sh was cancelled."));
    EXPECT_EQ(result.error_code, QStringLiteral("process_cancelled"));
    const qint64 group = test::leading_number(result.standard_output);
    ASSERT_GT(group, 1);
    EXPECT_EQ(test::live_process_group_members(group), 0);
}

TEST(Process_runner, a_signal_to_the_applications_whole_group_leaves_no_process_of_the_workload)
{
    // Ctrl-C in the application's terminal, the terminal's hang-up and a kill of the application's group
    // reach every member of that group; the custody owner is not one of them, so it ends the workload.
    for (const int signal_number : {SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        QProcess caller;
        // Runs in the child before the program is loaded and makes it lead a new group whose id is
        // its own process id. Without it, the signal sent below to that id would find no such
        // group.
        caller.setChildProcessModifier([] { ::setpgid(0, 0); });
        caller.start(QCoreApplication::applicationDirPath() + QStringLiteral("/process_group_signal_caller"));
        ASSERT_TRUE(caller.waitForStarted(10000));
        ASSERT_TRUE(caller.waitForReadyRead(20000)) << caller.readAllStandardError().toStdString();
        // This is the group of the git command, not of the caller. The signal goes to the caller's
        // group, while the checks watch this one.
        const qint64 group = test::leading_number(caller.readLine());
        ASSERT_GT(group, 1);
        // The group id is printed before the sleepers are started, so having read it does not
        // prove that they exist yet.
        ASSERT_TRUE(test::wait_until([group] { return test::live_process_group_members(group) >= 3; }, 20000))
            << "git, its shell and the sleepers";

        ASSERT_EQ(sorvane::test::signal_process_group(static_cast<pid_t>(caller.processId()), signal_number),
                  0);
        EXPECT_TRUE(caller.waitForFinished(20000));
        // The caller has to die from the signal itself; a normal exit would mean that it outlived
        // the signal and finished its run.
        EXPECT_EQ(caller.exitStatus(), QProcess::CrashExit);
        // Polled, because the caller is already dead and the owner ends the workload on its own
        // time, with no call here whose return marks the end.
        const bool emptied =
            test::wait_until([group] { return test::live_process_group_members(group) == 0; }, 10000);
        EXPECT_TRUE(emptied) << test::live_process_group_members(group) << " left";
        // The sleepers would otherwise stay for up to 300 s after a failed check.
        if (!emptied)
            sorvane::test::signal_process_group(static_cast<pid_t>(group), SIGKILL);
    }
}

TEST(Process_runner, output_limits)
{
    struct Case {
        const char* name;
        QString script;
        // An empty optional leaves that limit unset, so a case exercises just the one limit it
        // fills in.
        std::optional<qint64> stdout_bytes;
        std::optional<int> stdout_lines;
        std::optional<qint64> stderr_bytes;
        Stderr_overflow overflow;
        Process_result_state state;
        const char* code;
        QByteArray standard_output;
        qsizetype standard_error_size;
    };
    // The byte limit cuts exactly: of 25 bytes the first 10 are kept. The line limit does not cut:
    // the third line breaks the limit of 2, yet the whole chunk stays. For standard error both
    // policies keep 100 of 1000 bytes, but keep_head lets the run finish while fail ends it, which
    // is why only the failing script needs a sleep after its output.
    const Case cases[] = {
        {"byte limit",
         QStringLiteral("printf 'aaaaaaaaaabbbbbbbbbbccccc'; sleep 30"),
         10,
         {},
         {},
         Stderr_overflow::fail,
         Process_result_state::output_limit_exceeded,
         "process_too_large",
         "aaaaaaaaaa",
         0},
        {"line limit keeps the chunk",
         QStringLiteral("printf 'a\\nb\\nc\\n'; sleep 30"),
         {},
         2,
         {},
         Stderr_overflow::fail,
         Process_result_state::output_limit_exceeded,
         "process_too_many_lines",
         "a\nb\nc\n",
         0},
        {"standard error kept to its head",
         QStringLiteral("head -c 1000 /dev/zero >&2"),
         {},
         {},
         100,
         Stderr_overflow::keep_head,
         Process_result_state::finished,
         "",
         "",
         100},
        {"standard error over its limit",
         QStringLiteral("head -c 1000 /dev/zero >&2; sleep 30"),
         {},
         {},
         100,
         Stderr_overflow::fail,
         Process_result_state::error_output_limit_exceeded,
         "process_stderr_too_large",
         "",
         100},
    };
    for (const Case& c : cases) {
        Process_options options;
        options.stdout_byte_limit = c.stdout_bytes;
        options.stdout_line_limit = c.stdout_lines;
        options.stderr_byte_limit = c.stderr_bytes;
        options.stderr_overflow = c.overflow;
        QElapsedTimer clock;
        clock.start();
        const Git_process_result result = run_shell(c.script, options);
        EXPECT_LT(clock.elapsed(), 10000) << c.name;
        EXPECT_EQ(result.state, c.state) << c.name;
        EXPECT_EQ(result.error_code, QString::fromLatin1(c.code)) << c.name;
        EXPECT_EQ(result.standard_output, c.standard_output) << c.name;
        EXPECT_EQ(result.standard_error.size(), c.standard_error_size) << c.name;
    }
}

TEST(Process_runner, start_phase_outcomes)
{
    test::Script_directory scripts;
    scripts.write_script(QStringLiteral("hello"), "echo found");

    Process_options cancelled;
    // True from the outset, so the run is cancelled before anything starts and started stays
    // false.
    cancelled.cancellation_predicate = [] { return true; };
    cancelled.label = QStringLiteral("Lookup");
    cancelled.error_prefix = QStringLiteral("lookup");
    const Git_process_result before = run_shell(QStringLiteral("true"), cancelled);
    EXPECT_EQ(before.state, Process_result_state::cancelled);
    EXPECT_FALSE(before.started);
    EXPECT_EQ(before.error, QStringLiteral("Lookup was cancelled."));
    EXPECT_EQ(before.error_code, QStringLiteral("lookup_cancelled"));

    Process_options no_start_time;
    // A start limit of 0 leaves the shell no time to come up. The state is the same as for an
    // expired run limit, so started and the error code are what tell the two apart.
    no_start_time.start_timeout_ms = 0;
    no_start_time.timeout_ms = -1;
    const Git_process_result late = run_shell(QStringLiteral("true"), no_start_time);
    EXPECT_EQ(late.state, Process_result_state::timed_out);
    EXPECT_FALSE(late.started);
    EXPECT_EQ(late.error, QStringLiteral("/bin/sh did not start before the timeout."));
    EXPECT_EQ(late.error_code, QStringLiteral("process_start_timeout"));

    Process_options relative_path;
    QProcessEnvironment environment;
    // This splits into relative/dir, an empty entry and the script directory; the lookup has to
    // get past the first two to find hello in the third.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("relative/dir::") + scripts.path());
    relative_path.environment = environment;
    const Git_process_result found = run_process(QStringLiteral("hello"), {}, relative_path);
    EXPECT_TRUE(found.succeeded) << found.error.toStdString();
    EXPECT_EQ(found.standard_output, "found\n");

    // Without the script directory only the relative and the empty entries remain, and neither may
    // yield a program.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("relative/dir::"));
    relative_path.environment = environment;
    relative_path.error_prefix = QStringLiteral("lookup");
    relative_path.label = QStringLiteral("Lookup");
    const Git_process_result missing = run_process(QStringLiteral("hello"), {}, relative_path);
    EXPECT_EQ(missing.state, Process_result_state::not_started);
    EXPECT_EQ(missing.start_failure, Process_start_failure::program_not_found);
    // Unlike the cancelled run above, this failure ignores both the label and the prefix: the text
    // names the program and the code begins with "process".
    EXPECT_EQ(missing.error, QStringLiteral("hello could not be resolved from PATH."));
    EXPECT_EQ(missing.error_code, QStringLiteral("process_start_failed"));

    const Git_process_result absent = run_process(QStringLiteral("/nonexistent/program"), {}, {});
    EXPECT_EQ(absent.state, Process_result_state::not_started);
    // A path with a slash is not looked up in PATH, so the failure comes from the start itself. It
    // shares its error code with the failed lookup; start_failure tells them apart.
    EXPECT_EQ(absent.start_failure, Process_start_failure::start_failed);
    EXPECT_EQ(absent.error, QStringLiteral("/nonexistent/program could not enter native process custody."));
    EXPECT_EQ(absent.error_code, QStringLiteral("process_start_failed"));
}

TEST(Process_runner, exit_outcomes)
{
    const Git_process_result failed = run_shell(QStringLiteral("echo '  broken line' >&2; exit 3"));
    EXPECT_EQ(failed.state, Process_result_state::finished);
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.succeeded);
    EXPECT_TRUE(failed.normal_exit);
    EXPECT_EQ(failed.exit_code, 3);
    // The error is the trimmed standard error, without the two leading spaces and the newline. A
    // plain non-zero exit has no error code, so a caller has to test succeeded and not the code.
    EXPECT_EQ(failed.error, QStringLiteral("broken line"));
    EXPECT_TRUE(failed.error_code.isEmpty());

    const Git_process_result quiet = run_shell(QStringLiteral("exit 1"));
    // With nothing on standard error, the text falls back to the exit code.
    EXPECT_EQ(quiet.error, QStringLiteral("/bin/sh exited with code 1"));

    // The shell kills itself, which still counts as finished; normal_exit is what separates this
    // from an exit, as the code is -1.
    const Git_process_result signalled = run_shell(QStringLiteral("kill -9 $$"));
    EXPECT_EQ(signalled.state, Process_result_state::finished);
    EXPECT_FALSE(signalled.normal_exit);
    EXPECT_EQ(signalled.exit_code, -1);
    EXPECT_EQ(signalled.error, QStringLiteral("/bin/sh exited with code -1"));

    const Git_process_result fine = run_shell(QStringLiteral("echo out; echo err >&2"));
    EXPECT_TRUE(fine.succeeded);
    EXPECT_TRUE(fine.custody_settled);
    EXPECT_EQ(fine.standard_output, "out\n");
    EXPECT_EQ(fine.standard_error, "err\n");
    // Output on standard error does not become an error when the exit code is 0.
    EXPECT_TRUE(fine.error.isEmpty());
}

TEST(Process_runner, standard_input_is_written_and_closed)
{
    Process_options with_input;
    with_input.standard_input = QByteArray("line one\nline two\n");
    // cat ends only at the end of its input, so getting a result shows that the input was closed
    // after the last byte.
    EXPECT_EQ(run_process(QStringLiteral("/bin/cat"), {}, with_input).standard_output,
              "line one\nline two\n");

    Process_options empty_input;
    // Holds an empty array, which differs from no value at all: the input is closed at once and
    // cat ends without output.
    empty_input.standard_input.emplace();
    empty_input.timeout_ms = 10000;
    const Git_process_result ended = run_process(QStringLiteral("/bin/cat"), {}, empty_input);
    EXPECT_TRUE(ended.succeeded);
    EXPECT_TRUE(ended.standard_output.isEmpty());

    // Without input the child's standard input stays open: cat waits until the run limit.
    Process_options open_input;
    open_input.timeout_ms = 300;
    EXPECT_EQ(run_process(QStringLiteral("/bin/cat"), {}, open_input).state, Process_result_state::timed_out);
}

TEST(Process_runner, a_consumer_takes_the_output_or_stops_the_run)
{
    QByteArray streamed;
    Process_options consuming;
    // The consumer takes the output in place of the result, so standard_output stays empty. 200000
    // bytes exceed what a pipe usually holds, so the data comes in several chunks and has to be
    // appended.
    consuming.stdout_consumer = [&streamed](const QByteArray& chunk) {
        streamed += chunk;
        return true;
    };
    const Git_process_result taken = run_shell(QStringLiteral("head -c 200000 /dev/zero"), consuming);
    EXPECT_TRUE(taken.succeeded);
    EXPECT_EQ(streamed.size(), 200000);
    EXPECT_TRUE(taken.standard_output.isEmpty());

    Process_options refusing;
    // Refusing the first chunk is enough to end the run, long before the 30 s sleep is over, and
    // the refused bytes are not kept in the result either.
    refusing.stdout_consumer = [](const QByteArray&) { return false; };
    refusing.error_prefix = QStringLiteral("stream");
    const Git_process_result refused =
        run_shell(QStringLiteral("head -c 200000 /dev/zero; sleep 30"), refusing);
    EXPECT_EQ(refused.state, Process_result_state::output_consumer_failed);
    EXPECT_EQ(refused.error, QStringLiteral("/bin/sh output could not be consumed."));
    EXPECT_EQ(refused.error_code, QStringLiteral("stream_stdout_consumer_failed"));
    EXPECT_TRUE(refused.standard_output.isEmpty());
}

}
}
