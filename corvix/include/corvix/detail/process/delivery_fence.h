#pragma once

// The caller's side of barriers: one cycle on a group named by its name,
// satisfied without the coordinator while this process shuts down or drains,
// and the processing fence, two cycles with this process's delivery fence
// between them.

#include <corvix/detail/messaging/process_message_reader.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvix::detail {

// On a request thread, counts that thread as waiting in a fence for as long as it lives, so that the
// fences of other request threads stop waiting for its ring; on any other thread it does nothing.
class Delivery_fence_parking {
public:
    Delivery_fence_parking();
    ~Delivery_fence_parking();
    Delivery_fence_parking(const Delivery_fence_parking&) = delete;
    Delivery_fence_parking& operator=(const Delivery_fence_parking&) = delete;

private:
    std::shared_ptr<Process_message_reader::Delivery_progress> m_progress;
};

// In the coordinator's process: how long a cycle may stay open after this process arrived, and what then
// takes the members still missing out of it (given the group and the barrier).
struct Barrier_bound {
    std::chrono::milliseconds after_arrival{20000};
    std::function<void(const std::string&, const std::string&)> settle_laggards;
};

// The flush target after this process read the coordinator's replies up to it; all ones when the
// cycle answered so or a failure was taken as satisfied during shutdown or draining. A bound applies
// only in the coordinator's process.
std::uint64_t rendezvous_barrier(const std::string& barrier_name, const std::string& group_name, int mode,
                                 const Barrier_bound* bound = nullptr);
// Meets the group at the barrier, waits for the delivery fence, then meets it at the processing phase.
std::uint64_t processing_fence_barrier_unchecked(const std::string& barrier_name,
                                                 const std::string& group_name,
                                                 const Barrier_bound* bound = nullptr);
void log_barrier_bypass(const std::string& barrier_name, const std::string& group_name, const char* reason);

#if defined(CORVIX_TEST_HOOKS)
// How often a delivery fence of this process had to wait.
std::uint64_t delivery_fence_waits();
#endif

} // namespace corvix::detail
