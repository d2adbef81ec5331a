// corvix_probe swarm --children C --calls N [--kill-one-at K] [--corrupt-one | --hostile-one MS |
// --cut-one MS [--flap]] [--exceptions]: this process is the coordinator's, with C swarm nodes. It
// makes N mixed calls (blocking, asynchronous, unicast; to the children and to
// its own echo service, strict and not) while every surviving child makes N of
// its own to the others and to itself. --kill-one-at SIGKILLs the first child
// at call K with 10 calls pending on it; --corrupt-one has the last child
// publish a frame with a bad magic; --hostile-one has the last child rewrite
// its own rings' bytes at random for MS milliseconds from the start, while
// the calls go on at least that long; --cut-one has this process cut the
// control files of the last child's request and reply rings to nothing at the
// start (with --flap, back and forth between nothing and whole for MS ms),
// the calls going on at least MS ms; --exceptions adds each transported
// failure kind. Prints {"calls","failures","cancelled","retired","p50_us",
// "p99_us","longest_us","outstanding","return_handlers"[,"hostile_retired_ms"]
// [,"exceptions"]}, hostile_retired_ms being how long the hostile or cut
// child's reader lasted (-1: never retired).

#include "json_line.h"
#include "probe_commands.h"

#include "../support/caught_class.h"
#include "../support/echo_service.h"
#include "../support/test_swarm.h"

#include <corvix/detail/messaging/process_message_reader.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <ios>
#include <string>
#include <thread>
#include <vector>

namespace corvix::probe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    int children = 0;
    long calls = 0;
    long kill_at = -1;
    bool corrupt = false;
    long hostile_ms = -1;
    long cut_ms = -1;
    bool flap = false;
    bool exceptions = false;
};

struct Totals {
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    std::int64_t cancelled = 0;
    std::int64_t retired = 0;
    std::vector<std::int64_t> latencies;
};

bool parse(int argc, char** argv, Options* options)
{
    for (int at = 0; at < argc; ++at) {
        const bool has_value = at + 1 < argc;
        if (std::strcmp(argv[at], "--children") == 0 && has_value)
            options->children = std::atoi(argv[++at]);
        else if (std::strcmp(argv[at], "--calls") == 0 && has_value)
            options->calls = std::atol(argv[++at]);
        else if (std::strcmp(argv[at], "--kill-one-at") == 0 && has_value)
            options->kill_at = std::atol(argv[++at]);
        else if (std::strcmp(argv[at], "--corrupt-one") == 0)
            options->corrupt = true;
        else if (std::strcmp(argv[at], "--hostile-one") == 0 && has_value)
            options->hostile_ms = std::atol(argv[++at]);
        else if (std::strcmp(argv[at], "--cut-one") == 0 && has_value)
            options->cut_ms = std::atol(argv[++at]);
        else if (std::strcmp(argv[at], "--flap") == 0)
            options->flap = true;
        else if (std::strcmp(argv[at], "--exceptions") == 0)
            options->exceptions = true;
        else
            return false;
    }
    if ((options->corrupt ? 1 : 0) + (options->hostile_ms >= 0 ? 1 : 0) + (options->cut_ms >= 0 ? 1 : 0) >
            1 ||
        (options->flap && options->cut_ms < 0))
        return false;
    const int victims = (options->kill_at >= 0 ? 1 : 0) +
                        (options->corrupt || options->hostile_ms >= 0 || options->cut_ms >= 0 ? 1 : 0);
    return options->children >= 1 + victims && options->children <= 100 && options->calls >= 0;
}

std::string exception_rows(std::uint64_t target)
{
    const std::pair<std::uint64_t, const char*> kinds[] = {
        {19, "std::invalid_argument"},
        {20, "std::domain_error"},
        {21, "std::length_error"},
        {22, "std::out_of_range"},
        {23, "std::range_error"},
        {24, "std::overflow_error"},
        {25, "std::underflow_error"},
        {26, "std::ios_base::failure"},
        {27, "std::logic_error"},
        {28, "std::runtime_error"},
        {29, "std::bad_alloc"},
        {30, "int"},
        {31, "corvix::rpc_unavailable"},
        {test::throw_system_error, "std::system_error"},
        {test::throw_future_error, "std::future_error"},
        {test::throw_int, "int"},
    };
    std::string rows = "[";
    for (const auto& [kind, thrown] : kinds) {
        std::string what;
        const std::string caught = test::caught_class(
            [&] {
                Transceiver::rpc_impl<test::echo_rpc::throw_kind>(target, kind,
                                                                  std::string("kind ") + thrown);
            },
            &what);
        rows += (rows.size() > 1 ? "," : "") +
                Json_line().text("thrown", thrown).text("caught", caught).text("what", what).object();
    }
    return rows + "]";
}

// The control files of the rings that `process_id` writes, in any occurrence or custody.
std::vector<std::string> control_files_of(const std::string& directory, std::uint64_t process_id)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(process_id));
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        for (const char* kind : {"req", "rep"}) {
            const std::string prefix = kind + std::string(hex);
            if (name.rfind(prefix, 0) != 0 || !name.ends_with("_control"))
                continue;
            const std::string rest = name.substr(prefix.size());
            if (rest == "_control" || rest.front() == '_')
                found.push_back(entry.path().string());
        }
    }
    return found;
}

// Cuts the files to nothing, or, flapping, back and forth between nothing and whole until the end.
void cut_files(const std::vector<std::string>& files, bool flap, Clock::time_point end)
{
    for (bool whole = false;; whole = !whole) {
        for (const std::string& file : files)
            static_cast<void>(truncate(file.c_str(), whole ? off_t(sizeof(detail::Ring_control)) : 0));
        if (!flap || Clock::now() >= end)
            return;
        std::this_thread::sleep_for(whole ? 2ms : 1ms);
    }
}

bool reader_present(Managed_process& process, std::uint64_t peer)
{
    const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
    return process.peer_readers.count(peer) != 0;
}

void kill_with_pending_calls(test::Test_swarm& swarm, int victim, Totals* totals)
{
    std::vector<Rpc_handle<std::uint64_t>> pending;
    for (int call = 0; call < 10; ++call)
        pending.push_back(Transceiver::rpc_async_impl<test::echo_rpc::sleep_then>(swarm.echo(victim), 60000));
    swarm.node(victim).kill_now();
    swarm.node(victim).wait(10s);
    swarm.retire_child(victim);
    ++totals->retired;
    for (auto& handle : pending) {
        try {
            handle.get_until(Clock::now() + 10s);
            ++totals->failures;
        } catch (const rpc_cancelled&) {
            ++totals->cancelled;
        } catch (const std::exception&) {
            ++totals->failures;
        }
    }
}

void corrupt(test::Test_swarm& swarm, int victim, Totals* totals)
{
    auto handle = Transceiver::rpc_async_impl<test::echo_rpc::corrupt_own_ring>(swarm.echo(victim));
    const auto deadline = Clock::now() + 10s;
    while (reader_present(swarm.process(), swarm.node_process_id(victim)) && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    if (reader_present(swarm.process(), swarm.node_process_id(victim)))
        ++totals->failures;
    else
        ++totals->retired;
    try {
        handle.get_until(Clock::now() + 10s);
    } catch (const rpc_cancelled&) {
        ++totals->cancelled;
    } catch (const std::exception&) {
        ++totals->failures;
    }
}

// One coordinator call of the mix; false when it failed.
bool mixed_call(long call, std::uint64_t target, std::uint64_t value)
{
    const auto deadline = Clock::now() + 10s;
    switch (call % 4) {
    // Non-strict calls block, so that to this process's own service they run directly.
    case 0:
        return Transceiver::rpc_impl<test::echo_rpc::echo_u64>(target, value) == value;
    case 1:
        return Transceiver::rpc_async_impl<test::echo_rpc::echo_strict>(target, value).get_until(deadline) ==
               value;
    case 2:
        Transceiver::rpc_impl<test::echo_rpc::count_unicast>(target, std::uint64_t{1});
        return true;
    default: {
        const std::string text(64, static_cast<char>('a' + value % 26));
        return Transceiver::rpc_impl<test::echo_rpc::echo_text>(target, text) == text;
    }
    }
}

// Each child's report once its load finished: on a busy machine a child's calls, relayed through this
// process, may go on long after this process's own; only a child that made no call for 60 s counts as failed.
void collect_child_reports(test::Test_swarm& swarm, const std::vector<int>& loaded, Totals* totals)
{
    for (const int child : loaded) {
        auto progressed = Clock::now();
        std::uint64_t progress = 0;
        std::string report;
        while (report.empty() && Clock::now() - progressed < 60s) {
            report = Transceiver::rpc_async_impl<test::echo_rpc::mixed_report>(swarm.echo(child))
                         .get_until(Clock::now() + 10s);
            if (!report.empty())
                break;
            const std::uint64_t made =
                Transceiver::rpc_async_impl<test::echo_rpc::mixed_progress>(swarm.echo(child))
                    .get_until(Clock::now() + 10s);
            if (made != progress) {
                progress = made;
                progressed = Clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
        if (report.empty()) {
            ++totals->failures;
            continue;
        }
        totals->calls += test::json_number(report, "calls").value_or(0);
        totals->failures += test::json_number(report, "failures").value_or(0);
        totals->cancelled += test::json_number(report, "cancelled").value_or(0);
    }
}

std::int64_t percentile(std::vector<std::int64_t> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

} // namespace

int run_swarm_command(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return fail("usage: corvix_probe swarm --children C --calls N [--kill-one-at K] [--corrupt-one | "
                    "--hostile-one MS | --cut-one MS [--flap]] [--exceptions]");
    Totals totals;
    std::string exceptions;
    std::int64_t outstanding = 0;
    std::int64_t return_handlers = 0;
    std::int64_t hostile_retired_ms = -1;
    {
        test::Test_swarm swarm("/proc/self/exe", options.children);
        if (!swarm.ready())
            return fail(swarm.why());
        const int killed = options.kill_at >= 0 ? 0 : -1;
        const int corrupted =
            options.corrupt || options.hostile_ms >= 0 || options.cut_ms >= 0 ? options.children - 1 : -1;
        std::vector<int> loaded;
        std::string names;
        for (int child = 0; child < options.children; ++child) {
            if (child == killed || child == corrupted)
                continue;
            loaded.push_back(child);
            names += (names.empty() ? "" : ",") + std::string("echo.") + std::to_string(child + 2);
        }
        test::Echo_service own("echo.0");
        for (const int child : loaded)
            Transceiver::rpc_impl<test::echo_rpc::start_mixed>(
                swarm.echo(child), static_cast<std::uint64_t>(options.calls), names);
        if (options.exceptions)
            exceptions = exception_rows(swarm.echo(loaded.front()));
        std::vector<std::uint64_t> targets = {own.instance_id()};
        for (const int child : loaded)
            targets.push_back(swarm.echo(child));
        const auto hostile_start = Clock::now();
        const auto hostile_end =
            hostile_start + std::chrono::milliseconds(std::max({options.hostile_ms, options.cut_ms, 0L}));
        const auto note_hostile_retirement = [&] {
            if ((options.hostile_ms < 0 && options.cut_ms < 0) || hostile_retired_ms >= 0 ||
                reader_present(swarm.process(), swarm.node_process_id(corrupted)))
                return;
            hostile_retired_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hostile_start).count();
            ++totals.retired;
        };
        if (options.hostile_ms >= 0) {
            // The child starts rewriting its rings before it answers: on a busy machine its reader may be
            // retired before the answer comes through, which ends this call too.
            try {
                Transceiver::rpc_impl<test::echo_rpc::turn_hostile>(swarm.echo(corrupted),
                                                                    static_cast<std::uint64_t>(options.hostile_ms));
            } catch (const rpc_cancelled&) {
            }
        }
        std::thread cutter;
        if (options.cut_ms >= 0) {
            cutter = std::thread(
                cut_files,
                control_files_of(swarm.process().swarm_directory, swarm.node_process_id(corrupted)),
                options.flap, hostile_end);
        }
        for (long call = 0; call < options.calls || Clock::now() < hostile_end; ++call) {
            note_hostile_retirement();
            if (call == options.kill_at)
                kill_with_pending_calls(swarm, killed, &totals);
            if (options.corrupt && call == options.calls / 2)
                corrupt(swarm, corrupted, &totals);
            const std::uint64_t target = targets[static_cast<std::size_t>(call) % targets.size()];
            const auto start = Clock::now();
            try {
                totals.failures += mixed_call(call, target, static_cast<std::uint64_t>(call) * 7919) ? 0 : 1;
            } catch (const std::exception&) {
                ++totals.failures;
            }
            if (call % 4 != 2)
                totals.latencies.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
            ++totals.calls;
        }
        if (cutter.joinable())
            cutter.join();
        note_hostile_retirement();
        collect_child_reports(swarm, loaded, &totals);
        {
            const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
            outstanding = static_cast<std::int64_t>(s_outstanding_rpcs().size());
        }
        return_handlers = static_cast<std::int64_t>(swarm.process().return_handler_count());
    }
    Json_line line;
    line.number("calls", totals.calls)
        .number("failures", totals.failures)
        .number("cancelled", totals.cancelled)
        .number("retired", totals.retired)
        .number("p50_us", percentile(totals.latencies, 0.5))
        .number("p99_us", percentile(totals.latencies, 0.99))
        .number("longest_us", percentile(totals.latencies, 1.0))
        .number("outstanding", outstanding)
        .number("return_handlers", return_handlers);
    if (options.hostile_ms >= 0 || options.cut_ms >= 0)
        line.number("hostile_retired_ms", hostile_retired_ms);
    if (options.exceptions)
        line.raw("exceptions", exceptions);
    line.emit();
    return 0;
}

} // namespace corvix::probe
