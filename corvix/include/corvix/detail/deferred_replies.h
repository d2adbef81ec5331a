#pragma once

// The callers a request handler answers besides its own caller, when the
// answer completes deferred calls: one common function-instance id and the
// processes that wait under it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvix {

// Room for one entry per process index: whatever waits, the list cannot overflow.
inline constexpr std::size_t max_additional_piids = 256;

extern thread_local std::uint64_t s_tl_common_function_iid;
extern thread_local std::uint64_t s_tl_additional_piids[max_additional_piids];
extern thread_local std::size_t s_tl_additional_piids_size;

namespace detail {

// Fills the thread's list with the process of every waiting sender, each
// process once, and sets the common id (0 when nobody waited).
void set_deferred_reply_waiters(std::uint64_t common_function_iid, const std::vector<std::uint64_t>& waiting_senders);

// Saves the thread's common id and list, clears them, and puts them back when it goes: a
// publication inside a handler leaves that handler's own answers as they were.
class Deferred_reply_scope {
public:
    Deferred_reply_scope();
    ~Deferred_reply_scope();
    Deferred_reply_scope(const Deferred_reply_scope&) = delete;
    Deferred_reply_scope& operator=(const Deferred_reply_scope&) = delete;

private:
    std::uint64_t m_common_function_iid;
    std::vector<std::uint64_t> m_additional_piids;
};

} // namespace detail
} // namespace corvix
