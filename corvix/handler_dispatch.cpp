/*
 * Delivers a message to the handlers registered for its type under the given sender keys. The
 * matching slots are copied while the registry is locked and called after it is released, each
 * under its own mutex. Counters on the runtime and on the slot show what is in flight, and
 * thread-local markers tell code running inside a handler which slot called it. A separate check
 * decides whether a relayed message fits the ring it came from.
 */
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <array>

namespace corvix {
namespace detail {

thread_local Handler_slot_state* tl_current_handler_slot_state = nullptr;

namespace {

// The slots of one dispatch: the first four without allocating.
class Snapshot {
public:
    void add(const std::shared_ptr<Handler_slot_state>& slot)
    {
        if (m_inline_count < m_inline.size())
            m_inline[m_inline_count++] = slot;
        else
            m_more.push_back(slot);
    }
    std::size_t size() const { return m_inline_count + m_more.size(); }
    std::shared_ptr<Handler_slot_state>& operator[](std::size_t index)
    {
        // With four inline places, index 3 is the last of them and index 5 is m_more[1]. The index
        // must be below size(), as an unfilled inline place holds a null pointer.
        return index < m_inline.size() ? m_inline[index] : m_more[index - m_inline.size()];
    }

private:
    std::array<std::shared_ptr<Handler_slot_state>, 4> m_inline;
    std::size_t m_inline_count = 0;
    std::vector<std::shared_ptr<Handler_slot_state>> m_more;
};

// Restores the thread's markers and the slot's counts however the handler ends.
class Invocation {
public:
    // The slot's mutex is locked before the count and the markers change and stays locked for the
    // whole call, so two threads do not run the same slot's handler at once. The earlier markers
    // are kept because a handler may itself dispatch.
    explicit Invocation(Handler_slot_state& slot)
        : m_slot(slot), m_lock(slot.mutex), m_previous_slot(tl_current_handler_slot_state),
          m_previous_dispatch(tl_in_handler_dispatch)
    {
        ++m_slot.invocations_in_flight;
        tl_current_handler_slot_state = &m_slot;
        tl_in_handler_dispatch = true;
    }
    ~Invocation()
    {
        // This body runs before m_lock is destroyed, so the count falls while the slot's mutex is
        // still held.
        tl_current_handler_slot_state = m_previous_slot;
        tl_in_handler_dispatch = m_previous_dispatch;
        --m_slot.invocations_in_flight;
    }

private:
    Handler_slot_state& m_slot;
    std::lock_guard<std::mutex> m_lock;
    Handler_slot_state* m_previous_slot;
    bool m_previous_dispatch;
};

class Dispatch_count {
public:
    // Only lowers the count, also when a handler throws; dispatch_event_handlers() has raised it
    // beforehand.
    explicit Dispatch_count(std::atomic<std::int32_t>& count) : m_count(count) {}
    ~Dispatch_count() { --m_count; }

private:
    std::atomic<std::int32_t>& m_count;
};

} // namespace
} // namespace detail

thread_local bool tl_in_handler_dispatch = false;

void dispatch_event_handlers(const Message_prefix& message, std::initializer_list<std::uint64_t> sender_keys)
{
    Managed_process& process = *s_mproc;
    detail::Snapshot snapshot;
    {
        const std::lock_guard<std::recursive_mutex> lock(process.handler_mutex);
        const auto by_type = process.handler_registry.find(message.message_type_id);
        if (by_type != process.handler_registry.end()) {
            // Slots are called in the order of the keys, and a slot found under two keys is called
            // twice.
            for (const std::uint64_t key : sender_keys) {
                const auto by_sender = by_type->second.find(key);
                if (by_sender == by_type->second.end())
                    continue;
                for (const auto& slot : by_sender->second)
                    snapshot.add(slot);
            }
        }
        if (snapshot.size() == 0)
            return;
        // Raised before the registry is unlocked, so a thread that locks it next already sees this
        // dispatch counted.
        ++process.dispatches_in_flight;
    }
    const detail::Dispatch_count in_flight(process.dispatches_in_flight);
    for (std::size_t index = 0; index < snapshot.size(); ++index) {
        // Declared before the invocation and so destroyed after it: the slot outlives the
        // unlocking of its own mutex even if the registry has dropped it.
        std::shared_ptr<detail::Handler_slot_state> slot = std::move(snapshot[index]);
        // A first look without the mutex, which spares locking a slot already deactivated.
        if (!slot->active)
            continue;
        const detail::Invocation invocation(*slot);
        // Counted in flight before this last look, so a deactivation that returned is never followed by a call.
        if (slot->active)
            slot->handler(message);
    }
}

bool validate_relay_sender(const Message_prefix& message, std::uint64_t ring_owner, const char* kind)
{
    // A ring may carry messages from its owner's process; the coordinator's ring may carry those
    // of other senders too.
    if (ring_owner == process_id_of(message.sender_instance_id) || ring_owner == process_id_of(s_coord_id))
        return true;
    Log_stream(log_level::verbose) << "Dropped " << kind << " message with a sender outside its ring owner.\n";
    return false;
}

} // namespace corvix
