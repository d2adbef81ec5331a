#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/instance_id.h>

#include <algorithm>

namespace corvix {

thread_local std::uint64_t s_tl_common_function_iid = 0;
thread_local std::uint64_t s_tl_additional_piids[max_additional_piids] = {};
thread_local std::size_t s_tl_additional_piids_size = 0;

namespace detail {

void set_deferred_reply_waiters(std::uint64_t common_function_iid, const std::vector<std::uint64_t>& waiting_senders)
{
    s_tl_additional_piids_size = 0;
    std::uint64_t* const begin = s_tl_additional_piids;
    for (const std::uint64_t sender : waiting_senders) {
        const std::uint64_t process = process_id_of(sender);
        std::uint64_t* const end = begin + s_tl_additional_piids_size;
        // Distinct processes have distinct indexes, so the list never outgrows its 256 entries.
        if (std::find(begin, end, process) == end)
            s_tl_additional_piids[s_tl_additional_piids_size++] = process;
    }
    s_tl_common_function_iid = waiting_senders.empty() ? 0 : common_function_iid;
}

Deferred_reply_scope::Deferred_reply_scope()
    : m_common_function_iid(s_tl_common_function_iid),
      m_additional_piids(s_tl_additional_piids, s_tl_additional_piids + s_tl_additional_piids_size)
{
    s_tl_common_function_iid = 0;
    s_tl_additional_piids_size = 0;
}

Deferred_reply_scope::~Deferred_reply_scope()
{
    std::copy(m_additional_piids.begin(), m_additional_piids.end(), s_tl_additional_piids);
    s_tl_additional_piids_size = m_additional_piids.size();
    s_tl_common_function_iid = m_common_function_iid;
}

} // namespace detail
} // namespace corvix
