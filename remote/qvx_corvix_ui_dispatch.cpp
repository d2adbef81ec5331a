/*
 * Routes each surface call to the callback registered for its session and start generation. The
 * public functions pair a call name with a member of the handler struct and pass both to one
 * template, which leaves the lookup and the delivery to the registry. The template then looks at
 * the outcome and logs calls that had a registration but were not delivered. Nothing is returned
 * to the caller in either case.
 */
#include "remote/qvx_corvix_ui_bridge.h"

#include "logging/log_stream.h"

#include <cstring>
#include <utility>

namespace qvx {
namespace {

// A frame arrives once per frame: its drops would flood the log.
bool should_log_dropped_handler(const char* call_name)
{
    // Compares the text, so the name passed by the frame dispatch below must stay exactly this
    // one, or each dropped frame would write a line.
    return std::strcmp(call_name, "frame_ready") != 0;
}

// Prints the call's session and generation beside those of the token, which shows whether the two
// differ or the registration is no longer active.
void log_dropped_handler(const char* call_name, std::uint64_t session_id, std::uint64_t start_generation,
                         const Ui_surface_handler_token& token)
{
    if (!should_log_dropped_handler(call_name))
        return;
    Log_stream line = qz_debug_info();
    line << "Corvix UI bridge: dropped " << call_name << " callback session=" << session_id
         << " start_generation=" << start_generation;
    // The token may be null, so this return must come before the dereferences below.
    if (!token) {
        line << " without registration liveness";
        return;
    }
    line << " registered_session=" << token->session_id()
         << " registered_start_generation=" << token->start_generation() << " active=" << token->active();
}

// The member pointer selects the callback, so one template serves callbacks with different
// argument lists; the call name is used only for logging.
template <typename Callback, typename... Args>
void dispatch(const char* call_name, std::uint64_t session_id, std::uint64_t start_generation,
              Callback QVX_Ui_surface_handlers::*which, Args&&... args)
{
    const Ui_dispatch_outcome outcome = ui_surface_handler_registry::dispatch(
        session_id, start_generation, which, std::forward<Args>(args)...);
    // A call for which nothing is registered stays silent. With a registration, delivered means
    // silent too, and undelivered means one line unless the call is frame_ready.
    if (outcome.registered && !outcome.delivered)
        log_dropped_handler(call_name, session_id, start_generation, outcome.token);
}

} // namespace

std::function<void()> qvx_corvix_register_ui_surface_handlers(std::uint64_t session_id,
                                                              std::uint64_t start_generation,
                                                              QVX_Ui_surface_handlers handlers,
                                                              Ui_surface_handler_token token)
{
    return ui_surface_handler_registry::register_handlers(session_id, start_generation, std::move(handlers),
                                                          std::move(token));
}

void qvx_corvix_dispatch_surface_created(std::uint64_t session_id, std::uint64_t start_generation,
                                         const std::string& framebuffer_path, std::uint64_t store_generation,
                                         std::uint64_t producer_process_id)
{
    // The last two arguments have the same type, so swapping them would still compile; keep the
    // store generation ahead of the process id.
    dispatch("surface_created", session_id, start_generation, &QVX_Ui_surface_handlers::surface_created,
             framebuffer_path, store_generation, producer_process_id);
}

void qvx_corvix_dispatch_surface_destroyed(std::uint64_t session_id, std::uint64_t start_generation)
{
    dispatch("surface_destroyed", session_id, start_generation, &QVX_Ui_surface_handlers::surface_destroyed);
}

void qvx_corvix_dispatch_cursor_changed(std::uint64_t session_id, std::uint64_t start_generation,
                                        std::int32_t cursor)
{
    // The cursor value is passed on as received, with no range test here.
    dispatch("cursor_changed", session_id, start_generation, &QVX_Ui_surface_handlers::cursor_changed,
             cursor);
}

void qvx_corvix_dispatch_frame_ready(std::uint64_t session_id, std::uint64_t start_generation,
                                     std::uint64_t store_generation)
{
    dispatch("frame_ready", session_id, start_generation, &QVX_Ui_surface_handlers::frame_ready,
             store_generation);
}

void qvx_corvix_dispatch_render_scale_supported(std::uint64_t session_id, std::uint64_t start_generation,
                                                bool supported)
{
    ui_bridge_detail::dispatch_handler("render_scale_supported", session_id, start_generation,
                                       &QVX_Ui_surface_handlers::render_scale_supported, supported);
}

namespace ui_bridge_detail {

// Gives the bridge's source file access to the template above, which is local to this one. The
// member pointer alone decides which callback runs; a wrong call name would only mislabel the log
// line.
void dispatch_handler(const char* call_name, std::uint64_t session_id, std::uint64_t start_generation,
                      std::function<void(bool)> QVX_Ui_surface_handlers::*which, bool supported)
{
    dispatch(call_name, session_id, start_generation, which, supported);
}

}

}
