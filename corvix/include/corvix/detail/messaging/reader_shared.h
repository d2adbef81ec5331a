#pragma once

// What a message reader shares with its two threads, which outlive the
// reader object by the few steps after their sessions end.

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/messaging/process_message_reader.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace corvix {

struct Process_message_reader::Shared {
    Process_message_reader* owner = nullptr;
    std::atomic<std::uint32_t> state{running};
    std::uint64_t peer = 0;
    std::uint32_t occurrence = 0;
    std::uint64_t custody = 0;
    std::shared_ptr<Message_ring_R> requests;
    std::shared_ptr<Message_ring_R> replies;
    std::shared_ptr<Delivery_progress> progress;
    std::atomic<bool> request_session{false};
    std::atomic<bool> reply_session{false};
    std::once_flag unblock_once;
    // A thread of this reader failed, and the peer's reader was retired for it.
    std::atomic<bool> failed{false};
    // Set on the request thread whose teardown destroyed the runtime: what is left of it runs without one.
    bool runtime_gone = false;
    std::mutex first_mutex;
    std::condition_variable first_condition;
    std::mutex second_mutex;
    std::condition_variable second_condition;

    // This reader reads this process's own rings.
    bool own_rings() const;
    bool running_now() const { return state.load() == running; }

    void begin_reading_session(Message_ring_R& ring, std::atomic<bool>& flag);
    void end_reading_session(Message_ring_R& ring, std::atomic<bool>& flag);
    void publish_progress(Message_ring_R& ring, std::atomic<std::uint64_t>& delivered);
    void cancel_calls();

    void request_reader_function();
    void reply_reader_function();
    // A frame of the request ring; true when a handler ran for it.
    bool route_request(const Message_prefix& frame, Ring_wait_hint& hint);
    bool deliver(const Message_prefix& frame);
    void complete_reply(const Message_prefix& frame);
    void release_flush_waiters();
    // Copies a frame into this process's own ring `ring`, stamped with a reader identity.
    void relay(const Message_prefix& frame, bool request);
    // A throw out of a reader thread: logged, and the peer's reader retired; the process goes on.
    void retire_after_failure(const char* ring_kind, const char* what) noexcept;
};

namespace detail {

// Runs the callable deferred until the current handler returned, if any.
void run_post_handler();

} // namespace detail
} // namespace corvix
