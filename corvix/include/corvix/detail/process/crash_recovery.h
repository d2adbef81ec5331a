#pragma once

// A managed child that enabled recovery is relaunched after it crashed, as the
// next occurrence of its custody under the same process instance id. A child
// that keeps crashing at once is relaunched after a growing pause.

#include <chrono>
#include <functional>

namespace corvix {

// What a recovery runner gets: whether to give up, and the relaunch itself, which launches at most
// once however often it is called. Copies share the state of one recovery.
struct Recovery_control {
    std::function<bool()> should_cancel;
    std::function<void()> spawn;
};

// Marks the calling process's custody for recovery; throws std::runtime_error without a runtime.
void enable_recovery();

namespace detail {

struct Managed_child_occurrence_record;

// An occurrence that lived at least this long is relaunched at once and resets the pause.
inline constexpr std::chrono::milliseconds recovery_short_life{1000};
inline constexpr std::chrono::milliseconds recovery_first_pause{100};
inline constexpr std::chrono::milliseconds recovery_longest_pause{5000};

// The pause before the relaunch after an occurrence that lived `lived`, given the pause before the
// previous relaunch (0 for none): 0 after a long life, else the first pause, then twice the previous
// one up to the longest.
std::chrono::milliseconds next_recovery_pause(std::chrono::steady_clock::duration lived,
                                              std::chrono::milliseconds previous);

// How long an occurrence lived until `now`: from its readiness, or from its admission when it never became
// ready. A launch that takes long on a busy machine is not life.
std::chrono::steady_clock::duration recovery_life(const Managed_child_occurrence_record& occurrence,
                                                  std::chrono::steady_clock::time_point now);

// Waits out the pause; false as soon as `should_cancel` holds, also before it starts.
bool wait_out_recovery_pause(std::chrono::milliseconds pause, const std::function<bool()>& should_cancel);

} // namespace detail
} // namespace corvix
