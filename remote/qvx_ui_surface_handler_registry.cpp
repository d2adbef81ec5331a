/*
 * Keeps one entry of callbacks and liveness token per session id in a process-wide map guarded by
 * a mutex. The header's dispatch calls find to copy a callback under the lock, then checks the
 * token again and calls the copy unlocked. Withdrawal therefore deactivates the token as well as
 * erasing the entry, since a dispatch in progress may already hold its copy.
 */
#include "remote/qvx_ui_surface_handler_registry.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace qvx {

QVX_Ui_surface_handler_liveness::QVX_Ui_surface_handler_liveness(std::uint64_t session_id,
                                                                 std::uint64_t start_generation)
    : m_session_id(session_id), m_start_generation(start_generation)
{
}

namespace ui_surface_handler_registry {
namespace {

// Destroyed handlers first (the last callback first), then the reference to the token.
struct Registered_ui_surface_handlers {
    // Members are destroyed in reverse order of declaration, so moving the token below the
    // handlers would release it first.
    Ui_surface_handler_token token;
    QVX_Ui_surface_handlers handlers;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, Registered_ui_surface_handlers> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// A token made for start 3 but passed with start 4 is deactivated and replaced, which also affects
// its other holders.
Ui_surface_handler_token settled_token(std::uint64_t session_id, std::uint64_t start_generation,
                                       Ui_surface_handler_token token)
{
    if (token && token->is_current(session_id, start_generation))
        return token;
    if (token)
        token->deactivate();
    return std::make_shared<QVX_Ui_surface_handler_liveness>(session_id, start_generation);
}

void unregister(std::uint64_t session_id, const Ui_surface_handler_token& token)
{
    token->deactivate();
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    const auto found = state.entries.find(session_id);
    // Compares token identity, so an old unregister action cannot erase an entry that a later
    // registration filled with another token.
    if (found != state.entries.end() && found->second.token == token)
        state.entries.erase(found);
}

} // namespace

std::function<void()> register_handlers(std::uint64_t session_id, std::uint64_t start_generation,
                                        QVX_Ui_surface_handlers handlers, Ui_surface_handler_token token)
{
    Ui_surface_handler_token settled = settled_token(session_id, start_generation, std::move(token));
    {
        Registry& state = registry();
        const std::lock_guard lock(state.mutex);
        Registered_ui_surface_handlers& entry = state.entries[session_id];
        if (entry.token)
            entry.token->deactivate();
        entry.token = settled;
        entry.handlers = std::move(handlers);
    }
    return [session_id, settled] { unregister(session_id, settled); };
}

void withdraw_all()
{
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    for (auto& [session_id, entry] : state.entries) {
        if (entry.token)
            entry.token->deactivate();
    }
    state.entries.clear();
}

namespace detail {

// Runs copy with the mutex held, so copy must not call back into the registry. An entry for
// another start still returns its token, with registered true and copy not run.
Ui_dispatch_outcome find(std::uint64_t session_id, std::uint64_t start_generation,
                         const std::function<void(const QVX_Ui_surface_handlers&)>& copy)
{
    Ui_dispatch_outcome outcome;
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    const auto found = state.entries.find(session_id);
    if (found == state.entries.end())
        return outcome;
    outcome.registered = true;
    outcome.token = found->second.token;
    if (outcome.token && outcome.token->is_current(session_id, start_generation))
        copy(found->second.handlers);
    return outcome;
}

}

}

}
