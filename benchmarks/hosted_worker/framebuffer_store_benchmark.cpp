// 1080p frames published into a framebuffer store, on /dev/shm and on /tmp, against a plain copy of the same
// bytes between two buffers in memory.

#include "hosted_worker/framebuffer_store.h"
#include "hosted_worker/framebuffer_store_name.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
// One operand is widened before multiplying, so the product is computed as size_t: 1920 * 1080 * 4
// = 8,294,400 bytes.
constexpr std::size_t frame_bytes = std::size_t(width) * height * 4;

// Pixels that differ from frame to frame, so that no page stays the same.
std::vector<unsigned char> source_frame()
{
    std::vector<unsigned char> pixels(frame_bytes);
    // The cast keeps the low byte: index 0 gives 7, index 8 gives 255 and index 9 gives 286 - 256
    // = 30.
    for (std::size_t at = 0; at < pixels.size(); ++at)
        pixels[at] = static_cast<unsigned char>(at * 31 + 7);
    return pixels;
}

void memcpy_frame(benchmark::State& state)
{
    const std::vector<unsigned char> pixels = source_frame();
    std::vector<unsigned char> target(frame_bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), pixels.data(), frame_bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame_bytes));
}

void store_frame(benchmark::State& state, const char* directory)
{
    const std::vector<unsigned char> pixels = source_frame();
    // The library may call this function several times while it settles the iteration count; each
    // call takes a new generation for the name and creates its own store.
    const std::string name = qvx::remote_ui_host_detail::make_remote_ui_surface_store_name(
        1, 1, qvx::next_framebuffer_store_generation());
    qvx::Framebuffer_store store(directory, name, width, height, 1);
    // Checked before the loop, which writes straight through the pointer from begin_frame.
    if (!store.is_mapped()) {
        state.SkipWithError("the store could not be created");
        return;
    }
    for (auto _ : state) {
        // The slot is asked for anew for each frame, and the copy must be complete before
        // publish_frame announces it.
        unsigned char* slot = store.begin_frame(width, height);
        std::memcpy(slot, pixels.data(), frame_bytes);
        store.publish_frame(0, nullptr, 0);
    }
    // Outside the timed loop. On Linux, removing the file leaves the existing mapping usable until
    // the store is destroyed.
    std::filesystem::remove(store.path());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame_bytes));
}

}

BENCHMARK(memcpy_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(store_frame, dev_shm, "/dev/shm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(store_frame, tmp, "/tmp")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
