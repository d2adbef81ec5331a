#pragma once

// Reads whole message frames from one ring of one peer process: every frame
// is checked, then copied out of shared memory into a private buffer under
// the slot's copy bit, so the writer cannot evict the reader mid-copy. An
// eviction is reported with the lost interval and reading resumes at the head.

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/message_frame.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvix {

namespace detail {

// Why the bytes at the start of a readable range are not a frame, or null;
// then `validated`, when given, receives the prefix that passed.
const char* frame_refusal(const char* begin, const char* end, Message_prefix* validated = nullptr);

} // namespace detail

class Message_ring_R : public Ring_R<char> {
public:
    static constexpr std::size_t ring_size = 0x200000;

    // The ring `kind` ("req" or "rep") that the peer writes under the same arguments.
    Message_ring_R(const std::string& directory, const std::string& kind, std::uint64_t peer_instance_id,
                   std::uint32_t occurrence, std::uint64_t custody);
    ~Message_ring_R();

    // The next frame, valid until the next call; null when stopped, no longer
    // reading or the slot was freed. A bad frame throws
    // corrupted_message_exception and stays where it is; a ring file cut
    // short throws corrupted_ring_exception, the ring given up. `hint` may be null;
    // it is set to park at once after a call that found the ring caught up.
    const Message_prefix* fetch_message(Ring_wait_hint* hint);

    // Opens a reading session at the published head, delivered up to it.
    void start_session();
    // Ends the session; what was fetched counts as delivered.
    void end_session();

    // Logs a pending eviction as the interval from the delivered sequence to `sequence`.
    void report_eviction(std::uint64_t sequence);

    std::uint64_t delivered_sequence() const { return m_delivered_sequence.load(std::memory_order_acquire); }
    std::uint64_t peer_instance_id() const { return m_peer_instance_id; }
    void set_eviction_observer(std::function<void()> observer) { m_eviction_observer = std::move(observer); }

private:
    const Message_prefix* fetch_guarded(Ring_wait_hint* hint);
    bool next_range(Ring_wait_hint* hint);

    std::uint64_t m_peer_instance_id;
    Reading_range<char> m_range;
    std::unique_ptr<char[]> m_copy;
    std::atomic<std::uint64_t> m_delivered_sequence{0};
    std::string m_kind;
    std::function<void()> m_eviction_observer;
};

} // namespace corvix
