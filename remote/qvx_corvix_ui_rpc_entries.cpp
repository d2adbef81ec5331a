// The blocking entries of the UI bridge's and the input receiver's exports, for the worker host and the
// application alike.
#include "remote/qvx_corvix_ui_rpc.h"

#include <corvix/detail/rpc_call.h>

namespace qvx {

std::string QVX_Corvix_ui_bridge::rpc_surface_created(std::uint64_t target, std::uint64_t session_id,
                                                      std::uint64_t start_generation,
                                                      const std::string& framebuffer_path,
                                                      std::uint64_t store_generation,
                                                      std::uint64_t producer_process_id)
{
    return rpc_dispatcher<ui_bridge_rpc::surface_created>::sync(
        target, session_id, start_generation, framebuffer_path, store_generation, producer_process_id);
}

std::string QVX_Corvix_ui_bridge::rpc_surface_destroyed(std::uint64_t target, std::uint64_t session_id,
                                                        std::uint64_t start_generation)
{
    return rpc_dispatcher<ui_bridge_rpc::surface_destroyed>::sync(target, session_id, start_generation);
}

std::string QVX_Corvix_ui_bridge::rpc_cursor_changed(std::uint64_t target, std::uint64_t session_id,
                                                     std::uint64_t start_generation, std::int32_t cursor)
{
    return rpc_dispatcher<ui_bridge_rpc::cursor_changed>::sync(target, session_id, start_generation, cursor);
}

void QVX_Corvix_ui_bridge::rpc_frame_ready(std::uint64_t target, std::uint64_t session_id,
                                           std::uint64_t start_generation, std::uint64_t store_generation)
{
    rpc_dispatcher<ui_bridge_rpc::frame_ready>::sync(target, session_id, start_generation, store_generation);
}

void QVX_Corvix_ui_bridge::rpc_touch_input_supported(std::uint64_t target, std::uint64_t session_id,
                                                     std::uint64_t start_generation, bool supported)
{
    rpc_dispatcher<ui_bridge_rpc::touch_input_supported>::sync(target, session_id, start_generation,
                                                               supported);
}

void QVX_Corvix_ui_bridge::rpc_file_drop_supported(std::uint64_t target, std::uint64_t session_id,
                                                   std::uint64_t start_generation, bool supported)
{
    rpc_dispatcher<ui_bridge_rpc::file_drop_supported>::sync(target, session_id, start_generation, supported);
}

void QVX_Corvix_ui_bridge::rpc_render_scale_supported(std::uint64_t target, std::uint64_t session_id,
                                                      std::uint64_t start_generation, bool supported)
{
    rpc_dispatcher<ui_bridge_rpc::render_scale_supported>::sync(target, session_id, start_generation,
                                                                supported);
}

void QVX_Corvix_ui_input_receiver::rpc_deliver_ui_input(std::uint64_t target, std::uint64_t session_id,
                                                        std::uint64_t start_generation,
                                                        const std::string& payload)
{
    rpc_dispatcher<ui_input_rpc::deliver_ui_input>::sync(target, session_id, start_generation, payload);
}

void QVX_Corvix_ui_input_receiver::rpc_deliver_ui_state(std::uint64_t target, std::uint64_t session_id,
                                                        std::uint64_t start_generation,
                                                        const qvx_ui_state_message_t& state)
{
    rpc_dispatcher<ui_input_rpc::deliver_ui_state>::sync(target, session_id, start_generation, state);
}

}
