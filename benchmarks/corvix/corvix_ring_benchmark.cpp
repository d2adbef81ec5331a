// A ring between two processes against a Unix-domain socket pair, in one run:
// - stream: the writer sends records of 64 B, then of 64 KiB, as fast as it
//   can; the reader copies every byte out. Rate and bandwidth as the reader
//   sees them, from its first byte to its last.
// - wake-up: the reader sleeps in the kernel (the ring reader parked, the
//   socket reader in recv); the writer sends a time stamp; latency from the
//   stamp to the reader's return, p50 and p99.
// - eviction: a reader stopped while it holds a guard; how long the write
//   that needs its octile takes, and the writer's processor time meanwhile;
//   then a reader stopped mid-copy for 200 ms, which the writer may not evict.
// Rings live on /dev/shm. Usage: corvix_ring_benchmark [scale], scale 1 by default.

#include "bench_support.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <qvx/platform/process_info.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvix::Ring_R;
using corvix::Ring_W;
using corvix::Ring_wait_hint;

// Forks a reader process for each measurement and drives it from this one, first over a ring and
// then, for streams and wake-ups, over a socket pair. The reader writes its times and counts into
// one shared block, which the parent resets before the fork and evaluates after it has reaped the
// child. The ring writer is created before the fork, so the ring exists when the reader opens it.
// The eviction measurements use no shared block: they stop the reader with a signal and time the
// writer alone.
constexpr std::size_t ring_size = 2 * 1024 * 1024;
constexpr auto private_directory = corvix::ring_directory_policy::private_directory;
constexpr int wake_samples = 20000;
constexpr int eviction_samples = 20;

// What the reader process reports back through shared memory.
struct Shared {
    std::atomic<std::uint64_t> first_ns{0};
    std::atomic<std::uint64_t> last_ns{0};
    std::atomic<std::uint64_t> bytes{0};
    // Samples the reader has finished; the writer waits on it, so only one stamp is under way at a
    // time.
    std::atomic<std::uint64_t> consumed{0};
    std::uint64_t latencies_ns[wake_samples];
};

Shared& shared()
{
    return corvix::bench::shared_block<Shared>();
}

// Call it only while no reader runs. The latencies stay, as each wake-up run overwrites the whole
// array.
void reset_shared()
{
    shared().first_ns = 0;
    shared().last_ns = 0;
    shared().bytes = 0;
    shared().consumed = 0;
}

std::uint64_t now_ns()
{
    return qvx::platform::monotonic_ns();
}

// Counts the calling thread only, so time spent asleep or in another thread does not add to it.
std::uint64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

using corvix::bench::Ring_directory;

// Counts the slots that have status 1 and also hold a guard; ring_stream() polls it to learn that
// its reader has started.
int reading_slots(const corvix::detail::Ring_control& control)
{
    int reading = 0;
    for (const auto& slot : control.reader_slots) {
        const std::uint32_t state = corvix::detail::shared(slot.state).load();
        reading += corvix::detail::slot_state::status(state) == 1 && (state & corvix::detail::slot_state::guard_bit);
    }
    return reading;
}

void note_arrival(std::uint64_t bytes)
{
    const std::uint64_t now = now_ns();
    std::uint64_t unset = 0;
    // Succeeds only while first_ns is still 0, so later arrivals leave the first time alone.
    shared().first_ns.compare_exchange_strong(unset, now);
    shared().last_ns = now;
    shared().bytes += bytes;
}

struct Stream_result {
    double records_per_s;
    double bytes_per_s;
    std::uint64_t evictions;
};

// Works out records from bytes, because one arrival can span many records or part of one:
// 128,000,000 bytes of 64 B records in 0.5 s give 4,000,000 records/s.
Stream_result stream_result(std::uint64_t record, std::uint64_t evictions)
{
    const double seconds = static_cast<double>(shared().last_ns - shared().first_ns) / 1e9;
    const double bytes = static_cast<double>(shared().bytes);
    return {bytes / static_cast<double>(record) / seconds, bytes / seconds, evictions};
}

// Copies every range out, as a frame reader copies its frames, and like one
// parks at once once it has caught up.
void ring_stream_reader(const std::string& directory)
{
    Ring_R<char> reader(directory, "stream", ring_size, 0, private_directory);
    std::vector<char> copy(ring_size);
    reader.start_reading(0);
    Ring_wait_hint hint = Ring_wait_hint::normal;
    for (;;) {
        // The hint is not set back, so after catching up once the reader parks at once for the
        // rest of the run.
        if (reader.reading_sequence() == corvix::detail::shared(reader.control()->leading_sequence).load())
            hint = Ring_wait_hint::park_at_once;
        const corvix::Reading_range<char> range = reader.wait_for_new_data(hint);
        // An empty range alone does not end the stream; the reader leaves only when it is also
        // stopped.
        if (range.empty()) {
            if (reader.stopped())
                break;
            continue;
        }
        // The copy has to come before done_reading_new_data(), which gives the range back to the
        // ring.
        std::memcpy(copy.data(), range.begin, range.size());
        note_arrival(range.size());
        reader.done_reading_new_data();
    }
}

Stream_result ring_stream(std::size_t record, std::uint64_t total)
{
    reset_shared();
    const Ring_directory directory;
    std::vector<char> source(record, 'r');
    std::uint64_t evictions = 0;
    pid_t child = -1;
    {
        Ring_W<char> writer(directory.path(), "stream", ring_size, private_directory);
        child = fork();
        if (child == 0) {
            ring_stream_reader(directory.path());
            // The child holds copies of the writer and the directory; _exit() leaves without
            // running their destructors, which are the parent's to run.
            _exit(0);
        }
        // Holds the first record back until the reader has its guard, so that the stream does not
        // start without a reader.
        while (reading_slots(*writer.control()) == 0)
            sched_yield();
        // Rounds up to whole records: a total of 100 with 64 B records sends two, 128 bytes.
        for (std::uint64_t sent = 0; sent < total; sent += record) {
            std::memcpy(writer.prepare_write(record, 8), source.data(), record);
            writer.done_writing();
        }
        // Read here because the control block is reached through the writer, which is destroyed at
        // the end of this scope, before the wait for the child.
        evictions = writer.control()->eviction_count;
    }
    waitpid(child, nullptr, 0);
    return stream_result(record, evictions);
}

bool send_all(int fd, const char* data, std::size_t length)
{
    // A stream socket may take only part of the data: if 40000 of 65536 bytes go out, the next
    // pass sends the remaining 25536. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of SIGPIPE.
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A reader process on a socket pair: it runs `read` on its end and exits.
// Returns the child; *send_end is this process's end.
template <typename Read> pid_t fork_socket_reader(int* send_end, Read read)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const pid_t child = fork();
    if (child == 0) {
        // If the child kept this copy of the sending end, recv() would not report the end of the
        // stream when the parent closes its own.
        close(pair[0]);
        read(pair[1]);
        _exit(0);
    }
    close(pair[1]);
    *send_end = pair[0];
    return child;
}

Stream_result socket_stream(std::size_t record, std::uint64_t total)
{
    reset_shared();
    int socket = -1;
    const pid_t child = fork_socket_reader(&socket, [](int end) {
        std::vector<char> copy(ring_size);
        for (;;) {
            // Returns whatever has arrived, regardless of record boundaries, and 0 once the sender
            // has closed its end.
            const ssize_t got = recv(end, copy.data(), copy.size(), 0);
            if (got <= 0)
                break;
            note_arrival(static_cast<std::uint64_t>(got));
        }
    });
    std::vector<char> source(record, 's');
    for (std::uint64_t sent = 0; sent < total; sent += record)
        send_all(socket, source.data(), record);
    // Must come before waitpid(): the close is what ends the reader's loop.
    close(socket);
    waitpid(child, nullptr, 0);
    return stream_result(record, 0);
}

struct Latency {
    double p50_us;
    double p99_us;
};

// Sorts a copy and picks by index: of 20000 samples, 10000 for p50 and 19800 for p99. The stored
// nanoseconds become microseconds.
Latency latency_percentiles()
{
    std::vector<std::uint64_t> samples(shared().latencies_ns, shared().latencies_ns + wake_samples);
    std::sort(samples.begin(), samples.end());
    return {static_cast<double>(samples[wake_samples / 2]) / 1e3,
            static_cast<double>(samples[wake_samples * 99 / 100]) / 1e3};
}

void wait_consumed(std::uint64_t count)
{
    while (shared().consumed.load() < count)
        sched_yield();
}

// Whether the process sleeps in the kernel.
bool sleeping(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The state letter follows the process name, which stands in parentheses and may itself
    // contain spaces or a ')'. Searching from the end finds the real one: in "42 (a) b) S 1" the
    // letter is two characters after the last ')'. An unreadable file gives no match and counts as
    // not sleeping.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

Latency ring_wake_up()
{
    reset_shared();
    const Ring_directory directory;
    pid_t child = -1;
    {
        Ring_W<char> writer(directory.path(), "wake", ring_size, private_directory);
        const corvix::detail::Ring_control& control = *writer.control();
        child = fork();
        if (child == 0) {
            Ring_R<char> reader(directory.path(), "wake", ring_size, 0, private_directory);
            reader.start_reading(0);
            for (std::uint64_t sample = 0; sample < wake_samples;) {
                const corvix::Reading_range<char> range = reader.wait_for_new_data(Ring_wait_hint::park_at_once);
                // Taken before the range is examined, so the reader's own work stays out of the
                // latency.
                const std::uint64_t woke = now_ns();
                if (range.empty())
                    continue;
                std::uint64_t stamp = 0;
                // The stamp is the last eight bytes of the range, whatever may precede it.
                std::memcpy(&stamp, range.end - sizeof stamp, sizeof stamp);
                shared().latencies_ns[sample++] = woke - stamp;
                reader.done_reading_new_data();
                // Published last: the writer goes on to the next stamp only once this latency is
                // stored and the range released.
                shared().consumed = sample;
            }
            _exit(0);
        }
        for (std::uint64_t sample = 0; sample < wake_samples; ++sample) {
            wait_consumed(sample);
            // Both checks are needed: the count shows that the reader has announced its parking,
            // the process state that it really sleeps. A stamp sent between the two would miss
            // part of the wake-up cost. /proc is read only once the count is non-zero.
            while (corvix::detail::shared(control.parked_count).load() == 0 || !sleeping(child))
                sched_yield();
            const std::uint64_t stamp = now_ns();
            std::memcpy(writer.prepare_write(sizeof stamp, 8), &stamp, sizeof stamp);
            writer.done_writing();
        }
        // Keeps the writer alive until the reader has taken the last stamp.
        wait_consumed(wake_samples);
    }
    waitpid(child, nullptr, 0);
    return latency_percentiles();
}

Latency socket_wake_up()
{
    reset_shared();
    int socket = -1;
    const pid_t child = fork_socket_reader(&socket, [](int end) {
        for (std::uint64_t sample = 0; sample < wake_samples;) {
            std::uint64_t stamp = 0;
            if (recv(end, &stamp, sizeof stamp, MSG_WAITALL) != sizeof stamp)
                break;
            shared().latencies_ns[sample++] = now_ns() - stamp;
            shared().consumed = sample;
        }
    });
    for (std::uint64_t sample = 0; sample < wake_samples; ++sample) {
        wait_consumed(sample);
        // The reader's loop blocks in recv(), so a sleeping child is taken to be waiting there.
        while (!sleeping(child))
            sched_yield();
        const std::uint64_t stamp = now_ns();
        send_all(socket, reinterpret_cast<const char*>(&stamp), sizeof stamp);
    }
    wait_consumed(wake_samples);
    close(socket);
    waitpid(child, nullptr, 0);
    return latency_percentiles();
}

// A reader process that starts a session and stops itself, mid-copy when
// asked; continued, it ends its copy and sleeps on.
pid_t fork_stopped_reader(const std::string& directory, const char* name, bool mid_copy)
{
    const pid_t child = fork();
    if (child == 0) {
        Ring_R<char> reader(directory, name, ring_size, 0, private_directory);
        reader.start_reading(0);
        // The stop then falls between begin_copy() and end_copy(), the state in which the writer
        // has to wait for the reader.
        if (mid_copy)
            reader.begin_copy();
        raise(SIGSTOP);
        reader.end_copy();
        for (;;)
            pause();
    }
    int status = 0;
    // WUNTRACED makes the wait return when the child stops, not only when it ends, so the session
    // is in place before the caller writes.
    waitpid(child, &status, WUNTRACED);
    return child;
}

struct Held_write {
    std::uint64_t wall_ns;
    std::uint64_t cpu_ns;
};

// Writes until the writer has evicted a reader: the write that did it.
Held_write write_until_eviction(Ring_W<char>& writer)
{
    for (;;) {
        const std::uint64_t cpu_before = thread_cpu_ns();
        const std::uint64_t start = now_ns();
        // A sixteenth of the ring, 131072 bytes, is half an octile. The writes go round the ring
        // until one needs the octile the stopped reader holds; the content does not matter, so
        // none is filled in.
        writer.prepare_write(ring_size / 16, 8);
        writer.done_writing();
        // Compares with zero, so it needs a writer that has not evicted yet. The clocks restart
        // for each write, which keeps the earlier, unhindered ones out of the result.
        if (writer.control()->eviction_count != 0)
            return {now_ns() - start, thread_cpu_ns() - cpu_before};
    }
}

struct Eviction {
    double median_ms;
    double writer_cpu_percent;
};

Eviction eviction()
{
    std::vector<double> times_ms;
    double cpu = 0;
    double wall = 0;
    for (int sample = 0; sample < eviction_samples; ++sample) {
        // A fresh ring for each sample starts the eviction count at zero again.
        const Ring_directory directory;
        Ring_W<char> writer(directory.path(), "evict", ring_size, private_directory);
        const pid_t child = fork_stopped_reader(directory.path(), "evict", false);
        const Held_write held = write_until_eviction(writer);
        times_ms.push_back(static_cast<double>(held.wall_ns) / 1e6);
        cpu += static_cast<double>(held.cpu_ns);
        wall += static_cast<double>(held.wall_ns);
        // SIGKILL also ends a stopped process, so the reader needs no SIGCONT first.
        sorvane::test::signal_process(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::sort(times_ms.begin(), times_ms.end());
    // With 20 samples this is index 10, the upper of the two middle values. The percentage divides
    // the sums, so longer waits weigh more.
    return {times_ms[times_ms.size() / 2], 100.0 * cpu / wall};
}

// The processor time of a write held out for 200 ms by a reader stopped mid-copy, as a share of the wait.
double held_out_writer_cpu_percent()
{
    const Ring_directory directory;
    Ring_W<char> writer(directory.path(), "held", ring_size, private_directory);
    const pid_t child = fork_stopped_reader(directory.path(), "held", true);
    // Another thread has to continue the reader, because this one is held up in the write. Its
    // processor time is not counted in the writer's.
    std::thread release([child] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sorvane::test::signal_process(child, SIGCONT);
    });
    const Held_write held = write_until_eviction(writer);
    // Joined before the child is reaped, so SIGCONT cannot go to a process number that is no
    // longer the child's.
    release.join();
    sorvane::test::signal_process(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 100.0 * static_cast<double>(held.cpu_ns) / static_cast<double>(held.wall_ns);
}

void print_stream(const char* name, const Stream_result& ring, const Stream_result& socket)
{
    std::printf("%-16s ring %12.0f records/s %8.2f GB/s (evictions %llu) | socket pair %12.0f records/s %8.2f GB/s"
                " | ratio %.2f\n",
                name, ring.records_per_s, ring.bytes_per_s / 1e9, static_cast<unsigned long long>(ring.evictions),
                socket.records_per_s, socket.bytes_per_s / 1e9, ring.bytes_per_s / socket.bytes_per_s);
}

} // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    // Bytes, not records: 128,000,000 at scale 1. The scale changes only the two streams; the
    // sample counts of the other measurements are fixed.
    const auto small_total = static_cast<std::uint64_t>(64.0 * 2000000 * scale);
    const auto large_total = static_cast<std::uint64_t>(65536.0 * 40000 * scale);
    // The two calls may run in either order but do not overlap, and each resets the shared block
    // first.
    print_stream("64 B records", ring_stream(64, small_total), socket_stream(64, small_total));
    print_stream("64 KiB records", ring_stream(65536, large_total), socket_stream(65536, large_total));
    const Latency ring = ring_wake_up();
    const Latency socket = socket_wake_up();
    // Here the ratio is ring over socket in latency, so below 1 favours the ring, while for the
    // streams above 1 does.
    std::printf("%-16s ring p50 %7.1f us p99 %7.1f us | socket pair p50 %7.1f us p99 %7.1f us | ratio p50 %.2f p99 %.2f\n",
                "wake-up", ring.p50_us, ring.p99_us, socket.p50_us, socket.p99_us, ring.p50_us / socket.p50_us,
                ring.p99_us / socket.p99_us);
    const Eviction evicted = eviction();
    std::printf("%-16s median %.2f ms, writer processor time %.1f%% of the wait\n", "eviction", evicted.median_ms,
                evicted.writer_cpu_percent);
    std::printf("%-16s 200 ms behind a reader stopped mid-copy: writer processor time %.1f%% of the wait\n",
                "held out", held_out_writer_cpu_percent());
    return 0;
}
