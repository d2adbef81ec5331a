#include "hostile_peer.h"

#include <corvix/detail/ipc/ring_control.h>

#include <atomic>
#include <random>
#include <thread>

namespace corvix::test {
namespace {

using detail::shared;

template <typename Word> void store_at(char* address, Word value)
{
    std::atomic_ref<Word>(*reinterpret_cast<Word*>(address)).store(value, std::memory_order_relaxed);
}

void rewrite_once(Ring_W<char>& ring, std::mt19937_64& random)
{
    detail::Ring_control& control = *ring.control();
    const std::uint64_t size = ring.byte_size();
    const std::uint64_t head = shared(control.leading_sequence).load();
    // Frames start on 16-byte boundaries; the latest ones lie just behind the head.
    const std::uint64_t frame = (head - 16 * (1 + random() % 256)) % size;
    char* const at = ring.base() + frame;
    switch (random() % 6) {
    case 0:
        store_at<std::uint32_t>(at + 8, static_cast<std::uint32_t>(random()));
        break;
    case 1:
        store_at<std::uint32_t>(at + 8, 0x7fffffff);
        break;
    case 2:
        store_at<std::uint64_t>(at, random());
        break;
    case 3:
        shared(control.leading_sequence).store(head + random() % (2 * size));
        break;
    case 4:
        shared(control.leading_sequence).store(random());
        break;
    default: {
        const int slot = static_cast<int>(random() % detail::Ring_control::slot_count);
        shared(control.reader_slots[slot].reading_sequence).store(random() % 2 == 0 ? random() : head);
        break;
    }
    }
}

} // namespace

void rewrite_own_rings_at_random(Ring_W<char>& requests, Ring_W<char>& replies,
                                 std::chrono::milliseconds duration, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        rewrite_once(random() % 2 == 0 ? requests : replies, random);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace corvix::test
