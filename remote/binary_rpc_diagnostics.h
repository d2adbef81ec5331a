#pragma once

// An optional recorder of what happens to binary worker-event calls: milestone rows written at once and one
// timing row per finished request, written with a summary when the recorder goes. Switched on only by the
// environment variable QVX_BINARY_RPC_DIAGNOSTIC_DIR; every recorder of a process appends to one JSON-lines
// file there. Standard C++ only, so that the worker host's queue records into the same file format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::binary_rpc_detail {

inline constexpr std::size_t diagnostic_error_capacity = 384;
inline constexpr std::size_t diagnostic_timing_capacity = 32768;

// One event row; the recorder's current state has the same shape. Texts are fixed program texts.
struct diagnostic_snapshot_t {
    const char* kind = "";
    const char* event = "";
    const char* outcome = "";
    std::uint64_t pid = 0;
    std::uint64_t object_id = 0;
    std::uint64_t sequence = 0;
    std::uint64_t point_ns = 0;
    std::uint64_t request = 0;
    std::uint64_t deadline_ns = 0;
    std::uint64_t admitted = 0;
    std::uint64_t completed = 0;
    std::uint64_t released = 0;
    std::uint64_t errors = 0;
    std::uint64_t backpressure = 0;
    std::uint64_t closed = 0;
    std::uint64_t in_flight = 0;
    std::uint64_t payload_bytes = 0;
    std::uint64_t peak_in_flight = 0;
    std::uint64_t peak_payload_bytes = 0;
    std::uint64_t reused = 0;
    std::uint64_t created = 0;
    std::uint64_t send_started = 0;
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    std::uint64_t expired = 0;
    std::uint64_t error_length = 0;
    std::uint64_t error_truncated = 0;
    unsigned char error[diagnostic_error_capacity] = {};
};

// Keeps the first bytes of a failure text in a row, marking a cut.
void store_error(diagnostic_snapshot_t& row, std::string_view text);

// One timing row of 128 bytes; instants are monotonic nanoseconds, 0 for a point never reached.
struct diagnostic_timing_t {
    const char* outcome = "";
    std::uint64_t request = 0;
    std::uint64_t bytes = 0;
    std::uint64_t submit_thread_id = 0;
    std::uint64_t submit_begin_ns = 0;
    std::uint64_t admitted_ns = 0;
    std::uint64_t wait_begin_ns = 0;
    std::uint64_t wait_return_ns = 0;
    std::uint64_t release_ns = 0;
    std::uint64_t retained_ns = 0;
    std::uint64_t finish_enter_ns = 0;
    std::uint64_t reply_call_begin_ns = 0;
    std::uint64_t reply_call_end_ns = 0;
    std::uint64_t sender_instance = 0;
    std::uint64_t receiver_instance = 0;
    std::uint64_t function_instance = 0;
};
static_assert(sizeof(diagnostic_timing_t) == 128);

// Count, total and maximum of one phase between two instants of the timing rows.
struct diagnostic_phase_t {
    std::uint64_t count = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t max_ns = 0;
};

// What the summary row reports.
struct diagnostic_summary_t {
    std::uint64_t seen = 0;
    std::uint64_t stored = 0;
    std::uint64_t append_ns_total = 0;
    std::uint64_t append_ns_max = 0;
    diagnostic_phase_t submit_admission;
    diagnostic_phase_t admission_release;
    diagnostic_phase_t reaper_wait;
    diagnostic_phase_t wait_return_release;
    diagnostic_phase_t retained_reply_call;
    diagnostic_phase_t reply_call;
};

// The monotonic clock in nanoseconds, the base of every instant here.
std::uint64_t diagnostic_now_ns();
// The low 32 bits of the calling thread's OS id.
std::uint64_t diagnostic_thread_id();

class Binary_rpc_diagnostics {
public:
    // Null when QVX_BINARY_RPC_DIAGNOSTIC_DIR is unset or empty, or when the recorder cannot be built. The
    // kind is a fixed text ("replies", "queue"); the object is the owner whose identity the rows carry.
    static std::shared_ptr<Binary_rpc_diagnostics> create(const char* kind, const void* object);

    // Writes the timing rows and the summary.
    ~Binary_rpc_diagnostics();
    Binary_rpc_diagnostics(const Binary_rpc_diagnostics&) = delete;
    Binary_rpc_diagnostics& operator=(const Binary_rpc_diagnostics&) = delete;

    // Runs `update` on the current state under the recorder's lock. When it names an event (a fixed text),
    // the row is numbered, stamped and returned as a copy; otherwise, or when the lock fails, nothing.
    template <typename Update> std::optional<diagnostic_snapshot_t> capture(Update&& update)
    {
        try {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const char* event = update(m_state);
            if (!event)
                return std::nullopt;
            return stamped(event);
        } catch (...) {
            return std::nullopt;
        }
    }

    // Appends an event row to the file; nothing for no row.
    void write(const std::optional<diagnostic_snapshot_t>& row) const;
    // Stores a finished request's row (dropped, only counted, once the table is full).
    void record_timing(const diagnostic_timing_t& row);
    // Every stored timing row, then the summary.
    void flush_timings() const;

private:
    Binary_rpc_diagnostics(const char* kind, std::uint64_t object_id, std::string path);
    diagnostic_snapshot_t stamped(const char* event);

    mutable std::mutex m_mutex;
    diagnostic_snapshot_t m_state;
    std::string m_path;
    std::uint64_t m_created_ns = 0;
    std::unique_ptr<diagnostic_timing_t[]> m_timings;
    diagnostic_summary_t m_summary;
};

} // namespace qvx::binary_rpc_detail
