#pragma once

// One reader of a ring written by another process. It holds one of the 127
// reader slots for its whole life, keeps its reading sequence there for the
// writer to see, and guards the octile it reads in. On an empty ring it
// spins, then polls, then parks on its slot's wake record until the writer
// publishes. Evicted by the writer, it drops what it had not read and
// resumes at the published head.

#include <corvix/detail/ipc/ring.h>
#include <corvix/detail/ipc/spin_backoff.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace corvix {

enum class Ring_wait_hint : int { normal = 0, park_at_once = 1 };

// Bytes handed out in the twice-mapped data: contiguous even when they wrap.
template <typename T> struct Reading_range {
    const T* begin = nullptr;
    const T* end = nullptr;

    bool empty() const { return begin == end; }
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

namespace detail {

// The last wake-record error reported, so that a repeated one is written once.
class Wake_error_memory {
public:
    // True when the error differs from the one remembered; remembers it.
    bool remember(std::error_code error);

private:
    std::atomic<int> m_value{0};
    std::atomic<const std::error_category*> m_category{nullptr};
};

} // namespace detail

template <typename T> class Ring_R : public Ring<T, true> {
public:
    using Control = detail::Ring_control;

    // Serialises the threads of this process that use the reader; the guard
    // operations release and retake it while they back off.
    class Local_read_lock {
    public:
        explicit Local_read_lock(Ring_R& reader);
        ~Local_read_lock();
        Local_read_lock(const Local_read_lock&) = delete;
        Local_read_lock& operator=(const Local_read_lock&) = delete;

        void lock();
        void unlock();
        // Lets another party finish its change: release, back off, retake.
        // Throws corrupted_ring_exception instead when the control block's
        // mapping was found cut: the change awaited is on a cut page.
        void back_off();

    private:
        const Ring_R& m_reader;
        std::atomic<std::uint8_t>& m_byte;
        detail::Spin_backoff m_backoff;
        Precision_sleeper m_sleeper;
        bool m_held = false;
    };

    // How a frame copy may begin (the copy bit keeps the writer from evicting meanwhile).
    enum class Copy_start { copying, evicted, not_ready, gone };

    // Attaches the ring and takes a slot; the 128th reader of a ring fails
    // with ring_acquisition_failure_exception.
    Ring_R(const std::string& directory, const std::string& base_name, std::size_t ring_size,
           std::uint64_t trailing_distance, ring_directory_policy policy);
    // Stops, ends the session and frees the slot.
    ~Ring_R();

    // Starts a session at the published head; returns the last min(n, head) bytes before it.
    Reading_range<T> start_reading(std::size_t n);
    // New data, or empty when stopped, closed, the writer changed or a wake-up brought nothing.
    // A ring file cut short, or an index of the control block out of range, throws
    // corrupted_ring_exception here and in the other reading calls; so does every call once
    // the ring was given up. The ring's memory is guarded during each call; bytes handed out
    // are read by the caller under a guard of its own (begin_copy to end_copy).
    Reading_range<T> wait_for_new_data(Ring_wait_hint hint);
    // Everything handed out is consumed: the guard moves up to the reading sequence.
    void done_reading_new_data();
    // Ends the session and releases the guard; the slot stays held. A cut ends it all the same.
    void done_reading();
    // Every wait returns at once, now and later; from any thread. Never throws.
    void request_stop();
    // True when the writer had evicted the reader: it has then tried to resume at the head.
    bool handle_eviction(Local_read_lock& lock, bool reading);

    // Writes a line and throws corrupted_ring_exception when a ring file was cut short.
    void refuse_cut_files() const;

    // The copy protocol of frame readers, under the local read lock.
    Copy_start begin_copy();
    void end_copy();

    bool reading() const { return m_reading.load(); }
    bool stopped() const { return m_stop.load(); }
    // What the slot holds; on a cut control block what the zero page reads, and the ring is given up.
    std::uint64_t reading_sequence() const;
    // The writer's published head; none once the ring was given up.
    std::optional<std::uint64_t> published_head() const;
    int slot_index() const { return m_slot_index; }
    // Fetches and clears the flag set on resuming after an eviction.
    bool take_eviction_report() { return m_eviction_report.exchange(false); }

private:
    enum Guard_result : int { guard_acquired = 0, guard_evicted = 1, guard_not_acquired = 2 };

    // The bodies of the public calls, run under a guard of the ring's memory.
    Reading_range<T> begin_session(std::size_t n);
    Reading_range<T> next_data(Ring_wait_hint hint);
    void move_guard_up();
    void finish_session();
    void post_stop();
    Copy_start try_begin_copy();
    bool take_eviction(Local_read_lock& lock, bool reading);
    std::uint64_t slot_sequence() const { return detail::shared(*m_reading_sequence).load(); }

    // Takes the reader off the parked stack when a wait ends.
    class Wakeup_cleanup {
    public:
        explicit Wakeup_cleanup(Ring_R& reader) : m_reader(reader) {}
        ~Wakeup_cleanup();

    private:
        Ring_R& m_reader;
    };

    // Refuses the ring (corrupted_ring_exception) when the slot's own state word holds what this reader
    // never leaves there.
    void refuse_damaged_slot(std::uint32_t state) const;
    void admit(std::uint64_t start_stamp);
    bool try_admit(std::uint64_t start_stamp);
    void retire();
    int acquire_guard(Local_read_lock& lock, std::uint32_t octile, bool reading, bool allow_evicted);
    bool release_guard(Local_read_lock& lock, bool reading);
    bool resume_at_leading_sequence(Local_read_lock& lock, bool reading);
    bool try_rollback_unpaired_read_access(std::uint32_t octile);
    Reading_range<T> new_range();
    Reading_range<T> range_after_generation_change();
    bool writer_generation_changed();
    bool caught_up() const;
    std::uint64_t leading_sequence() const;
    std::uint32_t octile_of(std::uint64_t position) const;
    std::atomic_ref<std::uint32_t> state() const;
    void set_reading_sequence(std::uint64_t sequence);
    void report_wake_error(std::error_code error, const char* situation);

    Precision_sleeper m_sleeper;
    std::uint64_t m_trailing_distance;
    std::uint64_t* m_reading_sequence;
    std::uint8_t m_guarded_octile = 0;
    std::atomic<std::uint64_t> m_last_writer_generation{0};
    std::uint64_t m_local_position = 0;
    std::atomic<bool> m_eviction_report{false};
    std::atomic<bool> m_reading{false};
    std::atomic<std::uint8_t> m_local_read_lock{0};
    detail::Wake_error_memory m_last_wake_error;
    std::atomic<std::int32_t> m_registered_wake_slot{-1};
    std::int32_t m_slot_index = -1;
    std::atomic<bool> m_stop{false};
    Control* m_control;
};

extern template class Ring_R<char>;

} // namespace corvix
