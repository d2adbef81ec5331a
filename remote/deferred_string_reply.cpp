// A deferred reply bound to the transported request that the calling thread serves; the answer goes out as a
// normal text reply from the serving transceiver to the caller waiting under the request's function-instance
// id.

#include "qvx_deferred_rpc_reply.h"

#include <corvix/detail/rpc_target.h>

#include <stdexcept>

namespace qvx {

std::shared_ptr<QVX_Deferred_rpc_reply>
QVX_Deferred_rpc_replies::defer_string_reply(corvix::Transceiver& target, std::uint64_t deadline_ms)
{
    const corvix::Message_prefix* request = corvix::s_tl_current_message;
    const std::uint64_t target_id = target.instance_id();
    if (!request || request->receiver_instance_id != target_id || request->function_instance_id == 0)
        throw std::logic_error("Deferred reply requires a transported reply-bearing RPC");
    const Deferred_request_ids ids{request->sender_instance_id, request->receiver_instance_id,
                                   request->function_instance_id};
    auto sender = [ids, target_id](const std::string& text) {
        // A reply released after the runtime went has nowhere to go.
        if (!corvix::s_mproc)
            throw std::runtime_error("Deferred reply outlived the process runtime");
        corvix::detail::write_value_reply(text, ids.sender, ids.function_instance, target_id);
    };
    auto handle = retain(std::move(sender), deadline_ms, ids);
    if (handle)
        corvix::s_tl_rpc_reply_deferred = true;
    return handle;
}

} // namespace qvx
