#pragma once

// Fatal and termination signals are reported to the swarm before the process
// goes on to the earlier handler or the default action; SIGCHLD reaps managed
// children. The handler only writes the signal number into a self-pipe; the
// "signal_dispatch" thread does the real work outside signal context.

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace corvix {

std::once_flag& signal_handler_once_flag();
// The handlers once per process; every call (each reader thread makes one)
// gives the calling thread an alternate signal stack for them, unless it has one.
void install_signal_handler();
void s_signal_handler(int signal_number, siginfo_t* info, void* context);

namespace process_lifetime_detail {

struct Signal_slot {
    std::int32_t signal_number = 0;
    // The handler ours displaced, published before ours is installed, since the handler may run
    // on any thread at once; null while there is none to hand on to. A record is never rewritten
    // once published: the second takes a handler installed between the look and the install.
    std::atomic<const struct sigaction*> earlier{nullptr};
    std::array<struct sigaction, 2> earlier_records = {};
};

inline constexpr std::size_t signal_slot_count = 8;

// Slot i is bit i of the pending mask.
std::array<Signal_slot, signal_slot_count>& signal_slots();
std::atomic<std::uint32_t>& pending_signal_mask();
std::atomic<std::uint32_t>& dispatched_signal_counter();

void ensure_signal_dispatcher();
void signal_dispatch_loop();
void drain_pending_signals();
void dispatch_signal_number(int signal_number);
// Spins until the dispatcher reported a signal or 200 ms passed; never blocks, never locks.
void wait_for_signal_dispatch(std::uint32_t counter_snapshot);
// For a thread that only ends now: the signals that come from outside (SIGCHLD, SIGINT, SIGTERM)
// go to the process's other threads from here on.
void leave_outside_signals_to_other_threads();

} // namespace process_lifetime_detail
} // namespace corvix
