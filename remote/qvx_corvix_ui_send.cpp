#include "remote/qvx_corvix_ui_bridge.h"

#include "logging/log_stream.h"

#include <exception>
#include <stdexcept>

namespace qvx {
namespace {

std::string encoded_payload(const qvx_ui_input_message_t& message)
{
    if (validate_remote_ui_input_payload(message) != Remote_ui_input_status::ok)
        throw std::invalid_argument("Invalid remote UI input payload");
    if (message.file_drop)
        return encode_remote_ui_file_drop(*message.file_drop);
    if (message.touch)
        return encode_remote_ui_touch(*message.touch);
    return encode_remote_ui_input(message);
}

} // namespace

bool qvx_corvix_send_ui_input(std::uint64_t receiver_instance_id, std::uint64_t session_id,
                              std::uint64_t start_generation, const qvx_ui_input_message_t& message)
{
    if (receiver_instance_id == 0 || !ui_bridge_detail::bridge_installed())
        return false;
    try {
        const std::string payload = encoded_payload(message);
        QVX_Corvix_ui_input_receiver::rpc_deliver_ui_input(receiver_instance_id, session_id, start_generation,
                                                           payload);
        return true;
    } catch (const std::exception& error) {
        qz_debug_info() << "qvx_corvix_send_ui_input"
                        << ": " << error.what();
        return false;
    }
}

void qvx_corvix_send_ui_state(std::uint64_t receiver_instance_id, std::uint64_t session_id,
                              std::uint64_t start_generation, const qvx_ui_state_message_t& message)
{
    if (receiver_instance_id == 0 || !ui_bridge_detail::bridge_installed())
        return;
    try {
        QVX_Corvix_ui_input_receiver::rpc_deliver_ui_state(receiver_instance_id, session_id, start_generation,
                                                           message);
    } catch (const std::exception& error) {
        qz_debug_info() << "qvx_corvix_send_ui_state"
                        << ": " << error.what();
    }
}

}
