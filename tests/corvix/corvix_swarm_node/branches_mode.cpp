// branches --count=N [--missing=K] [--early-exit=K] [--cycles=C --jitter-ms=J]
// [--crash-one=segv|kill]: corvix::init with N descriptors of this program
// (the K-th names a missing program, or one that exits at once). Every process
// of the swarm prints {"event":"barrier","name":"startup","passed":true,
// "entry","arguments"} once past the start-up barrier (the entry of its
// branch, 0 in the coordinator's process), then meets the others at C more
// barriers of "_corvix_all_processes", sleeping up to J ms before each, and
// prints {"event":"cycles","count","digest"} (of the flush targets it got).
// With --crash-one, branch 1 dies of that signal half-way. A failed start
// prints {"event":"init_error","what","diagnostic","failed":[{"piid","cause",
// "error_code"}]}. Everyone meets once more; then the coordinator's process
// prints "done" and every process ends with _exit, its runtime still up.

#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/init_error.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvix::swarm_node {
namespace {

struct Branches_options {
    int count = 1;
    int missing = 0;
    int early_exit = 0;
    int cycles = 0;
    int jitter_ms = 0;
    int crash_signal = 0;
    bool exit_at_once = false;
    // The options above as given, for the branches to read alike.
    std::vector<std::string> forwarded;
};

Branches_options read_options(int argc, char** argv)
{
    Branches_options options;
    const std::pair<const char*, int*> numbers[] = {{"--count=", &options.count},
                                                    {"--missing=", &options.missing},
                                                    {"--early-exit=", &options.early_exit},
                                                    {"--cycles=", &options.cycles},
                                                    {"--jitter-ms=", &options.jitter_ms}};
    for (int position = 1; position < argc; ++position) {
        const char* const argument = argv[position];
        bool known = false;
        for (const auto& [prefix, value] : numbers) {
            if (std::strncmp(argument, prefix, std::strlen(prefix)) == 0) {
                *value = std::atoi(argument + std::strlen(prefix));
                known = true;
            }
        }
        if (std::strcmp(argument, "--crash-one=segv") == 0 ||
            std::strcmp(argument, "--crash-one=kill") == 0) {
            options.crash_signal = argument[12] == 's' ? SIGSEGV : SIGKILL;
            known = true;
        }
        if (std::strcmp(argument, "--exit-at-once") == 0)
            options.exit_at_once = true;
        else if (known)
            options.forwarded.emplace_back(argument);
    }
    return options;
}

// The entry that ran in this process: its branch number.
int s_entry = 0;

constexpr int max_branches = 125;

template <int Number> int entry()
{
    s_entry = Number;
    return 0;
}

template <int... Numbers>
constexpr std::array<int (*)(), sizeof...(Numbers)> entries_of(std::integer_sequence<int, Numbers...>)
{
    return {entry<Numbers + 1>...};
}

constexpr auto entries = entries_of(std::make_integer_sequence<int, max_branches>{});

std::vector<Process_descriptor> descriptors_of(const Branches_options& options)
{
    std::vector<Process_descriptor> descriptors;
    for (int number = 1; number <= options.count && number <= max_branches; ++number) {
        Process_descriptor descriptor;
        descriptor.entry = entries[static_cast<std::size_t>(number - 1)];
        descriptor.args = {"branches"};
        descriptor.args.insert(descriptor.args.end(), options.forwarded.begin(), options.forwarded.end());
        if (number == options.missing)
            descriptor.binary_path = "/nonexistent/corvix-branch-program";
        if (number == options.early_exit)
            descriptor.args.emplace_back("--exit-at-once");
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

void print_init_error(const init_error& error)
{
    std::string failed = "[";
    for (const init_error::failed_process& process : error.failed_processes) {
        if (failed.size() > 1)
            failed += ',';
        probe::Json_line entry;
        entry.text("piid", decimal(process.piid))
            .number("cause", static_cast<std::int64_t>(process.cause))
            .number("error_code", process.error_code);
        failed += entry.object();
    }
    failed += ']';
    event_line("init_error")
        .text("what", error.what())
        .text("diagnostic", error.diagnostic)
        .raw("failed", failed)
        .emit();
}

std::uint64_t meet(const char* barrier_name)
{
    return Transceiver::rpc_impl<process_group_rpc::barrier>(s_mproc->all_processes_group_id,
                                                             std::string(barrier_name), std::int32_t{0});
}

// FNV-1a over the flush targets in order.
std::uint64_t mixed(std::uint64_t digest, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) {
        digest ^= (value >> shift) & 0xff;
        digest *= 0x100000001b3;
    }
    return digest;
}

void run_cycles(const Branches_options& options)
{
    std::mt19937 random(static_cast<std::uint32_t>(getpid()));
    std::uniform_int_distribution<int> jitter(0, options.jitter_ms * 1000);
    std::uint64_t digest = 0xcbf29ce484222325;
    int count = 0;
    for (; count < options.cycles; ++count) {
        if (options.crash_signal != 0 && s_entry == 1 && count == options.cycles / 2)
            raise(options.crash_signal);
        std::this_thread::sleep_for(std::chrono::microseconds(jitter(random)));
        digest = mixed(digest, meet("cycle"));
    }
    event_line("cycles").number("count", count).text("digest", decimal(digest)).emit();
}

// As exec gave it, the program's own name first.
std::vector<std::string> own_command_line()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

} // namespace

int run_branches_mode(int argc, char** argv)
{
    const Branches_options options = read_options(argc, argv);
    if (options.exit_at_once)
        _exit(0);
    try {
        corvix::init(argc, argv, descriptors_of(options));
    } catch (const init_error& error) {
        print_init_error(error);
        _exit(finish(false));
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        _exit(finish(false));
    }
    event_line("barrier")
        .text("name", "startup")
        .flag("passed", true)
        .number("entry", s_entry)
        .texts("arguments", own_command_line())
        .emit();
    try {
        run_cycles(options);
    } catch (const std::exception& failure) {
        event_line("failed").text("error", failure.what()).emit();
        _exit(s_coord ? finish(false) : 1);
    }
    // The coordinator's process leaves once everyone met here, maybe before the others read their answer.
    try {
        meet("done");
    } catch (const std::exception&) {
    }
    // Tearing the swarm down is a later step's work.
    _exit(s_coord ? finish(true) : 0);
}

} // namespace corvix::swarm_node
