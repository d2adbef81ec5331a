/*
 * Runs the real owner program as a separate process and checks its events, its exit status and the
 * processes that remain afterwards. A typical test starts an owner, sends a start request on the
 * channel, reads events up to the final settlement, closes the handles that came with them, and
 * collects the owner. Group_workload supplies a process group that is hard to stop, while Caller
 * puts another process between the test and the owner so that this process can be killed. Events
 * are consumed in order, so a test that reads the started event by itself does not see it again in
 * the later list.
 */
#include "process_custody/native_handle.h"
#include "process_custody/owner_protocol.h"
#include "process_custody/spawn.h"
#include "tests/process_custody/descriptor_count.h"
#include "tests/process_custody/owner_harness.h"
#include "tests/support/process_signal.h"

#include <qvx/platform/process_watch.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <thread>

namespace {

using namespace qvx::process_custody;
using namespace qvx::process_custody::test_support;
using Clock = std::chrono::steady_clock;

// Limit for one wait on events, on a line of output or on an owner's exit, not for a whole test.
constexpr int event_timeout_ms = 15000;
// Termination: 250 ms grace, 1000 ms bound after SIGKILL; the rest is slack
// for a loaded machine.
constexpr int cleanup_limit_ms = 5000;
const std::vector<std::string> control_arguments = {"--control", "3"};
const std::vector<std::string> contract_arguments = {"--control", "3", "--darwin-pty-outcome-v1"};

// Plain numbers, so that a list of expected kinds compares directly with the kind field of
// received events. They have to stay equal to the protocol's event kinds.
constexpr std::uint32_t started = 0;
constexpr std::uint32_t start_failed = 1;
constexpr std::uint32_t exited = 2;
constexpr std::uint32_t group_settlement = 3;
constexpr std::uint32_t identity_confirmed = 4;

// Gives -1 both for the harness's failed wait and for a process ended by a signal, so neither can
// pass for an exit code. A wait status of 768, for example, gives 3.
int exit_code(int wait_status)
{
    return wait_status >= 0 && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

std::vector<std::uint32_t> kinds(const std::vector<Owner_event>& events)
{
    std::vector<std::uint32_t> result;
    for (const Owner_event& event : events)
        result.push_back(event.kind);
    return result;
}

// Each handle is replaced by -1 as it is closed. A second call on the same events then cannot
// close a descriptor number that has since been reused.
void close_handles(std::vector<Owner_event>& events)
{
    for (Owner_event& event : events) {
        close_native_handle(std::exchange(event.observer_handle, -1));
        close_native_handle(std::exchange(event.terminal_handle, -1));
    }
}

// Starts the owner program; called under ASSERT_NO_FATAL_FAILURE, so that no test goes on with the pid of an
// owner that never started.
void start(Owner_run& run, const std::vector<std::string>& arguments = control_arguments)
{
    std::string error;
    ASSERT_TRUE(start_owner(CUSTODY_OWNER_PROGRAM, arguments, &run, &error)) << error;
    ASSERT_GT(run.pid, 0);
}

// The arguments include argv[0], and nothing is added for the caller: an empty list makes a
// request without argv[0], which the rejection test relies on.
Owner_start_request request_for(const std::string& executable, std::vector<std::string> arguments)
{
    Owner_start_request request;
    request.spawn.executable = executable;
    for (std::string& argument : arguments)
        request.spawn.arguments.emplace_back(std::move(argument));
    return request;
}

// The hard-to-stop group, its output on a pipe; fills `members` from its report.
struct Group_workload {
    int output = -1;
    Owner_start_request request;
    std::vector<int> members;
    Group_workload()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        output = ends[0];
        // The argument 3 goes with a group of four in the checks: the root and three further
        // members.
        request = request_for(CUSTODY_GROUP_CHILD, {"group_child", "3"});
        // The write end becomes the workload's standard output. The original descriptors are
        // close-on-exec, so a program started meanwhile does not keep the pipe open.
        request.spawn.inherited = {{ends[1], 1}};
    }
    // Also covers a test that stops before send, when the request still holds the pipe's write
    // end.
    ~Group_workload()
    {
        close_native_handle(output);
        detail::close_start_descriptors(request);
    }
    // Sends the start request; our copies of the workload's descriptors are closed once it is on its way.
    bool send(Duplex_channel& channel, std::string* error)
    {
        const bool sent = send_owner_start(channel, request, error);
        // Once this copy is gone, the pipe ends when the workload's own holders are gone, so a
        // read of the output can finish early instead of waiting out its timeout.
        detail::close_start_descriptors(request);
        return sent;
    }
    // Parses one line such as "ready 410 411 412 413" into four pids and returns the first, 410,
    // which is the root and the group's id. Returns 0 when no pid came. The checks here are not
    // fatal, so callers test the result before using it as a group.
    int read_members()
    {
        std::istringstream words(read_line(output, event_timeout_ms));
        std::string word;
        words >> word;
        EXPECT_EQ(word, "ready");
        int pid = 0;
        while (words >> pid)
            members.push_back(pid);
        EXPECT_EQ(members.size(), 4u);
        return members.empty() ? 0 : members[0];
    }
};

TEST(Owner_program, command_line_is_checked_before_anything_else)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 stands for a refused command line. The last row shows that leading zeros are
    // accepted: 0003 is taken as descriptor 3, and the owner then ends with 0.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"--control"}, 2},
        {{"--control", "2"}, 2},
        {{"--control", "-3"}, 2},
        {{"--control", "5"}, 2},
        {{"--control", "1234567890"}, 2},
        {{"--contrl", "3"}, 2},
        {{"--control", "3", "--other"}, 2},
        {{"--control", "3", "--darwin-pty-outcome-v1", "x"}, 2},
        {{"--control", "0003"}, 0},
    };
    for (const Case& test : cases) {
        std::string joined;
        for (const std::string& argument : test.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        Owner_run run;
        ASSERT_NO_FATAL_FAILURE(start(run, test.arguments));
        // No start is ever sent. Closing the channel is what lets an owner with valid arguments
        // finish instead of waiting for its first message.
        run.channel.close();
        EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), test.status);
    }
}

TEST(Owner_program, a_first_message_that_is_not_a_start_is_not_admitted)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    std::string error;
    // A stop is a valid message, but it is out of place before a start.
    ASSERT_TRUE(send_owner_stop(run.channel, 0, &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    // Although no child exists, a settlement still follows the failure, so a reader that waits for
    // a settlement ends without running into its timeout.
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{start_failed, group_settlement}));
    EXPECT_EQ(events[0].text, "owner start was not admitted");
    EXPECT_EQ(events[1].settlement, 1u);
    EXPECT_EQ(events[1].text, "owner start was not admitted");
    EXPECT_EQ(events[1].contract_version, 2u);
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

TEST(Owner_program, rejected_starts_report_their_reason_and_exit_status)
{
    struct Case {
        const char* name;
        Owner_start_request request;
        bool contract;
        std::string text;
        std::uint32_t settlement;
        int status;
    };
    Owner_start_request relative = request_for("bin/true", {"true"});
    Owner_start_request no_argv = request_for("/bin/true", {});
    Owner_start_request standard_conflict = request_for("/bin/true", {"true"});
    standard_conflict.inherit_standard_streams = true;
    // Descriptor 2 is claimed twice: by this mapping of 0 onto 2 and by the inherited standard
    // streams.
    standard_conflict.spawn.inherited = {{0, 2}};
    Owner_start_request pty_inherit = request_for("/bin/true", {"true"});
    pty_inherit.mode = 1;
    pty_inherit.inherit_standard_streams = true;
    Owner_start_request pty = request_for("/bin/true", {"true"});
    pty.mode = 1;
    Owner_start_request pty_relative = request_for("true", {"true"});
    pty_relative.mode = 1;
    // The contract flag selects the owner's command line, and the last two columns are the
    // settlement and the exit status. The first and last rows fail for the same reason with the
    // same text, but the status is 0 without the contract and 90 with it. A contract without PTY
    // mode gives settlement 2 and status 2.
    const std::vector<Case> cases = {
        {"relative executable", relative, false, "owner requires an absolute executable and argv[0]", 1, 0},
        {"no argv[0]", no_argv, false, "owner requires an absolute executable and argv[0]", 1, 0},
        {"standard descriptor conflict", standard_conflict, false, "conflicting standard descriptor mapping",
         1, 0},
        {"pty with standard streams", pty_inherit, false, "PTY mode cannot inherit owner standard streams", 1,
         0},
        {"pty without contract", pty, false, "Darwin PTY mode requires its explicit native outcome contract",
         1, 0},
        {"contract without pty", relative, true, "Darwin PTY outcome contract requires PTY mode", 2, 2},
        {"contract, rejected pty start", pty_relative, true,
         "owner requires an absolute executable and argv[0]", 1, 90},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Owner_run run;
        ASSERT_NO_FATAL_FAILURE(start(run, test.contract ? contract_arguments : control_arguments));
        std::string error;
        ASSERT_TRUE(send_owner_start(run.channel, test.request, &error)) << error;
        std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
        ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{start_failed, group_settlement}));
        EXPECT_EQ(events[0].text, test.text);
        // The pid stays 0 because the request was refused before a child was created.
        EXPECT_EQ(events[0].pid, 0);
        EXPECT_EQ(events[1].settlement, test.settlement);
        EXPECT_EQ(events[1].text, test.text);
        // The runs with the contract in these tests close the channel before they wait for the
        // owner's exit status.
        run.channel.close();
        EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), test.status);
    }
}

TEST(Owner_program, child_that_exits_by_itself_is_reported_and_settled)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    std::string error;
    ASSERT_TRUE(send_owner_start(run.channel, request_for("/bin/sh", {"sh", "-c", "exit 3"}), &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{started, exited, group_settlement}));
    EXPECT_GT(events[0].pid, 0);
    EXPECT_NE(events[0].birth_token, 0u);
    // The request keeps the default mode, so no terminal comes with the started event.
    EXPECT_EQ(events[0].terminal_handle, -1);
    EXPECT_EQ(events[1].pid, events[0].pid);
    EXPECT_EQ(events[1].exit_code, 3);
    EXPECT_EQ(events[1].signal, 0);
    EXPECT_EQ(events[2].settlement, 1u);
    // The observer handle may be missing, so it is checked only when present. The timeout of 0
    // demands that the child has already ended by the time the settlement was read.
    if (events[0].observer_handle >= 0) {
        EXPECT_EQ(qvx::platform::wait_process_watch(events[0].observer_handle, 0, nullptr), 1);
    }
    close_handles(events);
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

TEST(Owner_program, an_inherited_ignored_sigchld_does_not_hide_the_childs_exit)
{
    // An ignored SIGCHLD survives exec; left in place the kernel would reap
    // the child itself and the owner could never observe or settle it.
    Duplex_channel channel;
    Duplex_channel owner_end;
    std::string error;
    ASSERT_TRUE(Duplex_channel::create_pair(65536, &channel, &owner_end, &error)) << error;
    const int inherited = owner_end.native();
    // Forked by hand instead of through start_owner, because the signal disposition has to be set
    // between fork and exec.
    const pid_t owner = fork();
    if (owner == 0) {
        signal(SIGCHLD, SIG_IGN);
        dup2(inherited, 3);
        execl(CUSTODY_OWNER_PROGRAM, "qvx_process_custody_owner", "--control", "3",
              static_cast<char*>(nullptr));
        // If exec fails, _exit leaves at once, without running the test program's exit handlers or
        // flushing its copied output buffers a second time.
        _exit(127);
    }
    // The parent gives up its copy of the owner's end, so that the channel can end when the owner
    // does.
    owner_end.close();
    ASSERT_TRUE(send_owner_start(channel, request_for("/bin/sh", {"sh", "-c", "exit 3"}), &error));
    std::vector<Owner_event> events = receive_until_settled(channel, event_timeout_ms);
    // Closed before the checks, since a failing ASSERT returns from the test and would leave the
    // handles open.
    close_handles(events);
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{started, exited, group_settlement}));
    EXPECT_EQ(events[1].exit_code, 3);
    EXPECT_EQ(events[2].settlement, 1u);
    EXPECT_EQ(exit_code(wait_for_exit(owner, event_timeout_ms)), 0);
}

TEST(Owner_program, stop_kills_the_whole_group_of_a_child_that_ignores_sigterm)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    Group_workload workload;
    std::string error;
    ASSERT_TRUE(workload.send(run.channel, &error)) << error;
    // The started event is read by itself, because receive_until_settled would keep waiting for a
    // settlement that comes only after the stop.
    Owner_event first;
    ASSERT_EQ(receive_owner_event(run.channel, &first, event_timeout_ms, &error), 0) << error;
    ASSERT_EQ(first.kind, started);
    close_native_handle(first.observer_handle);
    // The ready line also serves as a barrier: the stop is not sent until the workload has
    // reported its members.
    const int root = workload.read_members();
    ASSERT_EQ(root, first.pid);
    EXPECT_EQ(living_group_members(root).size(), 4u);

    // Taken before the stop is sent, so the measured time cannot come out shorter than the grace
    // period the owner gave.
    const auto stop_sent = Clock::now();
    ASSERT_TRUE(send_owner_stop(run.channel, 250, &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    const auto settled_after = Clock::now() - stop_sent;
    // The started event was consumed above, so the list begins with the exit.
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{exited, group_settlement}));
    // A child ended by a signal has -1 as its exit code and the signal number beside it, whereas a
    // normal exit has signal 0.
    EXPECT_EQ(events[0].exit_code, -1);
    EXPECT_EQ(events[0].signal, SIGKILL);
    EXPECT_EQ(events[1].settlement, 1u);
    EXPECT_EQ(events[1].text, "");
    EXPECT_GE(settled_after, std::chrono::milliseconds(250)) << "SIGTERM was given its grace";
    EXPECT_TRUE(living_group_members(root).empty()) << "settled means no member is left";
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

TEST(Owner_program, closing_the_callers_end_terminates_the_group)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    Group_workload workload;
    std::string error;
    ASSERT_TRUE(workload.send(run.channel, &error)) << error;
    // The root comes from the workload's own report here, so the test needs no event from the
    // channel before closing it.
    const int root = workload.read_members();
    ASSERT_GT(root, 0);
    // Closing without a stop message stands in for a caller that disappears. No settlement can be
    // read afterwards, so the process list and the owner's exit status are the evidence.
    run.channel.close();
    EXPECT_TRUE(wait_for_empty_group(root, cleanup_limit_ms));
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, cleanup_limit_ms)), 0);
}

TEST(Owner_program, a_resize_without_terminal_ends_the_watch)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    Group_workload workload;
    std::string error;
    ASSERT_TRUE(workload.send(run.channel, &error)) << error;
    const int root = workload.read_members();
    // The workload was started in the default mode and has no terminal to resize. The owner
    // answers by ending the workload and settling it, as the events below show.
    ASSERT_TRUE(send_owner_resize(run.channel, Pty_dimensions{}, &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    close_handles(events);
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{started, exited, group_settlement}));
    EXPECT_EQ(events[2].settlement, 1u);
    EXPECT_TRUE(living_group_members(root).empty());
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

// A custody_caller holding `workload` in custody; its output (the "root" line and the workload's) on
// `output`.
struct Caller {
    pid_t pid = -1;
    int output = -1;
    ~Caller()
    {
        close_native_handle(output);
        // After wait_for_end the pid is -1 and this is skipped. Otherwise the caller is killed
        // first, so that the unbounded waitpid returns.
        if (pid > 0) {
            sorvane::test::signal_process(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Reads the caller's report of the workload's start and, given `members`, the workload's own "ready"
    // report: two processes write them to one pipe, so they come in either order. 0 when the root's did not
    // come.
    int read_root(std::vector<int>* members = nullptr)
    {
        int root = 0;
        // One line is expected without members and two with them. Lines are told apart by their
        // first word, so "ready 52 53 54 55" may come before "root 52" and both are still stored.
        for (int lines = members ? 2 : 1; lines > 0; --lines) {
            std::istringstream words(read_line(output, event_timeout_ms));
            std::string word;
            words >> word;
            std::vector<int> numbers;
            for (int number = 0; words >> number;)
                numbers.push_back(number);
            // A ready line counts as unexpected when the test did not ask for members, and so does
            // a root line without exactly one number.
            if (word == "root" && numbers.size() == 1)
                root = numbers[0];
            else if (word == "ready" && members)
                *members = std::move(numbers);
            else
                ADD_FAILURE() << "unexpected report \"" << word << "\"";
        }
        return root;
    }
    int wait_for_end()
    {
        int status = 0;
        const pid_t collected = waitpid(pid, &status, 0);
        // The pid is forgotten once collected, because the system may give the number to another
        // process that the destructor would then kill.
        pid = -1;
        return collected < 0 ? -1 : status;
    }
};

// The workload lists its executable first and its argv after it, so {"/bin/sh", "sh", "-c", ...}
// runs /bin/sh with argv[0] "sh". The owner program's path is put before them on the caller's
// command line.
void start_caller(Caller& caller, std::vector<std::string> workload, bool leads_its_group)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Spawn_request request;
    request.executable = CUSTODY_CALLER;
    request.arguments = {std::string("custody_caller"), std::string(CUSTODY_OWNER_PROGRAM)};
    for (std::string& argument : workload)
        request.arguments.emplace_back(std::move(argument));
    // As leader of a new group the caller's pid is also its group id, which is what allows a test
    // to signal the group through caller.pid.
    request.new_process_group = leads_its_group;
    // Every standard stream open, as an application has them: a missing one
    // would be taken by the caller's channel end and leak into the workload.
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    request.inherited = {{no_input, 0}, {ends[1], 1}, {2, 2}};
    const Spawn_result started = spawn(request);
    close(no_input);
    close(ends[1]);
    // Stored before the check on the spawn, so that the destructor closes the read end even if the
    // caller did not start.
    caller.output = ends[0];
    ASSERT_TRUE(started.started) << started.error;
    close_native_handle(started.exit_handle);
    caller.pid = static_cast<pid_t>(started.pid);
}

// Waits for a group to grow to at least the given size. It is needed when a workload's root is
// reported before its further processes exist.
bool wait_for_group_size(int group, std::size_t size)
{
    const auto end = Clock::now() + std::chrono::milliseconds(event_timeout_ms);
    while (Clock::now() < end) {
        if (living_group_members(group).size() >= size)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Owner_program, killed_caller_leaves_no_member_of_the_childs_group_alive)
{
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(start_caller(caller, {CUSTODY_GROUP_CHILD, "group_child", "3"}, false));
    std::vector<int> members;
    // Passing members makes this wait for both reports, so the whole group is known to be up
    // before the caller is killed.
    const int root = caller.read_root(&members);
    ASSERT_GT(root, 0);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0], root);
    EXPECT_EQ(living_group_members(root).size(), 4u);

    const auto killed = Clock::now();
    // The signal goes to the caller alone. The workload has to be ended by the owner, which learns
    // of the death without a message.
    ASSERT_EQ(sorvane::test::signal_process(caller.pid, SIGKILL), 0);
    caller.wait_for_end();
    EXPECT_TRUE(wait_for_empty_group(root, cleanup_limit_ms)) << living_group_members(root).size() << " left";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
    RecordProperty("cleanup_ms", static_cast<int>(took.count()));
}

TEST(Owner_program, a_signal_to_the_callers_whole_group_leaves_no_process_of_the_workload)
{
    // Ctrl-C in the caller's terminal, the terminal's hang-up and a kill of the
    // whole group all reach every member of the caller's group; the owner is not
    // one of them, so it outlives the caller and ends the workload.
    for (const int signal_number : {SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        Caller caller;
        // The shell starts two sleepers and stays in wait, which makes three processes in the
        // group. None of them prints anything, so the root line is the only report to read.
        ASSERT_NO_FATAL_FAILURE(
            start_caller(caller, {"/bin/sh", "sh", "-c", "/bin/sleep 300 & /bin/sleep 300 & wait"}, true));
        const int root = caller.read_root();
        ASSERT_GT(root, 0);
        // The root's pid is reported without regard to its background jobs, so the signal is held
        // back until all three processes are there.
        ASSERT_TRUE(wait_for_group_size(root, 3)) << "the shell and both sleepers";

        ASSERT_EQ(sorvane::test::signal_process_group(caller.pid, signal_number), 0);
        const int status = caller.wait_for_end();
        // The caller must have died from this very signal. A caller that handled it and exited
        // normally might have cleaned up by itself, and the owner's part would go untested.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
        const bool emptied = wait_for_empty_group(root, cleanup_limit_ms);
        EXPECT_TRUE(emptied) << living_group_members(root).size() << " left";
        // After a failure the leftovers are killed here, or the sleepers would run on for up to
        // 300 seconds.
        if (!emptied)
            sorvane::test::signal_process_group(root, SIGKILL);
    }
}

TEST(Owner_program, confirmed_execution_mode)
{
    {
        Owner_run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        Owner_start_request request = request_for("/bin/true", {"true"});
        // Mode 2 adds an identity_confirmed event between the start and the exit when the program
        // could be executed.
        request.mode = 2;
        std::string error;
        ASSERT_TRUE(send_owner_start(run.channel, request, &error));
        std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
        close_handles(events);
        ASSERT_EQ(kinds(events),
                  (std::vector<std::uint32_t>{started, identity_confirmed, exited, group_settlement}));
        EXPECT_EQ(events[1].pid, events[0].pid);
        EXPECT_EQ(events[2].exit_code, 0);
        EXPECT_EQ(events[3].settlement, 1u);
        EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
    }
    // Two ways for exec to fail: a path that does not exist, and an existing file without execute
    // permission, which is refused even to root.
    for (const auto& [path, error_number] :
         {std::pair{"/nonexistent/program", ENOENT}, std::pair{"/etc/passwd", EACCES}}) {
        SCOPED_TRACE(path);
        Owner_run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        Owner_start_request request = request_for(path, {"program"});
        request.mode = 2;
        std::string error;
        ASSERT_TRUE(send_owner_start(run.channel, request, &error));
        std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
        close_handles(events);
        // No identity is confirmed here. The child existed before its exec failed, so its start
        // and its exit with 127 are reported ahead of start_failed.
        ASSERT_EQ(kinds(events),
                  (std::vector<std::uint32_t>{started, exited, start_failed, group_settlement}));
        EXPECT_GT(events[0].pid, 0) << "the failed child was held in custody";
        EXPECT_EQ(events[1].exit_code, 127);
        EXPECT_EQ(events[2].text,
                  std::string("spawn: execve failed in the child: ") + std::strerror(error_number));
        EXPECT_EQ(events[3].settlement, 1u);
        EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
    }
}

TEST(Owner_program, a_message_waiting_before_admission_keeps_the_child_from_running)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Owner_start_request request = request_for("/bin/sh", {"sh", "-c", "echo ran"});
    request.spawn.inherited = {{ends[1], 1}};
    std::string error;
    // The owner is held stopped while both messages go out, so the stop is surely waiting when it asks
    // for admission; otherwise a quick owner could admit the child before the stop was sent.
    ASSERT_EQ(sorvane::test::signal_process(run.pid, SIGSTOP), 0);
    // WUNTRACED makes waitpid return for a stopped child. SIGSTOP takes effect some time after it
    // is sent, so the messages must wait for this confirmation.
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, WUNTRACED), run.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(send_owner_start(run.channel, request, &error));
    ASSERT_TRUE(send_owner_stop(run.channel, 0, &error));
    ASSERT_EQ(sorvane::test::signal_process(run.pid, SIGCONT), 0);
    // The test's own write end has to be closed, or the read below would block instead of reaching
    // the end of the pipe.
    close(ends[1]);
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    // There is no started event, in contrast to a failed exec in mode 2: the cancelled child is
    // never reported as running.
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{start_failed, group_settlement}));
    EXPECT_EQ(events[0].text, "spawn: execution admission cancelled");
    EXPECT_EQ(events[1].settlement, 1u);
    char byte;
    // Had the shell run, the read would return 1 with the first letter of "ran". A result of 0
    // means that the write ends are closed and nothing was written.
    EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the child never ran";
    close(ends[0]);
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

// Reads the terminal until a line holding `wanted` arrives.
bool terminal_shows(int master, const std::string& wanted)
{
    const auto end = Clock::now() + std::chrono::milliseconds(event_timeout_ms);
    while (Clock::now() < end) {
        if (read_line(master, event_timeout_ms).find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

TEST(Owner_program, pseudo_terminal_mode_with_resize_retires_the_terminal)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "retiring a terminal (TIOCVHANGUP) needs root on Linux; the owner exits 2 instead";
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, contract_arguments));
    // The shell prints the size, blocks in read until a line is typed, and prints the size again.
    // This lets the test place the resize between the two.
    Owner_start_request request = request_for("/bin/sh", {"sh", "-c", "stty size; read line; stty size"});
    request.mode = 1;
    // Rows come first, then columns, in the order stty prints them, so this appears as "30 100".
    request.pty = Pty_dimensions{30, 100, 0, 0};
    std::string error;
    ASSERT_TRUE(send_owner_start(run.channel, request, &error));
    Owner_event first;
    ASSERT_EQ(receive_owner_event(run.channel, &first, event_timeout_ms, &error), 0) << error;
    ASSERT_EQ(first.kind, started);
    // This handle came with an event read outside the list, so close_handles does not cover it. It
    // stays open until the owner has ended and is closed at the end of the test.
    const int master = first.terminal_handle;
    ASSERT_GE(master, 0);
    close_native_handle(first.observer_handle);
    EXPECT_TRUE(terminal_shows(master, "30 100"));

    ASSERT_TRUE(send_owner_resize(run.channel, Pty_dimensions{50, 132, 0, 0}, &error));
    winsize size{};
    const auto end = Clock::now() + std::chrono::milliseconds(event_timeout_ms);
    // The resize message is handled by another process at its own pace. The test watches the
    // terminal's size until it shows 50 rows, because typing the line earlier could make the shell
    // print the old size.
    while (Clock::now() < end && (ioctl(master, TIOCGWINSZ, &size) != 0 || size.ws_row != 50)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(size.ws_col, 132);
    ASSERT_EQ(write(master, "go\n", 3), 3);
    EXPECT_TRUE(terminal_shows(master, "50 132"));

    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    close_handles(events);
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{exited, group_settlement}));
    EXPECT_EQ(events[0].exit_code, 0);
    EXPECT_EQ(events[1].settlement, 1u);
    run.channel.close();
    // Under the contract, 91 goes with a child that ran and was settled with 1. A start that was
    // rejected gives 90, and an unconfirmed settlement 92.
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 91);
    close(master);
}

TEST(Owner_program, pseudo_terminal_cleanup_that_cannot_be_proven_exits_92)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "retiring a terminal (TIOCVHANGUP) needs root on Linux; the owner exits 2 instead";
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, contract_arguments));
    // One grandchild hides in the owner's own process group on the terminal.
    Owner_start_request request =
        request_for(CUSTODY_GROUP_CHILD, {"group_child", "0", "join-session-group"});
    // With the argument 0 and the join option, the grandchild leaves the child's group, so
    // emptying that group does not account for it.
    request.mode = 1;
    std::string error;
    ASSERT_TRUE(send_owner_start(run.channel, request, &error));
    Owner_event first;
    ASSERT_EQ(receive_owner_event(run.channel, &first, event_timeout_ms, &error), 0) << error;
    ASSERT_EQ(first.kind, started);
    close_native_handle(first.observer_handle);
    // The stop must wait for this line. Sent sooner, it could end the grandchild while it was
    // still in the child's group, and the cleanup would succeed.
    EXPECT_TRUE(terminal_shows(first.terminal_handle, "joined"));
    ASSERT_TRUE(send_owner_stop(run.channel, 0, &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    close_handles(events);
    ASSERT_EQ(kinds(events), (std::vector<std::uint32_t>{exited, group_settlement}));
    // Settlement 2 is final as well: receive_until_settled stops at a value other than 0, so the
    // failure arrives without a timeout.
    EXPECT_EQ(events[1].settlement, 2u);
    EXPECT_EQ(events[1].text, "original process group cleanup exhausted; scoped settlement is unconfirmed");
    run.channel.close();
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 92);
    close_native_handle(first.terminal_handle);
}

// One full custody run: owner started, child started, stopped, settled.
void start_stop_cycle(int cycle)
{
    Owner_run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    std::string error;
    ASSERT_TRUE(send_owner_start(run.channel, request_for("/bin/sleep", {"sleep", "30"}), &error)) << error;
    Owner_event event;
    ASSERT_EQ(receive_owner_event(run.channel, &event, event_timeout_ms, &error), 0) << error;
    ASSERT_EQ(event.kind, started);
    close_native_handle(event.observer_handle);
    ASSERT_TRUE(send_owner_stop(run.channel, 0, &error));
    std::vector<Owner_event> events = receive_until_settled(run.channel, event_timeout_ms);
    close_handles(events);
    ASSERT_FALSE(events.empty());
    // Only the last event is checked, as the exit reported before it may vary with how the sleeper
    // was stopped.
    ASSERT_EQ(events.back().settlement, 1u) << "cycle " << cycle;
    ASSERT_EQ(exit_code(wait_for_exit(run.pid, event_timeout_ms)), 0);
}

TEST(Owner_program, a_hundred_start_stop_cycles_leak_no_descriptor)
{
    // Several threads at once, as the application's workers run git: a
    // descriptor made on one thread must not leak into another's child. A leak
    // of even one descriptor per cycle shows as a hundred.
    constexpr int threads = 4;
    constexpr int cycles_per_thread = 25;
    // Counted before the threads start and again after they are joined, so that descriptors in use
    // during a cycle affect neither number.
    const std::size_t baseline = open_descriptor_count();
    const auto begin = Clock::now();
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        workers.emplace_back([thread] {
            // A fatal failure on one thread also keeps the others from beginning another cycle,
            // which avoids many repeats of the same failure.
            for (int cycle = 0; cycle < cycles_per_thread && !HasFatalFailure(); ++cycle) {
                // Gives each cycle its own number from 0 to 99 for the failure message: thread 2
                // in its cycle 7 reports 57.
                ASSERT_NO_FATAL_FAILURE(start_stop_cycle(thread * cycles_per_thread + cycle));
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    RecordProperty("cycles_ms", static_cast<int>(took.count()));
    std::printf("%d owner start/stop cycles on %d threads: %lld ms\n", threads * cycles_per_thread, threads,
                static_cast<long long>(took.count()));
    EXPECT_EQ(open_descriptor_count(), baseline);
}

} // namespace
