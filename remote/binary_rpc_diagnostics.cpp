/*
 * Records counters, milestones and request timings in memory and appends them to one file per
 * process. An event row takes two steps: capture copies the state under the recorder's mutex, then
 * write formats and appends that copy without it. Timing rows wait in a fixed table until
 * flush_timings, called by the destructor, writes them with the summary. Exceptions while
 * creating, recording or writing are caught, so a failure costs rows and not the caller's work.
 */
#include "binary_rpc_diagnostics.h"

#include "binary_rpc_diagnostic_rows.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qvx::binary_rpc_detail {
namespace {

// Lines of every recorder of the process go through this lock, so that no two lines mix.
std::mutex& file_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Appends complete lines; a file that cannot be opened or written loses them.
template <typename Write_lines> void append_lines(const std::string& path, Write_lines&& write_lines)
{
    try {
        const std::lock_guard<std::mutex> lock(file_mutex());
        // Opened and closed within the lock for each batch, so buffered lines reach the file
        // before another recorder appends its own.
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (!file)
            return;
        write_lines([file](const std::string& line) { std::fwrite(line.data(), 1, line.size(), file); });
        std::fclose(file);
    } catch (...) {
    }
}

void add_phase(diagnostic_phase_t& phase, std::uint64_t from, std::uint64_t to)
{
    // A zero instant was never reached and would give a meaningless span, so the phase is left
    // alone. Instants 100 and 130 add one to the count and 30 to the total.
    if (from == 0 || to == 0)
        return;
    const std::uint64_t span = to - from;
    ++phase.count;
    phase.total_ns += span;
    if (span > phase.max_ns)
        phase.max_ns = span;
}

} // namespace

void store_error(diagnostic_snapshot_t& row, std::string_view text)
{
    // Exactly 384 bytes are kept whole and unmarked; 385 are cut and marked. Bytes behind the kept
    // ones stay as they were, so readers must go by error_length.
    const std::size_t kept =
        text.size() < diagnostic_error_capacity ? text.size() : diagnostic_error_capacity;
    std::memcpy(row.error, text.data(), kept);
    row.error_length = kept;
    row.error_truncated = text.size() > diagnostic_error_capacity ? 1 : 0;
}

std::uint64_t diagnostic_now_ns()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t diagnostic_thread_id()
{
    return static_cast<std::uint64_t>(::syscall(SYS_gettid)) & 0xffffffffu;
}

std::shared_ptr<Binary_rpc_diagnostics> Binary_rpc_diagnostics::create(const char* kind, const void* object)
{
    const char* directory = std::getenv("QVX_BINARY_RPC_DIAGNOSTIC_DIR");
    if (!directory || !*directory)
        return nullptr;
    try {
        // The process id gives each process a file of its own, which is why a mutex within the
        // process is enough to order the lines.
        std::string path = std::string(directory) + "/binary-rpc-" + std::to_string(::getpid()) + ".jsonl";
        // The constructor is private, so std::make_shared could not call it. The object's address
        // serves as a number only and is not dereferenced.
        return std::shared_ptr<Binary_rpc_diagnostics>(
            new Binary_rpc_diagnostics(kind, reinterpret_cast<std::uintptr_t>(object), std::move(path)));
    } catch (...) {
        return nullptr;
    }
}

// Allocates the whole table at once, 32768 rows of 128 bytes or 4 MiB, so that record_timing only
// has to copy a row into it.
Binary_rpc_diagnostics::Binary_rpc_diagnostics(const char* kind, std::uint64_t object_id, std::string path)
    : m_path(std::move(path)), m_created_ns(diagnostic_now_ns()),
      m_timings(new diagnostic_timing_t[diagnostic_timing_capacity])
{
    m_state.kind = kind;
    m_state.pid = static_cast<std::uint64_t>(::getpid());
    m_state.object_id = object_id;
}

Binary_rpc_diagnostics::~Binary_rpc_diagnostics()
{
    flush_timings();
}

// Needs m_mutex held, as capture does: number and time are taken together, so a higher sequence
// never has an earlier time. The event name goes into the copy alone.
diagnostic_snapshot_t Binary_rpc_diagnostics::stamped(const char* event)
{
    ++m_state.sequence;
    m_state.point_ns = diagnostic_now_ns();
    diagnostic_snapshot_t row = m_state;
    row.event = event;
    return row;
}

void Binary_rpc_diagnostics::write(const std::optional<diagnostic_snapshot_t>& row) const
{
    if (!row)
        return;
    append_lines(m_path, [&](const auto& put) { put(event_row_line(*row)); });
}

void Binary_rpc_diagnostics::record_timing(const diagnostic_timing_t& row)
{
    // Read before locking, so the recorded cost includes the wait for the mutex.
    const std::uint64_t begin = diagnostic_now_ns();
    try {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_summary.seen;
        // A full table keeps the earliest rows. The phases below still take in a dropped row, so
        // the summary covers more requests than the table.
        if (m_summary.stored < diagnostic_timing_capacity)
            m_timings[m_summary.stored++] = row;
        add_phase(m_summary.submit_admission, row.submit_begin_ns, row.admitted_ns);
        add_phase(m_summary.admission_release, row.admitted_ns, row.release_ns);
        add_phase(m_summary.reaper_wait, row.wait_begin_ns, row.wait_return_ns);
        add_phase(m_summary.wait_return_release, row.wait_return_ns, row.release_ns);
        add_phase(m_summary.retained_reply_call, row.retained_ns, row.reply_call_begin_ns);
        add_phase(m_summary.reply_call, row.reply_call_begin_ns, row.reply_call_end_ns);
        const std::uint64_t cost = diagnostic_now_ns() - begin;
        m_summary.append_ns_total += cost;
        if (cost > m_summary.append_ns_max)
            m_summary.append_ns_max = cost;
    } catch (...) {
    }
}

void Binary_rpc_diagnostics::flush_timings() const
{
    try {
        // Takes m_mutex first and the file lock inside append_lines second. Code running under the
        // file lock must not take m_mutex, or the two could deadlock.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const diagnostic_identity_t identity{m_state.kind, m_state.pid, m_state.object_id, m_created_ns};
        append_lines(m_path, [&](const auto& put) {
            for (std::uint64_t at = 0; at < m_summary.stored; ++at)
                put(timing_row_line(identity, m_timings[at]));
            put(summary_row_line(identity, m_summary));
        });
    } catch (...) {
    }
}

} // namespace qvx::binary_rpc_detail
