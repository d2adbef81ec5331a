#include <corvix/detail/rpc_target.h>

#include <cstring>
#include <string>

namespace corvix {

thread_local bool s_tl_rpc_reply_deferred = false;

detail::spinlocked_umap<std::uint64_t, Rpc_request_handler>& rpc_handler_map()
{
    static auto* map = new detail::spinlocked_umap<std::uint64_t, Rpc_request_handler>;
    return *map;
}

namespace detail {

void register_rpc_handler(std::uint64_t message_id, Rpc_request_handler handler)
{
    {
        auto handlers = rpc_handler_map().scoped();
        const auto [entry, added] = handlers->emplace(message_id, handler);
        if (added || entry->second == handler)
            return;
    }
    throw std::runtime_error("Explicit RPC id collision: id=" + std::to_string(message_id));
}

std::uint64_t reply_sender(std::uint64_t target_id)
{
    std::uint64_t sender = target_id;
    if (sender == 0 && s_tl_current_message)
        sender = s_tl_current_message->receiver_instance_id;
    return sender != 0 ? sender : s_mproc_id;
}

namespace {

constexpr const char* dropped_reply_line =
    "Corvix could not serialize an RPC response or its failure reply; reply dropped.\n";

void write_failure_frame(std::uint64_t receiver, std::uint64_t function_instance_id, std::uint64_t sender,
                         std::uint64_t type_id, const std::string& text)
{
    using M = Transceiver::sm_body_type_exception;
    Ring_W<char>& ring = *s_mproc->reply_ring;
    M* failure = ring.write<M>(vb_size<M>(text), text);
    failure->prefix.sender_instance_id = sender;
    failure->prefix.receiver_instance_id = receiver;
    failure->prefix.message_type_id = type_id;
    failure->prefix.function_instance_id = function_instance_id;
    ring.done_writing();
}

} // namespace

void write_failure_reply(std::uint64_t receiver, std::uint64_t function_instance_id, std::uint64_t sender,
                         std::uint64_t type_id, const std::string& text) noexcept
{
    try {
        write_failure_frame(receiver, function_instance_id, sender, type_id, text);
        return;
    } catch (...) {
    }
    try {
        static const std::string fallback = "Corvix could not serialize the RPC response.";
        write_failure_frame(receiver, function_instance_id, sender, exception_ids::runtime_error, fallback);
    } catch (...) {
        log_raw(log_level::error, dropped_reply_line);
    }
}

std::unordered_set<std::uint64_t>
Argument_decoding<std::unordered_set<std::uint64_t>>::decode(const Message_prefix& request,
                                                             const variable_buffer& field)
{
    const std::string_view bytes = payload(request, field);
    std::unordered_set<std::uint64_t> members;
    for (std::size_t offset = 0; offset + sizeof(std::uint64_t) <= bytes.size();
         offset += sizeof(std::uint64_t)) {
        std::uint64_t member = 0;
        std::memcpy(&member, bytes.data() + offset, sizeof member);
        members.insert(member);
    }
    return members;
}

void throw_missing_local_target(bool shut_down)
{
    if (shut_down)
        throw rpc_unavailable("Attempted to call an RPC on a target that is shutting down.");
    throw rpc_unavailable("Local RPC target no longer available - it may have been shut down.");
}

} // namespace detail

void defer_rpc_reply(std::uint64_t common_id)
{
    const Message_prefix& request = *s_tl_current_message;
    Ring_W<char>& ring = *s_mproc->reply_ring;
    Deferral_message* deferral =
        ring.write<Deferral_message>(vb_size<Deferral_message>(common_id), common_id);
    deferral->prefix.sender_instance_id = request.receiver_instance_id;
    deferral->prefix.receiver_instance_id = request.sender_instance_id;
    deferral->prefix.function_instance_id = request.function_instance_id;
    ring.done_writing();
    s_tl_rpc_reply_deferred = true;
}

} // namespace corvix
