// Remote calls from one child process to another through the coordinator's
// relay, against request/reply over a Unix-domain socket pair, in one run:
// echoes of a u64 and of 4 KiB of text, back to back and one every 10 ms;
// p50 and p99 of the round trip as the caller sees it, and calls per second.
// This process is the coordinator's (with the stand-in coordinator of the
// tests); the two children are corvix_probe swarm nodes. The socket echo
// child is forked before any thread starts. Rings live on /dev/shm.
// Usage: corvix_rpc_benchmark [scale], scale 1 by default.

#include "../../tests/corvix/support/call_timing.h"
#include "../../tests/corvix/support/echo_service.h"
#include "../../tests/corvix/support/test_swarm.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvix;

bool transfer(int socket, char* data, std::size_t length, bool send)
{
    for (std::size_t done = 0; done < length;) {
        const ssize_t moved =
            send ? write(socket, data + done, length - done) : read(socket, data + done, length - done);
        if (moved <= 0)
            return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

// The socket child: answers each length-prefixed request with the same bytes.
[[noreturn]] void echo_over_socket(int socket)
{
    std::vector<char> buffer(8192);
    for (;;) {
        std::uint32_t length = 0;
        if (!transfer(socket, reinterpret_cast<char*>(&length), sizeof length, false) ||
            length > buffer.size() || !transfer(socket, buffer.data(), length, false) ||
            !transfer(socket, reinterpret_cast<char*>(&length), sizeof length, true) ||
            !transfer(socket, buffer.data(), length, true))
            _exit(0);
    }
}

test::Call_timing measure_socket(int socket, std::uint64_t calls, std::size_t bytes,
                                 std::uint64_t interval_us)
{
    std::vector<char> request(std::max<std::size_t>(bytes, 8), 'e');
    std::vector<char> reply(request.size());
    return test::time_calls(calls, interval_us, [&](std::uint64_t) {
        std::uint32_t length = static_cast<std::uint32_t>(request.size());
        return transfer(socket, reinterpret_cast<char*>(&length), sizeof length, true) &&
               transfer(socket, request.data(), length, true) &&
               transfer(socket, reinterpret_cast<char*>(&length), sizeof length, false) &&
               transfer(socket, reply.data(), length, false);
    });
}

test::Call_timing parse(const std::string& report)
{
    return {test::json_number(report, "p50_ns").value_or(-1),
            test::json_number(report, "p99_ns").value_or(-1),
            test::json_number(report, "calls_per_s").value_or(-1)};
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t scale = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return 1;
    const pid_t echo_child = fork();
    if (echo_child == 0) {
        close(sockets[0]);
        echo_over_socket(sockets[1]);
    }
    close(sockets[1]);
    {
        test::Test_swarm swarm(CORVIX_PROBE, 2);
        if (!swarm.ready()) {
            std::fprintf(stderr, "%s\n", swarm.why().c_str());
            return 1;
        }
        struct Case {
            const char* name;
            std::size_t bytes;
            std::uint64_t interval_us;
            std::uint64_t calls;
        };
        const Case cases[] = {
            {"u64 back to back", 0, 0, 20000 * scale},
            {"4 KiB back to back", 4096, 0, 20000 * scale},
            {"u64 every 10 ms", 0, 10000, 300 * scale},
            {"4 KiB every 10 ms", 4096, 10000, 300 * scale},
        };
        std::printf("%-20s %12s %12s %12s | %12s %12s %12s | %8s %8s %8s\n", "case", "ring p50 us",
                    "ring p99 us", "ring calls/s", "sock p50 us", "sock p99 us", "sock calls/s", "p50 x",
                    "p99 x", "rate x");
        for (const Case& c : cases) {
            const test::Call_timing ring = parse(Transceiver::rpc_impl<test::echo_rpc::measure_echoes>(
                swarm.echo(0), swarm.echo(1), c.calls, std::uint64_t{c.bytes}, c.interval_us));
            const test::Call_timing socket = measure_socket(sockets[0], c.calls, c.bytes, c.interval_us);
            std::printf("%-20s %12.1f %12.1f %12ld | %12.1f %12.1f %12ld | %8.2f %8.2f %8.2f\n", c.name,
                        ring.p50_ns / 1000.0, ring.p99_ns / 1000.0, static_cast<long>(ring.calls_per_s),
                        socket.p50_ns / 1000.0, socket.p99_ns / 1000.0, socket.calls_per_s,
                        double(ring.p50_ns) / double(socket.p50_ns),
                        double(ring.p99_ns) / double(socket.p99_ns),
                        double(ring.calls_per_s) / double(socket.calls_per_s));
        }
    }
    close(sockets[0]);
    waitpid(echo_child, nullptr, 0);
    return 0;
}
