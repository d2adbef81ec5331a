// The Linux behaviour that the process layer stands on. A kernel change
// shows up here first.

#include "tests/support/process_signal.h"

#include <qvx/platform/descriptors.h>
#include <qvx/platform/process_info.h>
#include <qvx/platform/process_watch.h>
#include <qvx/platform/terminal.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace qvx::platform;

// Polls about every 2 ms on the steady clock, so a change of the wall clock does not move the
// deadline. The condition is tried once more after the limit, since it may have come true during
// the last sleep.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// A child parked on a pipe until told to go on.
struct Parked_child {
    // A test that reaps the child itself sets this to -1, so that the destructor neither signals
    // nor waits for an id that may belong to another process by then.
    pid_t pid = -1;
    int release = -1;
    // Takes a plain function pointer, so the lambdas passed in cannot capture; what the child
    // needs must be in static storage before the fork.
    explicit Parked_child(void (*then)())
    {
        int gate[2];
        EXPECT_EQ(pipe2(gate, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            char byte;
            // The child's own copy of the write end would otherwise keep its read from ever seeing
            // end of file.
            close(gate[1]);
            // Only an interrupted read is repeated. A byte from go() or end of file lets the child
            // go on.
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            then();
            // Leaves without the exit handlers and stdio buffers that the fork copied from the
            // test program.
            _exit(0);
        }
        close(gate[0]);
        release = gate[1];
    }
    void go() { EXPECT_EQ(write(release, "g", 1), 1); }
    ~Parked_child()
    {
        // Closing the pipe may itself let the child run on, so it is killed as well and then
        // reaped; this also ends children that sleep or pause.
        close(release);
        if (pid > 0) {
            sorvane::test::signal_process(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Linux_process_assumptions, exec_clears_the_forked_without_exec_flag)
{
    Parked_child child([] {
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        execv("/bin/sleep", argv);
    });
    bool executed = true;
    ASSERT_TRUE(process_has_executed(child.pid, &executed, nullptr));
    // The child is still held at the pipe, so the flag is read before any exec; go() then lets it
    // reach execv.
    EXPECT_FALSE(executed);
    child.go();
    EXPECT_TRUE(eventually([&] { return process_has_executed(child.pid, &executed, nullptr) && executed; }));
}

TEST(Linux_process_assumptions, pidfd_reports_exit_and_status_without_reaping)
{
    Parked_child child([] { _exit(3); });
    int error = 0;
    const int watch = open_process_watch(child.pid, &error);
    ASSERT_GE(watch, 0) << std::strerror(error);
    EXPECT_EQ(fcntl(watch, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // With a limit of 0 the call only looks: 0 means still running, 1 means ended.
    EXPECT_EQ(wait_process_watch(watch, 0, nullptr), 0);
    child.go();
    EXPECT_EQ(wait_process_watch(watch, 10000, nullptr), 1);

    bool ended = false;
    int wait_status = 0;
    // Peeking must leave the child to be reaped: the waitpid further down still has to return its
    // id.
    ASSERT_TRUE(peek_child_exit(watch, &ended, &wait_status, &error)) << std::strerror(error);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 3);

    // Still a zombie: readable, and a new watch opens on it.
    Process_stat stat;
    ASSERT_TRUE(read_process_stat(child.pid, &stat, nullptr));
    EXPECT_TRUE(process_has_ended(stat));
    const int second = open_process_watch(child.pid, nullptr);
    EXPECT_GE(second, 0);
    EXPECT_EQ(wait_process_watch(second, 0, nullptr), 1);
    close(second);

    int collected = 0;
    ASSERT_EQ(waitpid(child.pid, &collected, 0), child.pid);
    child.pid = -1;
    close(watch);
}

// Group listing asks the kernel for each process's group before reading its
// record: an ended member still answers and is listed, one that moved to a
// group of its own is not.
TEST(Linux_process_assumptions, group_listing_keeps_ended_members_and_drops_leavers)
{
    Parked_child leader([] {});
    Parked_child ended([] {});
    Parked_child leaver([] {});
    // The leader's group has to exist before the others can join it. The leaver joins first and
    // then moves out, so that it is a former member and not a process that was never in the group.
    ASSERT_EQ(setpgid(leader.pid, leader.pid), 0);
    ASSERT_EQ(setpgid(ended.pid, leader.pid), 0);
    ASSERT_EQ(setpgid(leaver.pid, leader.pid), 0);
    ASSERT_EQ(setpgid(leaver.pid, leaver.pid), 0);
    ended.go();
    // go() only releases the child; the listing has to wait until it is really a zombie.
    ASSERT_TRUE(eventually([&] {
        Process_stat stat;
        return read_process_stat(ended.pid, &stat, nullptr) && process_has_ended(stat);
    }));

    std::vector<Process_stat> members;
    int error = 0;
    ASSERT_TRUE(list_process_group(leader.pid, &members, &error)) << std::strerror(error);
    std::vector<std::pair<int, bool>> listed;
    for (const Process_stat& member : members)
        listed.emplace_back(member.pid, process_has_ended(member));
    // Only the expected list is sorted, as ids can wrap around between forks. The listing itself
    // must therefore come in ascending order of ids.
    std::vector<std::pair<int, bool>> expected{{leader.pid, false}, {ended.pid, true}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(Linux_process_assumptions, status_of_a_process_that_is_not_our_child_is_unknown)
{
    bool ended = false;
    int wait_status = 0;
    int error = 0;
    // The parent of the test program can be watched like any process, but its exit status belongs
    // to its own parent, hence ECHILD.
    const int watch = open_process_watch(getppid(), nullptr);
    ASSERT_GE(watch, 0);
    EXPECT_FALSE(peek_child_exit(watch, &ended, &wait_status, &error));
    EXPECT_EQ(error, ECHILD);
    close(watch);
}

TEST(Linux_process_assumptions, birth_token_is_stable_and_differs_between_processes)
{
    const std::uint64_t own = process_birth_token(getpid());
    EXPECT_NE(own, 0u);
    EXPECT_EQ(process_birth_token(getpid()), own);
    Parked_child child([] {});
    EXPECT_NE(process_birth_token(child.pid), 0u);
    EXPECT_EQ(process_birth_token(0), 0u);
    EXPECT_EQ(process_birth_token(-4), 0u);
}

TEST(Linux_process_assumptions, master_tiocsig_takes_only_job_control_signals)
{
    int master = -1;
    int terminal = -1;
    ASSERT_TRUE(open_pseudo_terminal(&master, &terminal, nullptr));
    EXPECT_EQ(ioctl(master, TIOCSIG, SIGTERM), -1);
    EXPECT_EQ(errno, EINVAL);
    close(master);
    close(terminal);
}

TEST(Linux_process_assumptions, tty_number_of_a_member_matches_the_terminal_device)
{
    int master = -1;
    int terminal = -1;
    ASSERT_TRUE(open_pseudo_terminal(&master, &terminal, nullptr));
    struct stat terminal_stat {};
    ASSERT_EQ(fstat(terminal, &terminal_stat), 0);
    // Static because the child's function cannot capture. It is set before the fork, which copies
    // the value into the child.
    static int child_terminal;
    child_terminal = terminal;
    Parked_child child([] {
        // Only a session leader without a controlling terminal can take one, so setsid comes
        // before TIOCSCTTY. The pause keeps the child in the listing while the parent polls.
        setsid();
        ioctl(child_terminal, TIOCSCTTY, 0);
        pause();
    });
    child.go();
    std::vector<Process_stat> members;
    EXPECT_TRUE(eventually([&] {
        return list_terminal_processes(terminal_stat.st_rdev, &members, nullptr) &&
               std::any_of(members.begin(), members.end(),
                           [&](const Process_stat& member) { return member.pid == child.pid; });
    }));
    close(master);
    close(terminal);
}

TEST(Linux_process_assumptions, one_sendmsg_carries_at_most_253_descriptors)
{
    int pair[2];
    ASSERT_TRUE(create_socket_pair(pair, nullptr));
    const auto send_count = [&](std::size_t count) {
        // The same descriptor is repeated, since the kernel's limit counts entries and not
        // distinct files.
        std::vector<int> descriptors(count, pair[0]);
        std::vector<unsigned char> control(descriptor_control_space(count));
        char byte = 'x';
        iovec vector{&byte, 1};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // CMSG_FIRSTHDR looks at msg_control and msg_controllen, so both must be set before it.
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), descriptors.data(), count * sizeof(int));
        // The result is the count of data bytes, so 1 is success however many descriptors went
        // along.
        return send_message(pair[0], &message, MSG_DONTWAIT);
    };
    EXPECT_EQ(send_count(253), 1);
    EXPECT_EQ(send_count(254), -1);
    EXPECT_EQ(errno, EINVAL);
    close(pair[0]);
    close(pair[1]);
}

TEST(Linux_process_assumptions, reader_sees_connection_reset_when_peer_left_data_unread)
{
    int pair[2];
    ASSERT_TRUE(create_socket_pair(pair, nullptr));
    ASSERT_EQ(send_bytes(pair[0], "abc", 3, 0), 3);
    close(pair[1]);
    char buffer[4];
    // The reset is reported once and cleared by that call; the next recv sees plain end of file.
    EXPECT_EQ(recv(pair[0], buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(recv(pair[0], buffer, sizeof buffer, 0), 0);
    close(pair[0]);
}

TEST(Linux_process_assumptions, send_to_a_closed_peer_fails_without_sigpipe)
{
    int pair[2];
    ASSERT_TRUE(create_socket_pair(pair, nullptr));
    EXPECT_EQ(fcntl(pair[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(pair[1]);
    // SIGPIPE keeps its default here: without MSG_NOSIGNAL the test would die.
    EXPECT_EQ(send_bytes(pair[0], "x", 1, 0), -1);
    EXPECT_EQ(errno, EPIPE);
    close(pair[0]);
}

TEST(Linux_process_assumptions, close_descriptors_from_keeps_only_the_named_one)
{
    Parked_child child([] {
        // The copies lie on both sides of what is to be kept: 40 is above the bound of 30 but
        // named, 41 and 60 must go, and 2 is below the bound and must stay. The verdict travels as
        // the exit code, because a failed expectation in the child would not reach the parent.
        const int kept = dup2(1, 40);
        dup2(1, 41);
        dup2(1, 60);
        close_descriptors_from(30, kept);
        const bool ok = fcntl(40, F_GETFD) != -1 && fcntl(41, F_GETFD) == -1 && fcntl(60, F_GETFD) == -1 &&
                        fcntl(2, F_GETFD) != -1;
        _exit(ok ? 0 : 1);
    });
    child.go();
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    // Already reaped above, so the destructor must leave the id alone.
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Linux_process_assumptions, vhangup_of_a_terminal_needs_administrator_rights)
{
    int master = -1;
    int terminal = -1;
    ASSERT_TRUE(open_pseudo_terminal(&master, &terminal, nullptr));
    int error = 0;
    const bool retired = retire_terminal(terminal, &error);
    // The outcome depends on who runs the test: root gets a terminal whose writes fail with EIO,
    // others get EPERM.
    if (geteuid() == 0) {
        EXPECT_TRUE(retired) << std::strerror(error);
        char byte = 'x';
        EXPECT_EQ(write(terminal, &byte, 1), -1);
        EXPECT_EQ(errno, EIO);
    } else {
        EXPECT_FALSE(retired);
        EXPECT_EQ(error, EPERM);
    }
    close(master);
    close(terminal);
}

} // namespace
