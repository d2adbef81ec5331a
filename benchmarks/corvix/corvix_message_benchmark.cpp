// Messages between two processes, from the sender's call to the receiver's
// handler, over a message ring against a Unix-domain socket pair carrying
// the same frame bytes, in one run:
// - rate: the sender sends u64 messages (80-byte frames), then messages with
//   1 KiB of text (1104-byte frames), as fast as it can; messages per second
//   as the receiver's handlers see them, from the first to the last.
// - latency: one message at a time, the next once the handler ran; from the
//   time stamp in the message to the handler, p50 and p99.
// The ring receiver fetches frames with the message reader and dispatches them
// to the handler as the per-peer readers do; the socket receiver reads whole
// frames and dispatches them the same way. Rings live on /dev/shm.
// Usage: corvix_message_benchmark [scale], scale 1 by default.

#include "bench_support.h"

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/message.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <qvx/platform/process_info.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr std::uint64_t sender_id = (std::uint64_t{2} << 56) | 1;
constexpr std::uint64_t receiver_id = (std::uint64_t{3} << 56) | 1;
constexpr int latency_samples = 20000;

struct Stamp_body {
    std::uint64_t sent_ns;
};
struct Kilo_body {
    std::uint64_t sent_ns;
    variable_buffer text;
    std::array<const variable_buffer*, 1> variable_buffers() const { return {&text}; }
};
using Stamp_message = Message<Stamp_body, (std::uint64_t{1} << 63) + 50>;
using Kilo_message = Message<Kilo_body, (std::uint64_t{1} << 63) + 51>;

const std::string kilo_text(1024, 'k');

// What the receiving process reports back through shared memory.
struct Shared {
    std::atomic<bool> ready{false};
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> first_ns{0};
    std::atomic<std::uint64_t> last_ns{0};
    std::uint64_t latencies_ns[latency_samples];
};

Shared& shared()
{
    return corvix::bench::shared_block<Shared>();
}

void reset_shared()
{
    shared().ready = false;
    shared().handled = 0;
    shared().first_ns = 0;
    shared().last_ns = 0;
}

std::uint64_t now_ns()
{
    return qvx::platform::monotonic_ns();
}

// The receiving process's runtime with one handler for both message types.
class Receiver : public Derived_transceiver<Receiver> {
public:
    Receiver()
    {
        construct("", 0);
        for (const std::uint64_t type : {Stamp_message::id(), Kilo_message::id()})
            activate_impl(type, [](const Message_prefix& message) { handle(message); }, wildcard_all);
    }

private:
    static void handle(const Message_prefix& message)
    {
        const std::uint64_t now = now_ns();
        const std::uint64_t sent = message.message_type_id == Stamp_message::id()
                                       ? message_cast<Stamp_message>(message).body.sent_ns
                                       : message_cast<Kilo_message>(message).body.sent_ns;
        std::uint64_t unset = 0;
        shared().first_ns.compare_exchange_strong(unset, now);
        shared().last_ns = now;
        const std::uint64_t count = shared().handled.load(std::memory_order_relaxed);
        if (count < latency_samples)
            shared().latencies_ns[count] = now - sent;
        shared().handled.store(count + 1, std::memory_order_release);
    }
};

void dispatch(const Message_prefix& frame)
{
    dispatch_event_handlers(frame, {frame.sender_instance_id, wildcard_local, wildcard_all});
}

// Runs the body as the receiving process, with its runtime and handler, and exits.
template <typename Body> pid_t fork_receiver(Body body)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    s_coord_id = (std::uint64_t{1} << 56) | 2;
    {
        Managed_process process(receiver_id);
        const Receiver receiver;
        body();
    }
    _exit(0);
}

using corvix::bench::Ring_directory;

template <typename M, typename... Args> void send_ring(Ring_W<char>& writer, const Args&... args)
{
    M* message = writer.write<M>(vb_size<M>(args...), args...);
    message->prefix.sender_instance_id = sender_id;
    message->prefix.receiver_instance_id = wildcard_local;
    writer.done_writing();
}

void send_one(Ring_W<char>& writer, bool kilo)
{
    if (kilo)
        send_ring<Kilo_message>(writer, now_ns(), kilo_text);
    else
        send_ring<Stamp_message>(writer, now_ns());
}

void wait_handled(std::uint64_t count)
{
    while (shared().handled.load(std::memory_order_acquire) < count)
        sched_yield();
}

struct Result {
    double per_s = 0;
    double p50_us = 0;
    double p99_us = 0;
    std::uint64_t lost = 0;
};

void finish_rate(Result& result, std::uint64_t sent)
{
    const double seconds = static_cast<double>(shared().last_ns - shared().first_ns) / 1e9;
    result.per_s = static_cast<double>(shared().handled.load()) / seconds;
    result.lost = sent - shared().handled.load();
}

void finish_latency(Result& result)
{
    std::vector<std::uint64_t> samples(shared().latencies_ns, shared().latencies_ns + latency_samples);
    std::sort(samples.begin(), samples.end());
    result.p50_us = static_cast<double>(samples[latency_samples / 2]) / 1e3;
    result.p99_us = static_cast<double>(samples[latency_samples * 99 / 100]) / 1e3;
}

// The ring: `count` messages as fast as possible, or one at a time when `paced`.
Result over_ring(bool kilo, std::uint64_t count, bool paced)
{
    reset_shared();
    Result result;
    const Ring_directory directory;
    pid_t child = -1;
    std::uint64_t evictions = 0;
    {
        Ring_W<char> writer(directory.path(), get_base_filename("req", sender_id, 0, 0), Message_ring_R::ring_size,
                            ring_directory_policy::private_directory);
        child = fork_receiver([&directory] {
            Message_ring_R reader(directory.path(), "req", sender_id, 0, 0);
            reader.start_reading(0);
            shared().ready = true;
            Ring_wait_hint hint = Ring_wait_hint::normal;
            while (const Message_prefix* frame = reader.fetch_message(&hint))
                dispatch(*frame);
        });
        while (!shared().ready)
            sched_yield();
        for (std::uint64_t sent = 0; sent < count; ++sent) {
            if (paced)
                wait_handled(sent);
            send_one(writer, kilo);
        }
        if (paced)
            wait_handled(count);
        evictions = writer.control()->eviction_count;
    }
    waitpid(child, nullptr, 0);
    paced ? finish_latency(result) : finish_rate(result, count);
    result.lost += evictions;
    return result;
}

// The same frame bytes over a socket pair, read whole and dispatched alike.
Result over_socket(bool kilo, std::uint64_t count, bool paced)
{
    reset_shared();
    Result result;
    const std::size_t length = kilo ? sizeof(Kilo_message) + kilo_text.size() : 80;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const pid_t child = fork_receiver([&pair, length] {
        close(pair[0]);
        auto frame = std::make_unique<std::uint64_t[]>(length / 8 + 1);
        while (recv(pair[1], frame.get(), length, MSG_WAITALL) == static_cast<ssize_t>(length))
            dispatch(*reinterpret_cast<const Message_prefix*>(frame.get()));
    });
    close(pair[1]);
    // One frame built by the ring writer's rules, in a scratch ring, sent with fresh stamps.
    const Ring_directory scratch_directory;
    Ring_W<char> scratch(scratch_directory.path(), "scratch", Message_ring_R::ring_size,
                         ring_directory_policy::private_directory);
    send_one(scratch, kilo);
    std::vector<char> bytes(scratch.base(), scratch.base() + length);
    for (std::uint64_t sent = 0; sent < count; ++sent) {
        if (paced)
            wait_handled(sent);
        const std::uint64_t stamp = now_ns();
        std::memcpy(bytes.data() + 64, &stamp, sizeof stamp);
        for (std::size_t done = 0; done < length;) {
            const ssize_t written = send(pair[0], bytes.data() + done, length - done, MSG_NOSIGNAL);
            if (written <= 0)
                std::abort();
            done += static_cast<std::size_t>(written);
        }
    }
    if (paced)
        wait_handled(count);
    close(pair[0]);
    waitpid(child, nullptr, 0);
    paced ? finish_latency(result) : finish_rate(result, count);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t scale = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    for (const bool kilo : {false, true}) {
        const std::uint64_t count = (kilo ? 200000 : 1000000) * scale;
        const Result ring_rate = over_ring(kilo, count, false);
        const Result socket_rate = over_socket(kilo, count, false);
        const Result ring_latency = over_ring(kilo, latency_samples, true);
        const Result socket_latency = over_socket(kilo, latency_samples, true);
        std::printf("%s messages: rate ring %.2f M/s (lost %llu), socket %.2f M/s, ring/socket %.1fx\n",
                    kilo ? "1 KiB" : "u64", ring_rate.per_s / 1e6, static_cast<unsigned long long>(ring_rate.lost),
                    socket_rate.per_s / 1e6, ring_rate.per_s / socket_rate.per_s);
        std::printf("%s messages: latency to the handler ring p50 %.1f us p99 %.1f us, socket p50 %.1f us p99 %.1f "
                    "us, socket/ring p50 %.2fx p99 %.2fx\n",
                    kilo ? "1 KiB" : "u64", ring_latency.p50_us, ring_latency.p99_us, socket_latency.p50_us,
                    socket_latency.p99_us, socket_latency.p50_us / ring_latency.p50_us,
                    socket_latency.p99_us / ring_latency.p99_us);
    }
    return 0;
}
