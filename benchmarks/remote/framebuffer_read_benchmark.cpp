// framebuffer_read_benchmark [ROUNDS [COPIES]]: the newest frame of a framebuffer file on /dev/shm, 1920 × 1080
// and 3840 × 2160, copied into a staging buffer three ways in interleaved rounds: by the framebuffer reader
// (through its mapping, under the shared-memory guard), by a plain memcpy of the same pixels from a mapping of
// the file, and by pread as the reader did before (the slot locks, the slot header and the pixels), the order of
// the three rotating from round to round. Prints one JSON line per size with the median milliseconds per copy
// of each and the reader's ratio to the plain memcpy and to pread (15 rounds of 40 copies by default).

#include "hosted_worker/framebuffer_store.h"
#include "remote/framebuffer_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool pread_fully(int descriptor, void* into, std::size_t length, std::uint64_t offset)
{
    auto* at = static_cast<unsigned char*>(into);
    while (length > 0) {
        const ssize_t got = pread(descriptor, at, length, off_t(offset));
        if (got <= 0)
            return false;
        at += got;
        offset += std::uint64_t(got);
        length -= std::size_t(got);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// The reads of the former reader for one frame: the published sequence, each slot's lock and sequence, the
// chosen slot's lock, header and pixels, and its lock again.
bool pread_frame(int descriptor, std::uint32_t slot_size, unsigned char* pixels, std::size_t capacity)
{
    std::uint64_t published = 0;
    if (!pread_fully(descriptor, &published, sizeof published, 16) || published == 0)
        return false;
    std::uint64_t best_offset = 0;
    std::uint64_t best_sequence = 0;
    for (std::uint32_t index = 0; index < qvx::Framebuffer_store::slot_count; ++index) {
        const std::uint64_t offset = qvx::Framebuffer_store::header_bytes + std::uint64_t(index) * slot_size;
        std::uint64_t lock_and_sequence[2];
        if (!pread_fully(descriptor, lock_and_sequence, sizeof lock_and_sequence, offset))
            return false;
        if (lock_and_sequence[0] % 2 == 0 && lock_and_sequence[1] <= published &&
            lock_and_sequence[1] > best_sequence) {
            best_offset = offset;
            best_sequence = lock_and_sequence[1];
        }
    }
    std::uint64_t lock = 0;
    unsigned char header[qvx::Framebuffer_store::slot_header_bytes];
    if (best_sequence == 0 || !pread_fully(descriptor, &lock, sizeof lock, best_offset) ||
        !pread_fully(descriptor, header, sizeof header, best_offset))
        return false;
    std::uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, header + 32, sizeof data_bytes);
    std::uint64_t lock_after = 0;
    return pread_fully(descriptor, pixels, std::min<std::size_t>(capacity, data_bytes),
                       best_offset + sizeof header) &&
           pread_fully(descriptor, &lock_after, sizeof lock_after, best_offset) && lock_after == lock;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool run_size(int width, int height, int rounds, int copies)
{
    const std::string name = "framebuffer_read_benchmark_" + std::to_string(getpid()) + "_" + std::to_string(width);
    qvx::Framebuffer_store store("/dev/shm", name, width, height, 1);
    if (!store.is_mapped())
        return false;
    const std::size_t frame_bytes = std::size_t(width) * height * 4;
    unsigned char* frame = store.begin_frame(width, height);
    for (std::size_t at = 0; at < frame_bytes; ++at)
        frame[at] = static_cast<unsigned char>(at * 31 + 7);
    store.publish_frame(0, nullptr, 0);

    const qvx::Framebuffer_reader reader(store.path());
    const int descriptor = open(store.path().c_str(), O_RDONLY | O_CLOEXEC);
    void* mapping = mmap(nullptr, store.file_size(), PROT_READ, MAP_SHARED, descriptor, 0);
    std::filesystem::remove(store.path());
    if (!reader.is_open() || descriptor < 0 || mapping == MAP_FAILED)
        return false;
    // The frame went to the first slot.
    const auto* pixels_in_file = static_cast<const unsigned char*>(mapping) + qvx::Framebuffer_store::header_bytes +
                                 qvx::Framebuffer_store::slot_header_bytes;
    std::vector<unsigned char> staging(store.slot_size() - qvx::Framebuffer_store::slot_header_bytes);

    bool all_read = true;
    const std::function<void()> ways[] = {
        [&] {
            qvx::Framebuffer_slot_header header;
            all_read = reader.try_read_latest(&header, staging.data(), staging.size()) && all_read;
        },
        [&] { std::memcpy(staging.data(), pixels_in_file, frame_bytes); },
        [&] { all_read = pread_frame(descriptor, store.slot_size(), staging.data(), staging.size()) && all_read; },
    };
    std::vector<double> milliseconds[3];
    for (int round = -1; round < rounds; ++round) {
        // Each way goes first, second and third in turn: the one after pread would otherwise always meet the
        // cache that pread's copies through the kernel left.
        for (int turn = 0; turn < 3; ++turn) {
            const int way = (turn + round + 1) % 3;
            const Clock::time_point start = Clock::now();
            for (int copy = 0; copy < copies; ++copy)
                ways[way]();
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // The first round only brings the pages in.
            if (round >= 0)
                milliseconds[way].push_back(elapsed / copies);
        }
    }
    munmap(mapping, store.file_size());
    close(descriptor);
    const double reader_ms = median(milliseconds[0]);
    const double memcpy_ms = median(milliseconds[1]);
    const double pread_ms = median(milliseconds[2]);
    std::printf("{\"frame\":[%d,%d],\"reader_ms\":%.4f,\"mapped_memcpy_ms\":%.4f,\"pread_ms\":%.4f,"
                "\"reader_to_memcpy\":%.3f,\"reader_to_pread\":%.3f,\"all_read\":%s}\n",
                width, height, reader_ms, memcpy_ms, pread_ms, reader_ms / memcpy_ms, reader_ms / pread_ms,
                all_read ? "true" : "false");
    std::fflush(stdout);
    return all_read;
}

}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const bool full_hd = run_size(1920, 1080, rounds, copies);
    const bool ultra_hd = run_size(3840, 2160, rounds, copies);
    return full_hd && ultra_hd ? 0 : 1;
}
