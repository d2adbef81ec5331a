/*
 * Keeps the bookkeeping of a ring's reader slots in a control block shared between processes: a
 * stack of free slots, a stack of parked ones, and a word with one guard count per byte for eight
 * octiles. scavenge_orphans returns the slots of exited processes to the free stack, along with
 * their guards and pending wakeups. Counts and entries from the block are checked before they
 * index an array; popping and parking throw on a bad one, while scavenging and posting report it
 * once and carry on.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/ring_damage_reports.h>
#include <corvix/detail/ipc/ring_exceptions.h>

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace corvix::detail {
namespace {

constexpr const char* stack_capacity_text = "corvix::Ring control stack capacity exceeded";

// An octile field of a state word may hold any byte: only its low three bits name an octile.
constexpr std::uint64_t octile_unit(std::uint32_t octile)
{
    // Octile 3 gives 1 << 24, the lowest bit of byte 3; a raw field value of 11 wraps to the same
    // byte.
    return std::uint64_t{1} << (8 * (octile % 8));
}

// Damage that the ring survives is met again by every operation while it lasts: a line per block and value.
void report_corrupt_field_once(const Ring_control& control, const char* field, std::uint64_t value,
                               const char* consequence)
{
    // The question also enters the value in the table of reports, so it must be asked just once
    // per line.
    if (damage_still_unreported(control, field, value))
        report_corrupt_field(field, value, consequence);
}

// The parked count as far as it can be trusted: a larger one is reported and read as a full stack.
std::uint32_t checked_parked_count(const Ring_control& control, std::uint32_t parked)
{
    if (parked <= Ring_control::slot_count)
        return parked;
    report_corrupt_field_once(control, "parked count", parked, "reading it as a full stack");
    return Ring_control::slot_count;
}

} // namespace

Ring_control::Ring_control()
{
    for (int slot = 0; slot < slot_count; ++slot)
        push_free_slot(slot);
}

// Recounts an octile's guards from the slots' own state words, which are loaded one after another
// and so give no snapshot of a single moment.
std::uint32_t Ring_control::count_guards_for_octile(std::uint8_t octile) const
{
    std::uint32_t count = 0;
    for (int slot = 0; slot < slot_count; ++slot) {
        const std::uint32_t state = shared(reader_slots[slot].state).load();
        if (slot_state::status(state) != slot_state::status_active)
            continue;
        if ((state & slot_state::guard_bit) != 0 && slot_state::octile(state) == octile)
            ++count;
        // A guard changing hands counts until its process is known to be gone.
        if (slot_state::transition(state) == octile && octile != slot_state::no_octile &&
            !slot_process_exited(slot)) {
            ++count;
        }
    }
    return count;
}

// Takes the slot's guard away and settles the octile's count: counted gives one back outright,
// maybe_counted only if the byte exceeds what the slots account for.
void Ring_control::clear_slot_guard(int slot, Slot_read_access_release mode)
{
    std::atomic_ref<std::uint32_t> state(reader_slots[slot].state);
    // The old word comes from the same atomic step that clears the guard bit, so of two callers
    // only one sees it set and gives the guard back. Clearing first also leaves this slot out of
    // the recount below.
    const std::uint32_t before = state.fetch_and(~(slot_state::octile_mask | slot_state::guard_bit));
    state.fetch_or(slot_state::transition_mask);
    if ((before & slot_state::guard_bit) == 0)
        return;
    const std::uint32_t octile = slot_state::octile(before) % 8;
    if (mode == Slot_read_access_release::counted)
        release_octile_guard(octile);
    else if (mode == Slot_read_access_release::maybe_counted && remove_stale_octile_guard(octile))
        shared(guard_repair_count).fetch_add(1);
}

// Drops the slot's pending posts and takes it off the parked stack. The caller holds
// wake_spinlock, as scavenge_orphans does. The last entry fills the gap, so order is not kept:
// removing 7 from 4, 7, 2 leaves 4, 2 and a count of 2.
std::error_code Ring_control::clear_reader_wakeup_unlocked(int slot)
{
    // The drain makes no system call: it cannot fail on this platform.
    const std::error_code drained(0, std::generic_category());
    // Every pending post at once: a count of any size costs one exchange under the lock.
    std::atomic_ref<std::uint32_t>(wake_records[slot].count).exchange(0);
    const std::uint32_t parked = checked_parked_count(*this, shared(parked_count).load());
    if (parked == 0)
        return drained;
    std::uint32_t remaining = parked;
    if (shared(parked_stack[parked - 1]).load() == slot) {
        remaining = parked - 1;
    } else {
        for (std::uint32_t index = 0; index + 1 < parked; ++index) {
            if (shared(parked_stack[index]).load() == slot) {
                shared(parked_stack[index]).store(shared(parked_stack[parked - 1]).load());
                remaining = parked - 1;
                break;
            }
        }
    }
    if (remaining != parked) {
        // The count drops before the vacated entry becomes -1, so it does not cover the entry
        // cleared here.
        shared(parked_count).store(remaining);
        shared(parked_stack[remaining]).store(-1);
    }
    return drained;
}

void report_corrupt_field(const char* field, std::uint64_t value, const char* consequence)
{
    char line[256];
    std::size_t length = 0;
    length = append_text(line, length, sizeof line - 1, "[corvix][ring] Out-of-range ");
    length = append_text(line, length, sizeof line - 1, field);
    length = append_text(line, length, sizeof line - 1, " ");
    length = append_decimal(line, length, sizeof line - 1, value);
    length = append_text(line, length, sizeof line - 1, " in a ring control block; ");
    length = append_text(line, length, sizeof line - 1, consequence);
    length = append_text(line, length, sizeof line - 1, ".\n");
    write_fully(STDERR_FILENO, line, length);
}

void refuse_corrupt_field(const char* field, std::uint64_t value)
{
    report_corrupt_field(field, value, "refusing the ring");
    throw corrupted_ring_exception(std::string("Corvix ring control block holds an out-of-range ") + field + ".");
}

void Wakeup_errors::record(int slot, std::error_code error)
{
    if (!initialized) {
        for (Entry& entry : entries)
            entry = {-1, 0, &std::system_category()};
        initialized = true;
    }
    // With slot_count entries stored, further errors are dropped. The category is kept by address,
    // since error categories outlive the codes that name them.
    if (count < Ring_control::slot_count)
        entries[count++] = {slot, error.value(), &error.category()};
}

void report_wakeup_backend_error(std::error_code error, const char* situation, int slot)
{
    native_diagnostic("[corvix][ring] Wakeup backend error ", static_cast<std::uint64_t>(error.value()), ": ",
                      true);
    native_diagnostic(situation, static_cast<std::uint64_t>(slot), "\n", true);
}

bool Ring_control::scavenge_orphans(Wakeup_errors& errors)
{
    bool any_free = false;
    // wake_spinlock is taken inside control_spinlock, for one slot at a time; code that needs both
    // must keep that order or risk a deadlock.
    spinlock::locker control(control_spinlock);
    for (int slot = 0; slot < slot_count; ++slot) {
        const std::uint32_t status = slot_state::status(shared(reader_slots[slot].state).load());
        if (status != slot_state::status_free && !slot_process_exited(slot))
            continue;
        std::error_code reset;
        {
            spinlock::locker wake(wake_spinlock);
            reset = clear_reader_wakeup_unlocked(slot);
        }
        if (reset) {
            errors.record(slot, reset);
            continue;
        }
        if (status != slot_state::status_free) {
            // An active slot's guard is taken as counted. In other states the owner may have died
            // before the count went up, so a guard is taken off only when the count is too high.
            clear_slot_guard(slot, status == slot_state::status_active ? Slot_read_access_release::counted
                                                                       : Slot_read_access_release::maybe_counted);
            // Status goes after the guard: a scavenger that dies in between leaves the old status
            // and the exited owner in place, so the next pass picks the slot up.
            clear_state_bits(slot, slot_state::status_mask);
        } else {
            // A slot popped by a process that died before it became active.
            clear_slot_guard(slot, Slot_read_access_release::maybe_counted);
        }
        clear_state_bits(slot, slot_state::copy_bit | slot_state::request_bit);
        // Slots with free status may be on the stack already, and a second push would hand one
        // slot to two readers.
        push_free_slot_unless_present(slot);
        any_free = true;
    }
    return any_free;
}

// Returns -1 when no slot is free. Both checks come before the first store, so a refusal leaves
// the stack as it was. The caller must keep others off the stack, as loads and stores are separate
// steps.
int Ring_control::pop_free_slot()
{
    const std::uint32_t count = shared(free_slot_count).load();
    if (count == 0)
        return -1;
    if (count > slot_count)
        refuse_corrupt_field("free-slot count", count);
    const int slot = shared(free_slot_stack[count - 1]).load();
    if (!valid_slot(slot))
        refuse_corrupt_field("free-slot entry", static_cast<std::uint32_t>(slot));
    shared(free_slot_count).store(count - 1);
    shared(free_slot_stack[count - 1]).store(-1);
    return slot;
}

void Ring_control::push_free_slot(int slot)
{
    const std::uint32_t count = shared(free_slot_count).load();
    if (count >= slot_count)
        throw std::runtime_error(stack_capacity_text);
    // Entry first, count second, so the count does not cover an entry that is still to be filled
    // in.
    shared(free_slot_stack[count]).store(slot);
    shared(free_slot_count).store(count + 1);
}

void Ring_control::push_free_slot_unless_present(int slot)
{
    const std::uint32_t count = shared(free_slot_count).load();
    if (count > slot_count) {
        report_corrupt_field_once(*this, "free-slot count", count, "leaving the slot off the stack");
        return;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        if (shared(free_slot_stack[index]).load() == slot)
            return;
    }
    // Every slot free, yet this one was held.
    if (count == slot_count) {
        // push_free_slot would throw at this count and break off the scavenging pass.
        report_corrupt_field_once(*this, "free-slot count", count, "leaving the slot off the stack");
        return;
    }
    push_free_slot(slot);
}

void Ring_control::push_parked(int slot)
{
    const std::uint32_t count = shared(parked_count).load();
    if (count > slot_count)
        refuse_corrupt_field("parked count", count);
    // Every slot parked, the caller's among them, though it parks only once.
    if (count == slot_count) {
        report_corrupt_field("parked count", count, "refusing the ring");
        throw std::runtime_error(stack_capacity_text);
    }
    shared(parked_stack[count]).store(slot);
    shared(parked_count).store(count + 1);
}

// Posts from the top of the stack down and empties it only when no post failed. Otherwise the
// whole stack stays, so a repeated call also posts again to readers already reached. An invalid
// entry is skipped without counting as a failure.
bool Ring_control::post_parked_readers(Wakeup_errors& failures)
{
    const std::uint32_t parked = checked_parked_count(*this, shared(parked_count).load());
    bool all_posted = true;
    for (std::uint32_t index = parked; index-- > 0;) {
        const int slot = shared(parked_stack[index]).load();
        if (!valid_slot(slot)) {
            report_corrupt_field_once(*this, "parked entry", static_cast<std::uint32_t>(slot), "skipping it");
            continue;
        }
        if (const std::error_code error = wake_records[slot].post()) {
            failures.record(slot, error);
            all_posted = false;
        }
    }
    if (all_posted)
        shared(parked_count).store(0);
    return all_posted;
}

bool Ring_control::add_octile_guard(std::uint32_t octile)
{
    // One more on a count of 0xff would carry into the next octile and leave this one at zero, which lets
    // the writer in over every reader of the octile.
    std::atomic_ref<std::uint64_t> guards(octile_guards);
    std::uint64_t seen = guards.load();
    while (octile_byte(seen, octile) != 0xff) {
        // A failed exchange reloads seen, so the 0xff test is made afresh on the current word. For
        // octile 2 at 5 the exchange adds 0x10000 and makes it 6.
        if (guards.compare_exchange_weak(seen, seen + octile_unit(octile)))
            return true;
    }
    return false;
}

void Ring_control::release_octile_guard(std::uint32_t octile)
{
    std::atomic_ref<std::uint64_t> guards(octile_guards);
    std::uint64_t seen = guards.load();
    // A zero count is left alone, since subtracting from it would borrow from the bytes above and
    // change their counts.
    while (octile_byte(seen, octile) != 0) {
        if (guards.compare_exchange_weak(seen, seen - octile_unit(octile)))
            return;
    }
    shared(guard_repair_count).fetch_add(1);
}

bool Ring_control::remove_stale_octile_guard(std::uint32_t octile)
{
    std::atomic_ref<std::uint64_t> guards(octile_guards);
    std::uint64_t seen = guards.load();
    // Both tests are repeated after a failed exchange, with a new recount. A byte of 2 with one
    // guard found among the slots drops to 1; a byte of 1 with one guard stays.
    while (octile_byte(seen, octile) != 0 &&
           octile_byte(seen, octile) > count_guards_for_octile(static_cast<std::uint8_t>(octile))) {
        if (guards.compare_exchange_weak(seen, seen - octile_unit(octile)))
            return true;
    }
    return false;
}

process_incarnation_t Ring_control::slot_incarnation(int slot) const
{
    const Reader_slot& reader = reader_slots[slot];
    process_incarnation_t incarnation;
    incarnation.pid = shared(reader.pid).load();
    incarnation.start_stamp = shared(reader.start_stamp).load();
    for (int index = 0; index < 2; ++index) {
        incarnation.extensions[index].flag = shared(reader.identity_flags[index]).load();
        incarnation.extensions[index].values[0] = shared(reader.identity_values[2 * index]).load();
        incarnation.extensions[index].values[1] = shared(reader.identity_values[2 * index + 1]).load();
    }
    return incarnation;
}

// Only a definite exited result counts. An unclear or throwing probe reads as still running, so a
// slot is not taken from a process that may yet use it.
bool Ring_control::slot_process_exited(int slot) const
{
    try {
        return probe_process_identity_native(slot_incarnation(slot)).status == Process_probe_status::exited;
    } catch (...) {
        return false;
    }
}

std::uint32_t Ring_control::clear_state_bits(int slot, std::uint32_t bits)
{
    return shared(reader_slots[slot].state).fetch_and(~bits);
}

// Moves the field up, never down: from 10, a value of 7 changes nothing and 12 is stored. The loop
// also ends once another writer has reached or passed value.
void Ring_control::raise_to(std::uint64_t& field, std::uint64_t value)
{
    std::atomic_ref<std::uint64_t> maximum(field);
    std::uint64_t seen = maximum.load();
    while (seen < value && !maximum.compare_exchange_weak(seen, value)) {
    }
}

} // namespace corvix::detail
