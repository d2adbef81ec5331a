#pragma once

// Memory that another process shares and may cut. Any process of the user can truncate the file behind a
// shared mapping at any moment; the next touch of a page past the new end raises SIGBUS. A guard registers
// ranges for the calling thread. A fault of that thread inside one of them is repaired by mapping a zero page
// over the faulting page: the access goes on and reads zeros, and the guard reports it failed. Once repaired
// the page faults no more and no longer shows what the other process writes, so the caller checks failed()
// after every guarded section and gives the memory up. Any other SIGBUS goes to the handler that was there
// before the first guard, or takes the default action.
//
// The handler is installed once, by the first guard of the process; a handler installed over it later must
// hand SIGBUS on to it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace qvx::platform {

struct Shared_range {
    const void* begin = nullptr;
    std::size_t length = 0;
};

class Shared_memory_guard {
public:
    // Ranges of one guard. A thread may hold guards of 32 distinct ranges in all, in any nesting; guards of
    // a range that a guard of the thread holds already take no more room.
    static constexpr std::size_t max_ranges = 3;

    // Throws std::length_error when a range is more than a guard or a thread may hold. Empty ranges
    // are left out.
    Shared_memory_guard(const Shared_range* ranges, std::size_t count);
    explicit Shared_memory_guard(std::initializer_list<Shared_range> ranges);
    Shared_memory_guard(const void* begin, std::size_t length);
    // Meant for the thread that made it. Ended on another thread, it leaves its ranges guarded for the
    // thread that made it, until that thread ends: another thread's table is never touched.
    ~Shared_memory_guard();
    Shared_memory_guard(const Shared_memory_guard&) = delete;
    Shared_memory_guard& operator=(const Shared_memory_guard&) = delete;

    // Whether an access of this thread inside the guard's ranges faulted since the guard began, or since
    // the enclosing guard of the same range on this thread began; false on a thread other than its maker.
    bool failed() const;

private:
    void release();

    // The registering thread's table.
    void* m_table = nullptr;
    std::uint8_t m_entries[max_ranges] = {};
    std::uint8_t m_count = 0;
};

// Whether a guard now active on this thread holds the address in a range whose access faulted: for waits
// deep inside a guarded section, which must not wait on memory that no other process writes any more.
bool shared_memory_access_failed(const void* address);

} // namespace qvx::platform
