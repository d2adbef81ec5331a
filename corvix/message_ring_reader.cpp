/*
 * Reads message frames from a peer's ring and hands them out one at a time as private copies.
 * fetch_message takes a readable range from next_range, checks the first frame in it, copies that
 * frame and moves the range past it, so one range can serve several calls. m_delivered_sequence
 * follows the end of the last frame copied. If the reader is evicted, the lost interval is
 * reported and reading resumes further on.
 */
#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_test_hooks.h>
#include <corvix/detail/log.h>

#include <cstring>

namespace corvix {
namespace detail {

// Returns null for an acceptable frame, otherwise the reason for refusal. With 160 bytes
// available, a length of 96 passes, 100 is misaligned and 176 runs past the range.
const char* frame_refusal(const char* begin, const char* end, Message_prefix* validated)
{
    if (end < begin)
        return "Corvix message ring contains an invalid readable range.";
    const auto available = static_cast<std::uint64_t>(end - begin);
    if (available < 64)
        return "Corvix message ring contains a truncated message prefix.";
    Message_prefix prefix;
    // The peer can still write to the ring, so the checks run on one local copy, and the caller
    // receives that same copy.
    std::memcpy(&prefix, begin, sizeof prefix);
    if (prefix.magic != message_magic)
        return "Corvix message ring contains an invalid message magic.";
    const std::uint64_t length = prefix.bytes_to_next_message;
    if (length < 64)
        return "Corvix message ring contains an invalid message length.";
    if (length % 16 != 0)
        return "Corvix message ring contains a misaligned message frame length.";
    if (length >= max_message_frame_size)
        return "Corvix message ring contains a message larger than the maximum frame size.";
    if (length > available)
        return "Corvix message ring contains a message that exceeds the readable range.";
    if (validated)
        *validated = prefix;
    return nullptr;
}

} // namespace detail

// The copy buffer has room for the maximum frame size, which frame_refusal already refuses, so an
// accepted frame fits.
Message_ring_R::Message_ring_R(const std::string& directory, const std::string& kind,
                               std::uint64_t peer_instance_id, std::uint32_t occurrence, std::uint64_t custody)
    : Ring_R<char>(directory, get_base_filename(kind, peer_instance_id, occurrence, custody), ring_size, 0,
                   ring_directory_policy::private_directory),
      m_peer_instance_id(peer_instance_id), m_copy(new char[max_message_frame_size]), m_kind(kind)
{
}

Message_ring_R::~Message_ring_R() = default;

bool Message_ring_R::next_range(Ring_wait_hint* hint)
{
    while (m_range.empty()) {
        done_reading_new_data();
        report_eviction(reading_sequence());
        // The hint is read before it is lowered: a reader that has caught up still makes this wait
        // with the caller's hint, and later ones park at once until the caller raises it again.
        const Ring_wait_hint value = hint ? *hint : Ring_wait_hint::normal;
        if (hint && reading_sequence() == published_head())
            *hint = Ring_wait_hint::park_at_once;
        m_range = wait_for_new_data(value);
        // After a successful wait the reading sequence stands at the end of the new range, so its
        // size is taken off to get the first unread byte.
        report_eviction(m_range.empty() ? reading_sequence() : reading_sequence() - m_range.size());
        if (m_range.empty() && stopped())
            return false;
    }
    return true;
}

// The frame returned lies in m_copy and is overwritten by the next fetch. Null means that reading
// has stopped; a malformed frame throws.
const Message_prefix* Message_ring_R::fetch_message(Ring_wait_hint* hint)
{
    // The frame is copied out of the peer's data file, which the peer, or any process of the account, may
    // cut meanwhile.
    return guarded([&] { return fetch_guarded(hint); });
}

const Message_prefix* Message_ring_R::fetch_guarded(Ring_wait_hint* hint)
{
    if (!reading()) {
        start_reading(0);
        m_delivered_sequence.store(reading_sequence(), std::memory_order_release);
    }
    detail::Spin_backoff backoff;
    for (;;) {
        if (!next_range(hint))
            return nullptr;
        Local_read_lock lock(*this);
        // The reader may have been stopped between the wait and taking the lock.
        if (!reading() || stopped())
            return nullptr;
        refuse_cut_files();
        const Copy_start start = begin_copy();
        if (start == Copy_start::gone)
            return nullptr;
        if (start == Copy_start::not_ready) {
            // The lock is given up while backing off, so that this thread does not hold it as it
            // spins.
            lock.unlock();
            backoff.spin();
            continue;
        }
        if (start == Copy_start::evicted) {
            lock.unlock();
            // The range belongs to the position that was lost, so it is dropped and the next round
            // asks for a new one.
            m_range = {};
            lock.lock();
            handle_eviction(lock, reading());
            lock.unlock();
            report_eviction(reading_sequence());
            continue;
        }
        Message_prefix prefix;
        if (const char* refusal = detail::frame_refusal(m_range.begin, m_range.end, &prefix)) {
            // The copy has to be ended on this path too before the exception leaves.
            end_copy();
            lock.unlock();
            throw corrupted_message_exception(refusal);
        }
        // The peer may rewrite its frame meanwhile: the copy takes the prefix that was checked, and
        // exactly as many bytes as it allowed.
        CORVIX_RING_TEST_POINT("frame.checked");
        const std::uint32_t length = prefix.bytes_to_next_message;
        std::memcpy(m_copy.get(), &prefix, sizeof prefix);
        std::memcpy(m_copy.get() + sizeof prefix, m_range.begin + sizeof prefix, length - sizeof prefix);
        m_range.begin += length;
        // With the reading sequence at 1000 and 304 bytes left in the range, 696 have been
        // delivered.
        m_delivered_sequence.store(reading_sequence() - m_range.size(), std::memory_order_release);
        end_copy();
        return reinterpret_cast<const Message_prefix*>(m_copy.get());
    }
}

void Message_ring_R::start_session()
{
    start_reading(0);
    m_delivered_sequence.store(reading_sequence(), std::memory_order_release);
}

void Message_ring_R::end_session()
{
    done_reading();
    m_range = {};
    m_delivered_sequence.store(reading_sequence(), std::memory_order_release);
}

void Message_ring_R::report_eviction(std::uint64_t sequence)
{
    if (!take_eviction_report())
        return;
    // The exchange yields where delivery had stopped: 600 before and 5000 now are reported as the
    // lost interval [600, 5000). The observer runs on the reading thread, outside the local read
    // lock.
    const std::uint64_t old = m_delivered_sequence.exchange(sequence);
    if (m_eviction_observer)
        m_eviction_observer();
    Log_stream(log_level::warning) << "Corvix message reader evicted on " << m_kind << " ring for peer "
                                   << m_peer_instance_id << "; discarded unread sequence interval [" << old << ", "
                                   << sequence << "). Resuming at the published head; traffic was lost.\n";
}

} // namespace corvix
