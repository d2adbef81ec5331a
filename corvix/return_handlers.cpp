/*
 * Keeps the handlers that wait for replies, listed under the id a reply will carry. A call
 * registers with activate_return_handler, may be moved to another id, and is taken out by
 * deactivate_return_handler; the call pointer tells apart the handlers that share one id. One
 * mutex covers the table in each of these steps.
 */
#include <corvix/detail/instance_id.h>
#include <corvix/detail/transceiver.h>

#include <algorithm>

namespace corvix {

std::uint64_t Transceiver::activate_return_handler(const Return_handler& handler)
{
    // Drawn from the instance-id counter, so it never meets an instance id of this process.
    const std::uint64_t id = make_instance_id();
    const std::lock_guard<std::mutex> lock(m_return_handler_mutex);
    m_return_handlers[id] = {handler};
    return id;
}

void Transceiver::deactivate_return_handler(std::uint64_t function_instance_id, const void* call)
{
    const std::lock_guard<std::mutex> lock(m_return_handler_mutex);
    const auto found = m_return_handlers.find(function_instance_id);
    if (found == m_return_handlers.end())
        return;
    std::erase_if(found->second, [call](const Return_handler& handler) { return handler.call == call; });
    // An id whose last handler leaves is dropped, so no empty lists pile up; an unknown id is
    // ignored above.
    if (found->second.empty())
        m_return_handlers.erase(found);
}

// With calls A and B under 7, moving A to 9 leaves B under 7 and adds A to the list of 9. From
// then on A must be deactivated under 9.
void Transceiver::replace_return_handler_id(std::uint64_t old_id, std::uint64_t new_id, const void* call)
{
    const std::lock_guard<std::mutex> lock(m_return_handler_mutex);
    const auto old_entry = m_return_handlers.find(old_id);
    if (old_entry == m_return_handlers.end())
        return;
    auto& handlers = old_entry->second;
    const auto moved = std::find_if(handlers.begin(), handlers.end(),
                                    [call](const Return_handler& handler) { return handler.call == call; });
    if (moved == handlers.end())
        return;
    Return_handler handler = std::move(*moved);
    handlers.erase(moved);
    if (handlers.empty())
        m_return_handlers.erase(old_entry);
    // Every call of this process that waits for one event is answered under the event's one id.
    m_return_handlers[new_id].push_back(std::move(handler));
}

std::vector<Return_handler> Transceiver::return_handlers_for(std::uint64_t function_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_return_handler_mutex);
    const auto found = m_return_handlers.find(function_instance_id);
    // A copy, so the caller can run the handlers without the mutex; one of them may have been
    // deactivated meanwhile.
    return found == m_return_handlers.end() ? std::vector<Return_handler>{} : found->second;
}

std::size_t Transceiver::return_handler_count()
{
    const std::lock_guard<std::mutex> lock(m_return_handler_mutex);
    std::size_t count = 0;
    for (const auto& entry : m_return_handlers)
        count += entry.second.size();
    return count;
}

} // namespace corvix
