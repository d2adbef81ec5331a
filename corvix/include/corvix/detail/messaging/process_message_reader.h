#pragma once

// The connection of this process to one peer process: two threads read the
// peer's request and reply rings, deliver requests and events to this
// process's handlers, complete its calls, relay in the coordinator's process,
// and stop within a deadline, cancelling the calls that wait on the peer.

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvix {

class Process_message_reader {
public:
    // How far each ring has been delivered, for the runtime's delivery fence.
    struct Delivery_progress {
        std::atomic<std::uint64_t> request_delivered{~std::uint64_t{0}};
        std::atomic<std::uint64_t> reply_delivered{~std::uint64_t{0}};
        std::atomic<bool> request_finished{false};
        std::atomic<bool> reply_finished{false};
        // Delivery fences in which this reader's request thread waits.
        std::atomic<std::uint32_t> parked_fences{0};
    };

    enum State : std::uint32_t { running = 0, paused = 1, stopping = 2 };

    // How long a teardown gives a reader to stop.
    static constexpr double stop_limit_seconds = 22.0;

    // Opens both rings and starts both threads; throws when either cannot be.
    Process_message_reader(std::uint64_t peer_instance_id, std::shared_ptr<Delivery_progress> progress,
                           std::uint32_t occurrence, std::uint64_t custody);
    // Stops within the stop limit or ends the process. On the reader's own request thread (a teardown
    // started there) it waits only for the reply thread; the request thread ends after the teardown.
    ~Process_message_reader();
    Process_message_reader(const Process_message_reader&) = delete;
    Process_message_reader& operator=(const Process_message_reader&) = delete;

    // Only readers that are running or paused; stopping is final.
    void set_paused();
    void stop_nowait();
    // True when both reading sessions ended before the deadline.
    bool stop_and_wait(double seconds);

    std::uint64_t peer_instance_id() const;
    std::uint32_t occurrence() const;
    std::uint64_t custody() const;
    State state() const;
    const std::shared_ptr<Delivery_progress>& delivery_progress() const;
    // How far the peer has published its request and its reply ring; all ones for a ring given up.
    std::uint64_t published_request_head() const;
    std::uint64_t published_reply_head() const;

    struct Shared;

private:
    // Stops this reader from its own request thread, which a teardown runs on: waits for the reply thread
    // only and leaves the rest of the request thread to run without the runtime.
    void leave_to_own_request_thread();

    std::shared_ptr<Shared> m_shared;
};

} // namespace corvix
