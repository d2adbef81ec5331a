#pragma once

// The callbacks that surface adapters register per session id for the remote UI bridge's calls, each
// registration guarded by a liveness token, so that a call for an earlier start of a session, or one that
// arrives while its registration is withdrawn, is dropped instead of reaching callbacks that no longer apply.
// Standard C++ only; every function may run on any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvx {

// Shared by the registering adapter, the registry entry, every dispatch in progress and the unregister
// action. Once inactive it never becomes active again.
class QVX_Ui_surface_handler_liveness {
public:
    QVX_Ui_surface_handler_liveness(std::uint64_t session_id, std::uint64_t start_generation);

    bool active() const { return m_active.load(std::memory_order_acquire); }
    bool is_current(std::uint64_t session_id, std::uint64_t start_generation) const
    {
        return active() && session_id == m_session_id && start_generation == m_start_generation;
    }
    void deactivate() { m_active.store(false, std::memory_order_seq_cst); }

    std::uint64_t session_id() const { return m_session_id; }
    std::uint64_t start_generation() const { return m_start_generation; }

private:
    std::atomic<bool> m_active{true};
    const std::uint64_t m_session_id;
    const std::uint64_t m_start_generation;
};

// The callbacks of one session, named after the calls they serve; each may be empty. Moved, never copied.
struct QVX_Ui_surface_handlers {
    std::function<void(const std::string& framebuffer_path, std::uint64_t store_generation,
                       std::uint64_t producer_process_id)>
        surface_created;
    std::function<void()> surface_destroyed;
    std::function<void(std::int32_t cursor)> cursor_changed;
    std::function<void(std::uint64_t store_generation)> frame_ready;
    std::function<void(bool supported)> touch_input_supported;
    std::function<void(bool supported)> file_drop_supported;
    std::function<void(bool supported)> render_scale_supported;

    QVX_Ui_surface_handlers() = default;
    QVX_Ui_surface_handlers(QVX_Ui_surface_handlers&&) noexcept = default;
    QVX_Ui_surface_handlers& operator=(QVX_Ui_surface_handlers&&) noexcept = default;
    QVX_Ui_surface_handlers(const QVX_Ui_surface_handlers&) = delete;
    QVX_Ui_surface_handlers& operator=(const QVX_Ui_surface_handlers&) = delete;
};

using Ui_surface_handler_token = std::shared_ptr<QVX_Ui_surface_handler_liveness>;

// What became of one dispatched call.
struct Ui_dispatch_outcome {
    // False: no entry for the session id; nothing was called.
    bool registered = false;
    // False for a registered session: the call was dropped and nothing was called.
    bool delivered = false;
    // The entry's token as the dispatch copied it; may be empty.
    Ui_surface_handler_token token;
};

namespace ui_surface_handler_registry {

// Settles the token (a missing, inactive or foreign one is deactivated and replaced by a new one), replaces
// the session's registration and returns its unregister action, which may run any number of times.
std::function<void()> register_handlers(std::uint64_t session_id, std::uint64_t start_generation,
                                        QVX_Ui_surface_handlers handlers, Ui_surface_handler_token token);

// Deactivates every token, then removes every entry.
void withdraw_all();

namespace detail {
// The entry's token and, when it is current for the call, `copy` run on the entry's callbacks; under the
// lock.
Ui_dispatch_outcome find(std::uint64_t session_id, std::uint64_t start_generation,
                         const std::function<void(const QVX_Ui_surface_handlers&)>& copy);
}

// Copies the selected callback under the lock when the token is current, checks the token again and calls the
// copy, when not empty, outside the lock: a callback may register or unregister.
template <typename Callback, typename... Args>
Ui_dispatch_outcome dispatch(std::uint64_t session_id, std::uint64_t start_generation,
                             Callback QVX_Ui_surface_handlers::*which, Args&&... args)
{
    Callback callback;
    Ui_dispatch_outcome outcome =
        detail::find(session_id, start_generation,
                     [&](const QVX_Ui_surface_handlers& handlers) { callback = handlers.*which; });
    outcome.delivered = outcome.token && outcome.token->is_current(session_id, start_generation);
    if (outcome.delivered && callback)
        callback(std::forward<Args>(args)...);
    return outcome;
}

}

}
