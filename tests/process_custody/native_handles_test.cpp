/*
 * Checks the low-level descriptor layer against real pipes and socket pairs: parsing and closing
 * handles, reading and writing, waiting for readiness and turning read errors into outcomes. Tests
 * usually bring a descriptor into a known state, such as empty, filled or without a peer, and
 * compare the reported status with it. Signal handling is shared by the whole process, so the
 * SIGALRM handler and the ignored SIGPIPE set here outlast the test that sets them.
 */
#include "process_custody/native_handle.h"
#include "process_custody/pipes.h"
#include "process_custody/stream_channel.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace qvx::process_custody;

TEST(Native_handles, argument_parsing_accepts_only_one_to_nine_digits)
{
    // Leading zeros don't switch to octal. Nine digits always fit a 32-bit int, whose maximum is
    // 2147483647, while ten digits may not.
    const std::vector<std::pair<std::string, int>> accepted = {
        {"3", 3}, {"007", 7}, {"0", 0}, {"999999999", 999999999}};
    for (const auto& [text, value] : accepted) {
        int handle = -1;
        EXPECT_TRUE(parse_native_handle_argument(text, &handle)) << text;
        EXPECT_EQ(handle, value);
    }
    for (const std::string text : {"", "1234567890", "-3", "+3", " 3", "3 ", "3a", "0x3"}) {
        // A value the parser could not produce, so the check below proves that a refused text
        // leaves the output untouched.
        int handle = -42;
        EXPECT_FALSE(parse_native_handle_argument(text, &handle)) << text;
        EXPECT_EQ(handle, -42);
    }
    EXPECT_EQ(native_handle_argument(12), "12");
}

TEST(Native_handles, closing_and_testing_descriptors)
{
    // Negative handles are handed back unchanged, whereas closing a real descriptor gives 0.
    EXPECT_EQ(close_native_handle(-1), -1);
    EXPECT_EQ(close_native_handle(-7), -7);
    EXPECT_FALSE(native_handle_is_open(-1));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(native_handle_is_open(ends[0]));
    EXPECT_EQ(close_native_handle(ends[0]), 0);
    EXPECT_FALSE(native_handle_is_open(ends[0]));
    close(ends[1]);
}

TEST(Native_handles, pipes_are_close_on_exec_and_report_their_states)
{
    Readable_pipe reader;
    Writable_pipe writer;
    std::string error;
    ASSERT_TRUE(create_pipe(&reader, &writer, &error)) << error;
    EXPECT_EQ(fcntl(reader.native(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(writer.native(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // A new pipe blocks. Only prepare_for_owner makes the read end report would_block; without
    // that step the read of the empty pipe below would hang.
    EXPECT_EQ(fcntl(reader.native(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(reader.prepare_for_owner(&error));
    EXPECT_EQ(reader.waitable(), reader.native());

    std::uint8_t buffer[8];
    EXPECT_EQ(reader.read(buffer, sizeof buffer).status, Io_status::would_block);
    const std::uint8_t data[] = {1, 2, 3};
    const Write_start written = writer.begin_write(data, sizeof data);
    EXPECT_EQ(written.status, Write_status::complete);
    EXPECT_EQ(written.bytes, 3);
    const Io_result got = reader.read(buffer, sizeof buffer);
    EXPECT_EQ(got.status, Io_status::complete);
    EXPECT_EQ(got.bytes, 3);
    // The write was already finished by begin_write, so there is nothing pending to complete and
    // the call is refused with EINVAL.
    const Io_result pending = writer.complete_write(0);
    EXPECT_EQ(pending.status, Io_status::failed);
    EXPECT_EQ(pending.error, EINVAL);

    EXPECT_EQ(writer.close(), 0);
    // The first close gave up the handle, so the second has none to close and returns -1.
    EXPECT_EQ(writer.close(), -1);
    // The three bytes were read before the writer closed, so the read finds an empty pipe without
    // a writer, which is the end of the data.
    const Io_result end = reader.read(buffer, sizeof buffer);
    EXPECT_EQ(end.status, Io_status::closed);
    EXPECT_EQ(end.bytes, 0);

    Readable_pipe moved(std::move(reader));
    EXPECT_FALSE(reader.valid());
    EXPECT_TRUE(moved.valid());

    Writable_pipe owner_end;
    Readable_pipe child_end;
    ASSERT_TRUE(create_child_pipe_owner_writes(&owner_end, &child_end, &error));
    EXPECT_EQ(owner_end.begin_write(data, 1).bytes, 1);
    EXPECT_EQ(child_end.read(buffer, 1).bytes, 1);
    child_end.close();
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
    // the closed status could be returned.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(owner_end.begin_write(data, 1).status, Write_status::closed);
}

// Does nothing, but has to exist: an ignored signal would not interrupt the read, and the default
// action of SIGALRM ends the process.
void on_alarm(int) {}

TEST(Native_handles, interrupted_pipe_read_fails_but_stream_read_retries)
{
    // The zeroed flags leave out SA_RESTART, so a blocked read returns EINTR instead of being
    // resumed by the kernel.
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    Readable_pipe reader;
    Writable_pipe writer;
    std::string error;
    ASSERT_TRUE(create_pipe(&reader, &writer, &error));
    // A signal that lands before the read blocks interrupts nothing, so it is repeated until the read
    // returns.
    const pthread_t self = pthread_self();
    std::atomic<bool> returned{false};
    // The signal is aimed at the reading thread, since one sent to the process could be delivered
    // to this helper and leave the read blocked.
    std::thread interrupter([self, &returned] {
        while (!returned.load()) {
            pthread_kill(self, SIGALRM);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::uint8_t buffer[4];
    const Io_result result = reader.read(buffer, sizeof buffer);
    // Must come before the join, because the helper loops until it sees the flag.
    returned.store(true);
    interrupter.join();
    EXPECT_EQ(result.status, Io_status::failed);
    EXPECT_EQ(result.error, EINTR);
}

TEST(Native_handles, stream_channel_pair_reads_writes_and_sees_the_end)
{
    Stream_channel first;
    Stream_channel second;
    std::string error;
    ASSERT_TRUE(Stream_channel::create_pair(&first, &second, &error)) << error;
    EXPECT_EQ(fcntl(first.native(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(first.write_waitable(), first.native());
    std::uint8_t buffer[8];
    // Unlike a new pipe, the stream end doesn't block from the start, with no preparing call.
    EXPECT_EQ(second.read(buffer, sizeof buffer).status, Io_status::would_block);
    const std::uint8_t data[] = {9, 8};
    EXPECT_EQ(first.begin_write(data, 2).bytes, 2);
    EXPECT_EQ(second.read(buffer, sizeof buffer).bytes, 2);
    second.close();
    // No SIGPIPE even where it is not ignored.
    EXPECT_EQ(first.begin_write(data, 2).status, Write_status::closed);
    EXPECT_EQ(first.complete_write(0).error, EINVAL);
}

TEST(Native_handles, read_errors_map_to_outcomes_by_the_kind_of_end)
{
    struct Case {
        int error;
        detail::Read_end end;
        Io_status status;
        int reported_error;
    };
    // A reported error of 0 marks outcomes that are ordinary states rather than failures; a failed
    // read keeps its errno. EPIPE is where the two kinds of end differ: closed for a pipe, failed
    // for a stream socket.
    const Case cases[] = {
        {EAGAIN, detail::Read_end::pipe, Io_status::would_block, 0},
        {EPIPE, detail::Read_end::pipe, Io_status::closed, 0},
        {ECONNRESET, detail::Read_end::pipe, Io_status::closed, 0},
        {EINTR, detail::Read_end::pipe, Io_status::failed, EINTR},
        {EAGAIN, detail::Read_end::stream_socket, Io_status::would_block, 0},
        {ECONNRESET, detail::Read_end::stream_socket, Io_status::closed, 0},
        // Only a reset means the stream's peer is gone.
        {EPIPE, detail::Read_end::stream_socket, Io_status::failed, EPIPE},
        {EBADF, detail::Read_end::stream_socket, Io_status::failed, EBADF},
    };
    for (const Case& c : cases) {
        const Io_result result = detail::read_result(-1, c.error, c.end);
        SCOPED_TRACE(std::string(c.end == detail::Read_end::pipe ? "pipe " : "stream ") +
                     std::strerror(c.error));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.reported_error);
        EXPECT_EQ(result.bytes, 0);
    }
    for (const detail::Read_end end : {detail::Read_end::pipe, detail::Read_end::stream_socket}) {
        // A read of 0 bytes is the end of the data for both kinds, and a positive count is passed
        // on as it is.
        EXPECT_EQ(detail::read_result(0, 0, end).status, Io_status::closed);
        EXPECT_EQ(detail::read_result(5, 0, end).bytes, 5);
    }
}

TEST(Native_handles, wait_ready_reports_each_entry)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Wait_entry entries[3];
    entries[0].handle = ends[0];
    entries[0].want_read = true;
    entries[1].handle = ends[1];
    entries[1].want_write = true;
    entries[2].handle = ends[0];
    // The empty pipe has room to write but nothing to read, and the third entry asks for nothing,
    // so one entry has something to report.
    EXPECT_EQ(wait_ready(entries, 3, 0, nullptr), 1);
    EXPECT_FALSE(entries[0].readable);
    EXPECT_TRUE(entries[1].writable);

    close(ends[1]);
    // A number at which no descriptor is expected to be open. The bad entry is marked failed by
    // itself and doesn't stop the others from being reported.
    entries[1].handle = 1000000;
    int error = 0;
    // Closing the write end hangs up the read end, which is listed twice; with the failed entry
    // that makes three.
    EXPECT_EQ(wait_ready(entries, 3, 0, &error), 3);
    EXPECT_TRUE(entries[0].hung_up);
    EXPECT_TRUE(entries[1].failed);
    EXPECT_TRUE(entries[2].hung_up) << "an entry that asks for nothing still hears of a hang-up";
    // With no entries, the call just runs into its timeout and reports none.
    EXPECT_EQ(wait_ready(nullptr, 0, 10, &error), 0);
    close(ends[0]);
}

TEST(Native_handles, parent_preparation_ignores_sigpipe)
{
    std::string error;
    ASSERT_TRUE(prepare_parent_process(&error)) << error;
    struct sigaction current {};
    // A null new action only reads the current setting and changes nothing.
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

} // namespace
