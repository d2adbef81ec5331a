// torn-read --seconds S [--peer]: a writer publishes 64×64 frames of one colour per sequence into a fresh
// framebuffer file for S seconds, from a thread of this process or from a forked peer process, while this
// thread reads the newest frame over and over. A read is torn when its pixels are not all the colour of its
// sequence, or when its sequence exceeds what was published. {"published":N,"reads":N,"torn":N}

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/framebuffer_frame_validation.h"
#include "remote/framebuffer_reader.h"
#include "tests/remote/support/store_slots.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace qvx::remote_probe {

namespace {

constexpr int side = 64;

using Clock = std::chrono::steady_clock;

void publish_until(Framebuffer_store& store, Clock::time_point deadline, const std::atomic<bool>* stop)
{
    while (Clock::now() < deadline && !(stop && stop->load())) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(store.begin_frame(side, side));
        const std::uint32_t colour = remote_test::colour_of_sequence(store.sequence() + 1);
        for (int i = 0; i < side * side; ++i)
            pixels[i] = colour;
        store.publish_frame(0, nullptr, 0);
    }
}

struct Read_counts {
    long long reads = 0;
    long long torn = 0;
};

bool uniform_in(const std::vector<unsigned char>& buffer, std::uint32_t colour)
{
    for (std::size_t at = 0; at < buffer.size(); at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, buffer.data() + at, 4);
        if (pixel != colour)
            return false;
    }
    return true;
}

// Reads while the writer runs: the writer is done once the clock passes the deadline.
Read_counts read_until(const Framebuffer_reader& reader, const unsigned char* file,
                       Clock::time_point deadline)
{
    Read_counts counts;
    std::vector<unsigned char> buffer(std::size_t(side) * side * 4);
    while (Clock::now() < deadline) {
        Framebuffer_slot_header header;
        if (!reader.try_read_latest(&header, buffer.data(), buffer.size()))
            continue;
        const std::uint64_t published_after =
            __atomic_load_n(reinterpret_cast<const std::uint64_t*>(file + 16), __ATOMIC_ACQUIRE);
        ++counts.reads;
        const Framebuffer_frame_validation frame = validate_framebuffer_slot_frame(
            header, reader.max_width(), reader.max_height(), reader.slot_size() - 176, buffer.size());
        const bool whole = frame.valid && header.width == side && header.height == side;
        if (!whole || header.frame_sequence > published_after ||
            !uniform_in(buffer, remote_test::colour_of_sequence(header.frame_sequence)))
            ++counts.torn;
    }
    return counts;
}

}

int run_torn_read_command(int argc, char** argv)
{
    double seconds = -1;
    bool peer = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::strtod(argv[++i], nullptr);
        else if (std::strcmp(argv[i], "--peer") == 0)
            peer = true;
        else
            seconds = -1, i = argc;
    }
    if (!(seconds > 0 && seconds <= 3600))
        return fail(QStringLiteral("usage: remote_probe torn-read --seconds S [--peer]"));

    char directory_template[] = "/tmp/remote_probe_XXXXXX";
    if (!mkdtemp(directory_template))
        return fail(QStringLiteral("no temporary directory"));
    const std::filesystem::path directory(directory_template);
    auto store = std::make_unique<Framebuffer_store>(directory, "torn", side, side, 1);
    if (!store->is_mapped())
        return fail(QStringLiteral("the framebuffer file could not be made"));
    const Framebuffer_reader reader(store->path());
    const Clock::time_point read_deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The writer goes on a little longer, so that every read meets a busy writer.
    const Clock::time_point write_deadline = read_deadline + std::chrono::milliseconds(100);

    Read_counts counts;
    if (peer) {
        const pid_t child = fork();
        if (child == 0) {
            publish_until(*store, write_deadline, nullptr);
            _exit(0);
        }
        if (child < 0)
            return fail(QStringLiteral("fork failed"));
        counts = read_until(reader, store->file_bytes(), read_deadline);
        int status = 0;
        waitpid(child, &status, 0);
    } else {
        std::atomic<bool> stop{false};
        std::thread publisher([&] { publish_until(*store, write_deadline, &stop); });
        counts = read_until(reader, store->file_bytes(), read_deadline);
        stop = true;
        publisher.join();
    }
    const std::uint64_t published =
        __atomic_load_n(reinterpret_cast<const std::uint64_t*>(store->file_bytes() + 16), __ATOMIC_ACQUIRE);
    store.reset();
    std::filesystem::remove_all(directory);
    print_json({{QStringLiteral("published"), qint64(published)},
                {QStringLiteral("reads"), counts.reads},
                {QStringLiteral("torn"), counts.torn}});
    return 0;
}

}
