// The control block on its own: initial contents, guard counts, slot
// clean-up, the sweep for dead readers and the parked stack.

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/ring_exceptions.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

using detail::Ring_control;
using detail::Slot_read_access_release;
namespace slot_state = detail::slot_state;

// Negative because octile 0 is a real octile, so 0 could not mean absence.
constexpr int none = -1;

// A state word: status, the guarded octile or none, the transition octile or none.
std::uint32_t word(std::uint32_t status, int guarded, int transition, std::uint32_t extra = 0)
{
    std::uint32_t state = (status << 16) | (static_cast<std::uint32_t>(transition < 0 ? 0xff : transition) << 24) |
                          extra;
    // The guard bit goes in together with the octile; without it, a guard on octile 0 would add no
    // bits and look like no guard.
    if (guarded >= 0)
        state |= slot_state::guard_bit | static_cast<std::uint32_t>(guarded);
    return state;
}

class corvix_ring_control : public ::testing::Test {
protected:
    // The slot's owner is this process, or a process under this id that has exited.
    void occupy(int slot, std::uint32_t state, bool live)
    {
        detail::Reader_slot& reader = control->reader_slots[slot];
        reader.state = state;
        reader.pid = getpid();
        // The pid is this running process in both cases. A stamp off by one is all that marks the
        // owner as gone, so a check of the pid alone would take it for alive.
        reader.start_stamp = current_process_start_stamp().stamp + (live ? 0 : 1);
    }

    void set_count(std::uint32_t octile, std::uint64_t count)
    {
        // Each octile has one byte of the 64-bit word; octile 2 uses bits 16 to 23. The old byte
        // is cleared before the new one is put in, and a count above 255 would spill into the next
        // octile.
        control->octile_guards = (control->octile_guards & ~(std::uint64_t{0xff} << (8 * octile))) |
                                 (count << (8 * octile));
    }

    std::uint64_t count(std::uint32_t octile) const { return detail::octile_byte(control->octile_guards, octile); }

    // Listed from bottom to top, so back() is the slot that was pushed last.
    std::vector<int> free_slots() const
    {
        return std::vector<int>(control->free_slot_stack, control->free_slot_stack + control->free_slot_count);
    }

    std::unique_ptr<Ring_control> control = std::make_unique<Ring_control>();
};

TEST_F(corvix_ring_control, a_new_block_has_its_initial_contents)
{
    EXPECT_EQ(control->abi_fingerprint, 0x64a245652d495c92ULL);
    EXPECT_EQ(control->free_slot_count, 127u);
    for (int slot = 0; slot < Ring_control::slot_count; ++slot) {
        SCOPED_TRACE(slot);
        // Slot n lies at position n, which puts 126 on top. The sweep test relies on this when its
        // pops yield 126 first.
        EXPECT_EQ(control->free_slot_stack[slot], slot);
        EXPECT_EQ(control->reader_slots[slot].state, 0xff000000u);
        EXPECT_EQ(control->reader_slots[slot].reading_sequence, ~std::uint64_t{0});
        EXPECT_EQ(control->wake_records[slot].initialized, 1u);
        EXPECT_EQ(control->wake_records[slot].count, 0u);
    }
    EXPECT_EQ(control->last_evicted_slot, 0xffffffffu);
    EXPECT_EQ(control->last_evicted_octile, 0xffffffffu);
    EXPECT_EQ(control->last_overrun_slot, 0xffffffffu);
    EXPECT_EQ(control->octile_guards, 0u);
    EXPECT_EQ(control->parked_count, 0u);
    EXPECT_EQ(control->leading_sequence, 0u);
}

TEST_F(corvix_ring_control, guards_count_on_their_octile_and_so_do_live_transitions)
{
    struct Case {
        const char* name;
        std::uint32_t state;
        bool live;
        std::uint32_t expected_on_3;
    };
    // A slot adds one for a guard on the octile and one for a transition from it, so a slot with
    // both adds 2. Neither adds anything if the status is 0 or 2, and a transition adds nothing
    // once its owner has exited.
    const Case cases[] = {
        {"guard on 3", word(1, 3, none), true, 1},
        {"guard on 2", word(1, 2, none), true, 0},
        {"guard on 2 moving from 3", word(1, 2, 3), true, 1},
        {"guard on 3 moving from 3", word(1, 3, 3), true, 2},
        {"moving from 3, owner exited", word(1, 2, 3), false, 0},
        {"evicted, guard bits left on 3", word(2, 3, 3), true, 0},
        {"free", word(0, 3, 3), true, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        occupy(7, item.state, item.live);
        EXPECT_EQ(control->count_guards_for_octile(3), item.expected_on_3);
    }
}

TEST_F(corvix_ring_control, clearing_a_guard_takes_its_count_or_records_a_repair)
{
    struct Case {
        const char* name;
        Slot_read_access_release mode;
        std::uint64_t count_before;
        bool other_live_guard;
        std::uint64_t count_after;
        std::uint64_t repairs;
    };
    // A counted release at 0 leaves the byte at 0 and records a repair instead of wrapping to 255.
    // A maybe counted release goes by the live guards that remain: with slot 9 still guarding, a
    // count of 2 is one too high and drops to 1 with a repair, while a count of 1 already fits and
    // stays.
    const Case cases[] = {
        {"counted", Slot_read_access_release::counted, 2, true, 1, 0},
        {"counted, count already 0", Slot_read_access_release::counted, 0, false, 0, 1},
        {"maybe counted, count above the live guards", Slot_read_access_release::maybe_counted, 2, true, 1, 1},
        {"maybe counted, count equal to the live guards", Slot_read_access_release::maybe_counted, 1, true, 1, 0},
        {"maybe counted, count 0", Slot_read_access_release::maybe_counted, 0, false, 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The repair count and slot 9's guard would otherwise carry over from the case before.
        control = std::make_unique<Ring_control>();
        occupy(4, word(1, 5, none, slot_state::copy_bit), true);
        if (item.other_live_guard)
            occupy(9, word(1, 5, none), true);
        set_count(5, item.count_before);
        // The slot under test no longer counts as a live guard once its bits are cleared.
        control->clear_slot_guard(4, item.mode);
        EXPECT_EQ(count(5), item.count_after);
        EXPECT_EQ(control->guard_repair_count, item.repairs);
        // Only the guard bit and its octile go; the status, the empty transition and the copy bit
        // must survive.
        EXPECT_EQ(control->reader_slots[4].state, word(1, none, none, slot_state::copy_bit));
    }
}

TEST_F(corvix_ring_control, a_sweep_reclaims_dead_readers_and_lost_slots_and_spares_live_ones)
{
    for (int taken = 0; taken < 4; ++taken)
        control->pop_free_slot(); // slots 126 to 123
    occupy(126, word(1, 2, none), false);          // died reading
    occupy(125, word(0, none, none), false);       // died during admission
    occupy(124, word(1, 6, none), true);           // alive
    occupy(123, word(2, none, none), true);        // alive, evicted
    // These match the guards written above, one on octile 2 and one on octile 6. The sweep must
    // take back only the dead reader's.
    set_count(2, 1);
    set_count(6, 1);
    control->push_parked(126);
    control->push_parked(124);
    control->wake_records[126].count = 1;

    detail::Wakeup_errors errors;
    EXPECT_TRUE(control->scavenge_orphans(errors));

    EXPECT_EQ(errors.count, 0u);
    // Four pops left 123 free slots, and the sweep returns two, 126 and 125.
    EXPECT_EQ(control->free_slot_count, 125u);
    const std::vector<int> free = free_slots();
    EXPECT_EQ(free.back(), 126);
    EXPECT_EQ(free[free.size() - 2], 125);
    EXPECT_EQ(control->reader_slots[126].state, word(0, none, none));
    EXPECT_EQ(control->wake_records[126].count, 0u);
    EXPECT_EQ(count(2), 0u);
    EXPECT_EQ(count(6), 1u);
    EXPECT_EQ(control->reader_slots[124].state, word(1, 6, none));
    // Eviction alone does not free a slot: while its owner lives, the slot keeps its state and
    // stays off the free stack.
    EXPECT_EQ(control->reader_slots[123].state, word(2, none, none));
    EXPECT_EQ(control->parked_count, 1u);
    // Slot 126 was parked below 124, so its removal moves 124 down to position 0.
    EXPECT_EQ(control->parked_stack[0], 124);
}

TEST_F(corvix_ring_control, leaving_the_parked_stack_moves_its_top_into_the_gap)
{
    struct Case {
        const char* name;
        int slot;
        std::vector<int> after;
    };
    // Each case starts from 3, 5, 9. Taking out 5 puts 9 in its place, and taking out 3 gives 9,
    // 5, so the order of parking is not kept.
    const Case cases[] = {
        {"middle", 5, {3, 9}},
        {"top", 9, {3, 5}},
        {"bottom", 3, {9, 5}},
        {"absent", 4, {3, 5, 9}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        control = std::make_unique<Ring_control>();
        for (const int slot : {3, 5, 9})
            control->push_parked(slot);
        // The result is false for the absent slot as well as the parked ones, so it does not tell
        // whether the slot was found.
        EXPECT_FALSE(control->clear_reader_wakeup_unlocked(item.slot));
        const std::vector<int> left(control->parked_stack, control->parked_stack + control->parked_count);
        EXPECT_EQ(left, item.after);
        // The position given up at the top is reset to -1; when nothing was removed it still holds
        // 9.
        EXPECT_EQ(control->parked_stack[2], item.after.size() == 2 ? -1 : 9);
    }
}

TEST_F(corvix_ring_control, full_stacks_refuse_another_slot)
{
    // A new block starts with every slot free, so a single push is already one too many. The
    // parked stack starts empty and has to be filled first.
    try {
        control->push_free_slot(0);
        ADD_FAILURE() << "a full free-slot stack took a slot";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "corvix::Ring control stack capacity exceeded");
    }
    for (int slot = 0; slot < Ring_control::slot_count; ++slot)
        control->push_parked(slot);
    try {
        control->push_parked(0);
        ADD_FAILURE() << "a full parked stack took a slot";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "corvix::Ring control stack capacity exceeded");
    }
}

TEST(corvix_ring_control_fingerprint, a_mismatch_names_its_subject_and_both_values)
{
    // Without a subject the message falls back to "Ring shared file". Both values are padded to 16
    // hex digits, so 0x1234 prints as 0x0000000000001234.
    const ring_abi_mismatch_exception unnamed(0x64a245652d495c92ULL, 0x1234);
    EXPECT_STREQ(unnamed.what(),
                 "Ring shared file ABI fingerprint mismatch (this build expects 0x64a245652d495c92, shared file "
                 "holds 0x0000000000001234). Rebuild every participant in the swarm against the same corvix "
                 "version and configuration.");
    const ring_abi_mismatch_exception named(1, 2, "Ring control block");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(std::string(named.what()).rfind("Ring control block ABI fingerprint mismatch", 0), 0u);
    EXPECT_EQ(named.expected(), 1u);
    EXPECT_EQ(named.found(), 2u);
}

} // namespace
} // namespace corvix::test
