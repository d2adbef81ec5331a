#pragma once

// Memory that another process shares and may cut. Any process of the user can truncate the file behind a
// shared mapping at any moment; the next touch of a page past the new end raises SIGBUS. Such a mapping is
// registered in one table of the process from when it is made until it is unmapped. A fault of any thread
// inside a registered mapping is repaired by mapping a zero page over the faulting page: the access goes on
// and reads zeros, and the mapping is marked cut, for every thread. A repaired page no longer shows what the
// other process writes, so every access checks its mappings' marks before and after its body (a guard) and
// gives the memory up once one is set, whichever thread met the cut. Any SIGBUS outside every registered
// mapping, any sent by a process and any machine check (also inside one) goes to the handler that was there
// before the first registration as the kernel would have delivered it (under its sa_mask, the signal blocked
// unless SA_NODEFER, reset to the default first for SA_RESETHAND), or takes the default action.
//
// The handler is installed by the first registration; a handler installed over it later must hand SIGBUS on
// to it. A registration that finds another handler in its place says so once, on standard error.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace qvx::platform {

// The table of registered mappings is full: the new mapping is refused, not left unguarded.
class Shared_mapping_refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One mapping's entry in the table, from right after its mmap to right before its munmap.
class Shared_mapping_registration {
public:
    // Mappings registered at once in a process, at most.
    static constexpr std::size_t capacity = 4096;

    // Registers nothing: never cut.
    Shared_mapping_registration() = default;
    // Throws Shared_mapping_refused when the table is full; an empty range registers nothing.
    Shared_mapping_registration(const void* begin, std::size_t length);
    ~Shared_mapping_registration();
    Shared_mapping_registration(Shared_mapping_registration&& other) noexcept;
    Shared_mapping_registration& operator=(Shared_mapping_registration&& other) noexcept;
    Shared_mapping_registration(const Shared_mapping_registration&) = delete;
    Shared_mapping_registration& operator=(const Shared_mapping_registration&) = delete;

    // Whether a page of the mapping was repaired, by any thread. Once set it stays set: the zero page stays.
    bool cut() const;

private:
    void release() noexcept;

    static constexpr std::uint32_t no_slot = 0xffffffffu;
    std::uint32_t m_slot = no_slot;
};

// The mappings one access touches; null ones are left out. Taken before the access, checked with failed()
// before its body and after it: what the body read or wrote may then be zero pages of this process alone.
class Shared_memory_guard {
public:
    static constexpr std::size_t max_mappings = 3;

    template <typename... Mappings>
    explicit Shared_memory_guard(const Mappings*... mappings) : m_mappings{mappings...}
    {
        static_assert(sizeof...(Mappings) <= max_mappings, "A shared memory guard holds at most three mappings.");
    }

    // Whether one of its mappings was cut, by whichever thread, before this call.
    bool failed() const;

private:
    const Shared_mapping_registration* m_mappings[max_mappings] = {};
};

// Whether the registered mapping holding the address was cut: for waits deep inside a guarded section, which
// must not wait on memory that no other process writes any more. False outside every registered mapping.
bool shared_memory_access_failed(const void* address);

} // namespace qvx::platform
