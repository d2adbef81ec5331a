// ring write DIR NAME --frames N [--first K] [--wait-readers R] [--pause-mid-frame K]
//   writes the records K to K+N-1 of the test stream (K defaults to 0) into the
//   ring NAME of DIR, once R readers are in a reading session, and prints
//   {"written":N}. With --pause-mid-frame K it half-fills record K instead,
//   prints {"paused_at":K} and sleeps until it is killed.
// ring read DIR NAME --frames N [--timeout-ms T]
//   reads records from the head until N came, the writer closed or T ms
//   passed, and prints {"frames","corrupt","evicted":[[from,to]...],"next"}:
//   corrupt counts damaged records and records out of order or past a gap no
//   eviction reported; evicted lists the reported intervals of the stream;
//   next is the index after the last record.
// ring stress DIR --readers R --slow K --seconds T
//   a writer thread and R reader threads, each with its own reader, on one ring
//   for T seconds; K readers sleep 2 ms per record, so the writer evicts them.
//   Prints {"frames","corrupt","unreported_gaps","evictions"} summed over the readers.

#include "../support/ring_records.h"
#include "json_line.h"
#include "probe_commands.h"
#include "ring_waits.h"

#include <qvx/platform/process_info.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvix::probe {
namespace {

using namespace std::chrono_literals;
using test::Record_reader;
using test::Stream_check;

constexpr auto private_directory = ring_directory_policy::private_directory;

// Options after the positional arguments, as --name value pairs.
using Options = std::map<std::string, std::uint64_t>;

bool parse_options(int argc, char** argv, const std::vector<std::string>& known, Options* options)
{
    for (int at = 0; at < argc; at += 2) {
        const std::string name = argv[at];
        bool listed = false;
        for (const std::string& candidate : known)
            listed = listed || name == candidate;
        if (!listed || at + 1 >= argc)
            return false;
        (*options)[name.substr(2)] = std::stoull(argv[at + 1]);
    }
    return true;
}

[[noreturn]] void pause_mid_record(Ring_W<char>& writer, std::uint64_t index)
{
    const std::size_t length = test::record_size(index);
    std::vector<char> record(length);
    test::fill_record(record.data(), index, length);
    std::memcpy(writer.prepare_write(length, 1), record.data(), length / 2);
    Json_line().number("paused_at", static_cast<std::int64_t>(index)).emit();
    for (;;)
        pause();
}

int run_write(const char* directory, const char* name, const Options& options)
{
    if (!options.count("frames"))
        return fail("ring write needs --frames");
    const std::uint64_t frames = options.at("frames");
    const std::uint64_t first = options.count("first") ? options.at("first") : 0;
    Ring_W<char> writer(directory, name, test::ring_size, private_directory);
    if (options.count("wait-readers") &&
        !wait_for_readers(*writer.control(), static_cast<int>(options.at("wait-readers")))) {
        return fail("readers did not come");
    }
    for (std::uint64_t index = first; index < first + frames; ++index) {
        if (options.count("pause-mid-frame") && options.at("pause-mid-frame") == index)
            pause_mid_record(writer, index);
        test::write_record(writer, index);
    }
    Json_line().number("written", static_cast<std::int64_t>(frames)).emit();
    return 0;
}

int run_read(const char* directory, const char* name, const Options& options)
{
    if (!options.count("frames"))
        return fail("ring read needs --frames");
    Ring_R<char> reader(directory, name, test::ring_size, 0, private_directory);
    Record_reader records(reader);
    Stream_check check;
    {
        const Read_deadline deadline(reader, options.count("timeout-ms")
                                                 ? std::optional<std::uint64_t>(options.at("timeout-ms"))
                                                 : std::nullopt);
        while (check.frames < options.at("frames")) {
            const Record_reader::Record record = records.next();
            if (!record.bytes)
                break;
            check.add(record, records);
        }
    }
    Json_line()
        .number("frames", static_cast<std::int64_t>(check.frames))
        .number("corrupt", static_cast<std::int64_t>(check.corrupt + check.unreported_gaps))
        .raw("evicted", test::evictions_json(records.evictions()))
        .number("next", static_cast<std::int64_t>(check.next_index))
        .emit();
    return 0;
}

struct Stress_totals {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> corrupt{0};
    std::atomic<std::uint64_t> unreported_gaps{0};
    std::atomic<std::uint64_t> evictions{0};
    std::atomic<int> failures{0};
};

void stress_reader(const char* directory, bool slow, Stress_totals& totals)
{
    try {
        Ring_R<char> reader(directory, "stress", test::ring_size, 0, private_directory);
        Record_reader records(reader);
        Stream_check check;
        for (;;) {
            const Record_reader::Record record = records.next();
            if (!record.bytes)
                break;
            check.add(record, records);
            if (slow)
                std::this_thread::sleep_for(2ms);
        }
        totals.frames += check.frames;
        totals.corrupt += check.corrupt;
        totals.unreported_gaps += check.unreported_gaps;
        totals.evictions += records.evictions().size();
    } catch (const std::exception&) {
        ++totals.failures;
    }
}

int run_stress(const char* directory, const Options& options)
{
    for (const char* needed : {"readers", "slow", "seconds"}) {
        if (!options.count(needed))
            return fail("ring stress needs --readers, --slow and --seconds");
    }
    const auto readers = static_cast<int>(options.at("readers"));
    Stress_totals totals;
    std::vector<std::thread> threads;
    bool came = false;
    {
        // Its end closes the ring: the readers drain it and stop.
        Ring_W<char> writer(directory, "stress", test::ring_size, private_directory);
        for (int reader = 0; reader < readers; ++reader) {
            const bool slow = static_cast<std::uint64_t>(reader) < options.at("slow");
            threads.emplace_back(stress_reader, directory, slow, std::ref(totals));
        }
        came = wait_for_readers(*writer.control(), readers);
        const std::uint64_t end = qvx::platform::monotonic_ns() + options.at("seconds") * 1000000000ULL;
        for (std::uint64_t index = 0; came && qvx::platform::monotonic_ns() < end; ++index)
            test::write_record(writer, index);
    }
    for (std::thread& thread : threads)
        thread.join();
    if (!came || totals.failures != 0)
        return fail(came ? "a reader failed" : "readers did not come");
    Json_line()
        .number("frames", static_cast<std::int64_t>(totals.frames.load()))
        .number("corrupt", static_cast<std::int64_t>(totals.corrupt.load()))
        .number("unreported_gaps", static_cast<std::int64_t>(totals.unreported_gaps.load()))
        .number("evictions", static_cast<std::int64_t>(totals.evictions.load()))
        .emit();
    return 0;
}

} // namespace

int run_ring_command(int argc, char** argv)
{
    const char* usage = "usage: corvix_probe ring write DIR NAME --frames N [--first K] [--wait-readers R] "
                        "[--pause-mid-frame K] | ring read DIR NAME --frames N [--timeout-ms T] | "
                        "ring stress DIR --readers R --slow K --seconds T";
    Options options;
    try {
        if (argc >= 3 && std::strcmp(argv[0], "write") == 0 &&
            parse_options(argc - 3, argv + 3, {"--frames", "--first", "--wait-readers", "--pause-mid-frame"},
                          &options)) {
            return run_write(argv[1], argv[2], options);
        }
        if (argc >= 3 && std::strcmp(argv[0], "read") == 0 &&
            parse_options(argc - 3, argv + 3, {"--frames", "--timeout-ms"}, &options)) {
            return run_read(argv[1], argv[2], options);
        }
        if (argc >= 2 && std::strcmp(argv[0], "stress") == 0 &&
            parse_options(argc - 2, argv + 2, {"--readers", "--slow", "--seconds"}, &options)) {
            return run_stress(argv[1], options);
        }
    } catch (const std::exception& exception) {
        return fail(exception.what());
    }
    return fail(usage);
}

} // namespace corvix::probe
