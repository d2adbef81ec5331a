#pragma once

// The control block of a ring: the whole control file, mapped read-write by
// the writer and every reader. Its offsets are a file format shared by every
// process of a swarm.
//
// Trust boundary: the block holds no secret and checks no caller. Any process
// of the account that owns the private ring directory can map it and, by
// setting a slot's copy bit under a live process id, holding a spinlock or
// raising a guard count, hold the writer back for as long as it likes. The
// transport trusts every process of the account; the directory's privacy is
// the only fence.

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_semaphore.h>
#include <corvix/detail/ipc/spinlock.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace corvix::detail {

// Atomic access to a field of a shared file.
template <typename T> std::atomic_ref<T> shared(T& field)
{
    return std::atomic_ref<T>(field);
}

template <typename T> std::atomic_ref<T> shared(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field));
}

// The octile of an offset into a ring of `ring_size` bytes.
constexpr std::uint32_t octile_of_offset(std::uint64_t offset, std::uint64_t ring_size)
{
    return ring_size == 0 ? 0
                          : static_cast<std::uint32_t>(static_cast<unsigned __int128>(offset) * 8 / ring_size);
}

// The state word of a reader slot.
namespace slot_state {

constexpr std::uint32_t octile_mask = 0xff;       // guarded octile, valid with the guard bit
constexpr std::uint32_t guard_bit = 0x100;        // the guard is counted in octile_guards
constexpr std::uint32_t copy_bit = 0x200;         // copying a frame out: never evicted meanwhile
constexpr std::uint32_t request_bit = 0x400;      // the writer waits on this reader
constexpr std::uint32_t status_mask = 0xff0000;   // Slot_status
constexpr std::uint32_t transition_mask = 0xff000000; // octile whose count is changing
constexpr std::uint32_t no_octile = 0xff;
constexpr std::uint32_t initial = 0xff000000;

constexpr std::uint32_t status_free = 0;
constexpr std::uint32_t status_active = 1;
constexpr std::uint32_t status_evicted = 2;

constexpr std::uint32_t octile(std::uint32_t state)
{
    return state & octile_mask;
}
constexpr std::uint32_t status(std::uint32_t state)
{
    return (state & status_mask) >> 16;
}
constexpr std::uint32_t transition(std::uint32_t state)
{
    return state >> 24;
}
constexpr std::uint32_t with_status(std::uint32_t state, std::uint32_t value)
{
    return (state & ~status_mask) | (value << 16);
}
constexpr std::uint32_t with_transition(std::uint32_t state, std::uint32_t value)
{
    return (state & ~transition_mask) | (value << 24);
}

} // namespace slot_state

// Only the low three bits name an octile: a state word's octile byte is shared memory.
constexpr std::uint64_t octile_byte(std::uint64_t guards, std::uint32_t octile)
{
    return (guards >> (8 * (octile % 8))) & 0xff;
}

// One reader's slot: 64 bytes.
struct Reader_slot {
    std::uint32_t state = slot_state::initial;
    std::uint32_t padding = 0;
    std::uint64_t reading_sequence = ~std::uint64_t{0};
    std::int32_t pid = 0;
    std::uint8_t identity_flags[2] = {};
    std::uint8_t padding_after_flags[2] = {};
    std::uint64_t start_stamp = 0;
    std::uint64_t identity_values[4] = {};
};

static_assert(sizeof(Reader_slot) == 64);
static_assert(offsetof(Reader_slot, reading_sequence) == 8);
static_assert(offsetof(Reader_slot, pid) == 16);
static_assert(offsetof(Reader_slot, identity_flags) == 20);
static_assert(offsetof(Reader_slot, start_stamp) == 24);
static_assert(offsetof(Reader_slot, identity_values) == 32);

// How clear_slot_guard treats the octile's count.
enum class Slot_read_access_release : int {
    counted = 1,       // the slot's guard is known to be counted
    maybe_counted = 2, // remove a count only while it exceeds the live guards
};

// Wake records that could not be reset or posted. Entries below `count` are
// valid; the list costs nothing to make, since the writer makes one per frame.
struct Wakeup_errors {
    struct Entry {
        int slot;
        int value;
        const std::error_category* category;

        std::error_code error() const { return std::error_code(value, *category); }
    };
    Entry entries[127];
    std::uint32_t count = 0;
    bool initialized = false;

    void record(int slot, std::error_code error);
};

// Two lines to standard error: "[corvix][ring] Wakeup backend error " + error
// + ": ", then the situation followed directly by the slot.
void report_wakeup_backend_error(std::error_code error, const char* situation, int slot);

// A count or index of a control block out of its range, written to standard
// error as "[corvix][ring] Out-of-range " + field + " " + value + " in a ring
// control block; " + consequence + ".\n".
void report_corrupt_field(const char* field, std::uint64_t value, const char* consequence);
// Reports the field, then throws corrupted_ring_exception.
[[noreturn]] void refuse_corrupt_field(const char* field, std::uint64_t value);

struct Ring_control {
    static constexpr std::uint64_t fingerprint_value = 0x64a245652d495c92ULL;
    static constexpr int slot_count = 127;

    // The initial contents; only for a freshly created, zeroed file.
    Ring_control();
    Ring_control(const Ring_control&) = delete;
    Ring_control& operator=(const Ring_control&) = delete;

    std::uint32_t count_guards_for_octile(std::uint8_t octile) const;
    void clear_slot_guard(int slot, Slot_read_access_release mode);
    // The caller holds wake_spinlock.
    std::error_code clear_reader_wakeup_unlocked(int slot);
    // True when at least one slot is free afterwards; takes both spinlocks itself.
    bool scavenge_orphans(Wakeup_errors& errors);

    // The stacks; the free-slot stack under control_spinlock, the parked stack under wake_spinlock.
    // Counts and entries come from shared memory: a count above slot_count or an entry that
    // names no slot is refused (corrupted_ring_exception) where the caller can give the ring up,
    // and reported (once per block and value) and left alone where it cannot (retirement, the
    // sweep, the writer's posts).
    int pop_free_slot();
    void push_free_slot(int slot);
    void push_free_slot_unless_present(int slot);
    void push_parked(int slot);
    // Posts every parked reader, top entry first, and empties the parked
    // stack when all posts succeeded; the caller holds wake_spinlock.
    bool post_parked_readers(Wakeup_errors& failures);
    static bool valid_slot(std::int64_t slot) { return slot >= 0 && slot < slot_count; }

    // Guard counts: a count that would fall below zero is a repair instead, and one
    // that would wrap past 0xff is not raised (false).
    bool add_octile_guard(std::uint32_t octile);
    void release_octile_guard(std::uint32_t octile);
    // One count less while the count exceeds the live guards; true when removed.
    bool remove_stale_octile_guard(std::uint32_t octile);

    process_incarnation_t slot_incarnation(int slot) const;
    bool slot_process_exited(int slot) const;
    // Clears bits of a slot's state word; returns the word before.
    std::uint32_t clear_state_bits(int slot, std::uint32_t bits);
    // Raises a diagnostic maximum.
    static void raise_to(std::uint64_t& field, std::uint64_t value);

    std::uint64_t abi_fingerprint = fingerprint_value;
    std::uint64_t lifecycle_attachments = 0;
    std::uint64_t leading_sequence = 0;
    std::uint64_t writer_generation = 0;
    std::uint32_t writer_closed = 0;
    std::uint32_t padding_after_closed = 0;
    std::uint64_t octile_guards = 0;
    std::uint32_t reserved = 0;
    std::uint32_t padding_after_reserved = 0;
    std::uint64_t peak_backlog = 0;
    std::uint64_t peak_overrun = 0;
    std::uint64_t overrun_count = 0;
    std::uint64_t sequence_anomaly_count = 0;
    std::uint64_t eviction_count = 0;
    std::uint32_t last_evicted_slot = 0xffffffffu;
    std::uint32_t padding_after_evicted_slot = 0;
    std::uint64_t last_evicted_reading_sequence = 0;
    std::uint64_t last_eviction_leading_sequence = 0;
    std::uint32_t last_evicted_octile = 0xffffffffu;
    std::uint32_t last_overrun_slot = 0xffffffffu;
    std::uint64_t last_overrun_reading_sequence = 0;
    std::uint64_t last_overrun_leading_sequence = 0;
    std::uint64_t last_overrun_range_start = 0;
    std::uint64_t forced_octile_clear_count = 0;
    std::uint64_t rollback_attempt_count = 0;
    std::uint64_t rollback_success_count = 0;
    std::uint64_t guard_repair_count = 0;
    Reader_slot reader_slots[slot_count];
    std::uint8_t padding_after_slots[8] = {};
    spinlock control_spinlock;
    std::int32_t free_slot_stack[slot_count] = {};
    std::uint32_t free_slot_count = 0;
    std::uint8_t padding_after_free_slots[48] = {};
    interprocess_mutex writer_token;
    corvix_ring_semaphore wake_records[slot_count];
    std::int32_t parked_stack[slot_count] = {};
    std::uint32_t parked_count = 0;
    spinlock wake_spinlock;
    std::uint8_t padding_at_end[48] = {};
};

static_assert(sizeof(Ring_control) == 42112);
static_assert(offsetof(Ring_control, lifecycle_attachments) == 8);
static_assert(offsetof(Ring_control, leading_sequence) == 16);
static_assert(offsetof(Ring_control, writer_generation) == 24);
static_assert(offsetof(Ring_control, writer_closed) == 32);
static_assert(offsetof(Ring_control, octile_guards) == 40);
static_assert(offsetof(Ring_control, reserved) == 48);
static_assert(offsetof(Ring_control, peak_backlog) == 56);
static_assert(offsetof(Ring_control, eviction_count) == 88);
static_assert(offsetof(Ring_control, last_evicted_slot) == 96);
static_assert(offsetof(Ring_control, last_evicted_reading_sequence) == 104);
static_assert(offsetof(Ring_control, last_eviction_leading_sequence) == 112);
static_assert(offsetof(Ring_control, last_evicted_octile) == 120);
static_assert(offsetof(Ring_control, last_overrun_slot) == 124);
static_assert(offsetof(Ring_control, last_overrun_reading_sequence) == 128);
static_assert(offsetof(Ring_control, last_overrun_range_start) == 144);
static_assert(offsetof(Ring_control, forced_octile_clear_count) == 152);
static_assert(offsetof(Ring_control, rollback_attempt_count) == 160);
static_assert(offsetof(Ring_control, guard_repair_count) == 176);
static_assert(offsetof(Ring_control, reader_slots) == 184);
static_assert(offsetof(Ring_control, control_spinlock) == 8320);
static_assert(offsetof(Ring_control, free_slot_stack) == 8336);
static_assert(offsetof(Ring_control, free_slot_count) == 8844);
static_assert(offsetof(Ring_control, writer_token) == 8896);
static_assert(offsetof(Ring_control, wake_records) == 9024);
static_assert(offsetof(Ring_control, parked_stack) == 41536);
static_assert(offsetof(Ring_control, parked_count) == 42044);
static_assert(offsetof(Ring_control, wake_spinlock) == 42048);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

} // namespace corvix::detail
