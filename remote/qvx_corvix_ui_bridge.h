#pragma once

// The process's one remote UI bridge: made and published by the remote runtime, it hands a worker host's
// calls to the callbacks registered for their session and start generation, and carries input and state
// messages to a worker host's input receiver. Without a bridge registrations stay silent and every send is
// refused.

#include "remote/qvx_corvix_ui_rpc.h"
#include "remote/qvx_remote_ui_messages.h"
#include "remote/qvx_ui_surface_handler_registry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qvx {

// Installs a new bridge (destroying an earlier one first) and publishes it under the name. False, with an
// error line, when the name is refused; the name stays recorded until finalisation. A failure of the
// publication itself is thrown, and the bridge then stays installed.
bool qvx_corvix_ui_bridge_init(const std::string& name);
// Withdraws every registration, destroys the bridge and forgets the name.
void qvx_corvix_ui_bridge_finalize();
// Empty when none is recorded.
std::string qvx_corvix_ui_bridge_name();

// Works with or without a bridge; the returned action withdraws this registration only.
std::function<void()> qvx_corvix_register_ui_surface_handlers(std::uint64_t session_id,
                                                              std::uint64_t start_generation,
                                                              QVX_Ui_surface_handlers handlers,
                                                              Ui_surface_handler_token token);

void qvx_corvix_dispatch_surface_created(std::uint64_t session_id, std::uint64_t start_generation,
                                         const std::string& framebuffer_path, std::uint64_t store_generation,
                                         std::uint64_t producer_process_id);
void qvx_corvix_dispatch_surface_destroyed(std::uint64_t session_id, std::uint64_t start_generation);
void qvx_corvix_dispatch_cursor_changed(std::uint64_t session_id, std::uint64_t start_generation,
                                        std::int32_t cursor);
void qvx_corvix_dispatch_frame_ready(std::uint64_t session_id, std::uint64_t start_generation,
                                     std::uint64_t store_generation);
void qvx_corvix_dispatch_render_scale_supported(std::uint64_t session_id, std::uint64_t start_generation,
                                                bool supported);

// True when the message was handed to the transport; false without a receiver or a bridge, and (with a
// debug line) for an invalid message or a transport failure.
bool qvx_corvix_send_ui_input(std::uint64_t receiver_instance_id, std::uint64_t session_id,
                              std::uint64_t start_generation, const qvx_ui_input_message_t& message);
// Failures are logged at debug level only.
void qvx_corvix_send_ui_state(std::uint64_t receiver_instance_id, std::uint64_t session_id,
                              std::uint64_t start_generation, const qvx_ui_state_message_t& message);

namespace ui_bridge_detail {
// Whether a bridge is installed; what the sends test.
bool bridge_installed();
// The touch and file-drop exports' dispatch.
void dispatch_handler(const char* call_name, std::uint64_t session_id, std::uint64_t start_generation,
                      std::function<void(bool)> QVX_Ui_surface_handlers::*which, bool supported);
}

}
