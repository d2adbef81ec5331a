#pragma once

// The target side of a remote call: exported methods found by message id and
// instance id, run behind their object's execution guard, and answered with
// a result, a failure or a deferral frame in the process's reply ring.

#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/enclosure.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/spinlocked.h>
#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace corvix {

using Rpc_request_handler = void (*)(const Message_prefix& request);

// Message id → request handler of one exported method; lives as long as the process.
detail::spinlocked_umap<std::uint64_t, Rpc_request_handler>& rpc_handler_map();

namespace detail {

// Instance id → exporting object, one table per descriptor.
template <typename Descriptor>
spinlocked_umap<std::uint64_t, typename Descriptor::owner_type*>& instance_to_object()
{
    static auto* table = new spinlocked_umap<std::uint64_t, typename Descriptor::owner_type*>;
    return *table;
}

// Registers a request handler under its id; another method's handler under the same id is a clash.
void register_rpc_handler(std::uint64_t message_id, Rpc_request_handler handler);

// The sender of a reply: the target's id, else the receiver of the request being handled, else this process.
std::uint64_t reply_sender(std::uint64_t target_id);

// A failure frame in the reply ring; never throws (a failure to write is logged).
void write_failure_reply(std::uint64_t receiver, std::uint64_t function_instance_id, std::uint64_t sender,
                         std::uint64_t type_id, const std::string& text) noexcept;

// The frame for a value, published; throws when it cannot be built.
template <typename T>
void write_value_reply(const T& value, std::uint64_t receiver, std::uint64_t function_instance_id,
                       std::uint64_t sender)
{
    Ring_W<char>& ring = *s_mproc->reply_ring;
    using M = Reply_message<T>;
    M* reply = nullptr;
    if constexpr (std::is_same_v<T, void_placeholder_t>)
        reply = ring.template write<M>(vb_size<M>());
    else if constexpr (std::is_same_v<T, std::string>)
        reply = ring.template write<M>(vb_size<M>(value), value);
    else
        reply = ring.template write<M>(vb_size<M>(value), value);
    reply->prefix.sender_instance_id = sender;
    reply->prefix.receiver_instance_id = receiver;
    reply->prefix.message_type_id = rpc_reply_type_id;
    reply->prefix.function_instance_id = function_instance_id;
    ring.done_writing();
}

// A result reply, or when it cannot be built the failure "Corvix could not serialize the RPC response.".
template <typename T>
void complete_rpc_response(const T& value, std::uint64_t receiver, std::uint64_t function_instance_id,
                           std::uint64_t target_id) noexcept
{
    const std::uint64_t sender = reply_sender(target_id);
    try {
        write_value_reply(value, receiver, function_instance_id, sender);
    } catch (...) {
        write_failure_reply(receiver, function_instance_id, sender, exception_ids::runtime_error,
                            "Corvix could not serialize the RPC response.");
    }
}

// An argument of type Arg out of its field of the request.
template <typename Arg> struct Argument_decoding {
    static Arg decode(const Message_prefix&, const Arg& field) { return field; }
    static bool whole(const Arg&) { return true; }
};

template <> struct Argument_decoding<std::string> {
    static std::string decode(const Message_prefix& request, const variable_buffer& field)
    {
        return std::string(payload(request, field));
    }
    static bool whole(const variable_buffer&) { return true; }
};

template <> struct Argument_decoding<std::unordered_set<std::uint64_t>> {
    static std::unordered_set<std::uint64_t> decode(const Message_prefix& request,
                                                    const variable_buffer& field);
    // A set's bytes are whole 8-byte members.
    static bool whole(const variable_buffer& field) { return field.length % sizeof(std::uint64_t) == 0; }
};

[[noreturn]] void throw_missing_local_target(bool shut_down);

} // namespace detail

// The object exported under an id and, when it accepts calls, the guard that counts this call.
template <typename C> struct Rpc_target_handle {
    C* object = nullptr;
    std::unique_ptr<Rpc_execution_guard> guard;
};

template <typename Descriptor>
Rpc_target_handle<typename Descriptor::owner_type> acquire_rpc_target(std::uint64_t id)
{
    Rpc_target_handle<typename Descriptor::owner_type> handle;
    auto guard = std::make_unique<Rpc_execution_guard>();
    bool admitted = false;
    {
        // The call is counted while the entry is held: the object goes only after its withdrawal, which
        // waits for this lock, and its shutdown, which then waits for the count.
        auto objects = detail::instance_to_object<Descriptor>().scoped();
        const auto found = objects->find(id);
        if (found == objects->end())
            return handle;
        handle.object = found->second;
        admitted = Rpc_execution_guard::admit(static_cast<Transceiver&>(*handle.object));
    }
    if (admitted) {
        guard->adopt(static_cast<Transceiver&>(*handle.object));
        handle.guard = std::move(guard);
    }
    return handle;
}

// Writes a deferral of the request being handled: its answer will come under `common_id`.
void defer_rpc_reply(std::uint64_t common_id);

template <typename Descriptor> struct Rpc_request_handling {
private:
    template <typename Result, typename Owner, typename... Args>
    static std::tuple<Args...> fields_of(Result (Owner::*)(Args...));
    static constexpr std::size_t arity = std::tuple_size_v<decltype(fields_of(Descriptor::member))>;

public:
    using R = typename Descriptor::r_type;
    using T = result_storage_t<R>;
    using Request = typename Descriptor::request_message;

    static void handle(const Message_prefix& frame)
    {
        const auto target = acquire_rpc_target<Descriptor>(frame.receiver_instance_id);
        if (!target.object || !target.guard) {
            if (frame.function_instance_id != 0)
                detail::write_failure_reply(frame.sender_instance_id, frame.function_instance_id,
                                            frame.receiver_instance_id, exception_ids::unavailable,
                                            target.object ? "RPC target is shutting down."
                                                          : "RPC target is no longer available.");
            return;
        }
        const Request& request = message_cast<Request>(frame);
        if (!whole_arguments(request, std::make_index_sequence<arity>{}))
            throw corrupted_message_exception("Corvix message set buffer holds a partial member.");
        const std::uint64_t target_id = static_cast<const Transceiver&>(*target.object).instance_id();
        s_tl_rpc_reply_deferred = false;
        Void_filter<R> call;
        try {
            call([&] { return invoke(*target.object, frame, request, std::make_index_sequence<arity>{}); });
        } catch (...) {
            const detail::Classified_exception failure = detail::classify_exception(std::current_exception());
            if constexpr (Descriptor::fire_and_forget) {
                Log_stream(log_level::warning)
                    << "Unhandled exception escaped a CORVIX_UNICAST handler on instance " << target_id
                    << ". The caller cannot observe exceptions from fire-and-forget RPC exports.\n";
            } else {
                detail::write_failure_reply(frame.sender_instance_id, frame.function_instance_id,
                                            detail::reply_sender(target_id), failure.type_id, failure.text);
            }
            return;
        }
        if (s_tl_rpc_reply_deferred) {
            s_tl_rpc_reply_deferred = false;
            return;
        }
        if constexpr (!Descriptor::fire_and_forget) {
            if (s_tl_common_function_iid != 0) {
                for (std::size_t index = 0; index < s_tl_additional_piids_size; ++index)
                    detail::complete_rpc_response(call.result, s_tl_additional_piids[index],
                                                  s_tl_common_function_iid, target_id);
                s_tl_additional_piids_size = 0;
                s_tl_common_function_iid = 0;
            }
            detail::complete_rpc_response(call.result, frame.sender_instance_id, frame.function_instance_id,
                                          target_id);
        }
    }

private:
    template <std::size_t I>
    using argument_t = std::decay_t<std::tuple_element_t<I, decltype(fields_of(Descriptor::member))>>;

    template <std::size_t... I> static bool whole_arguments(const Request& request, std::index_sequence<I...>)
    {
        return (true && ... &&
                detail::Argument_decoding<argument_t<I>>::whole(request.body.template get<I>()));
    }

    template <typename Owner, std::size_t... I>
    static decltype(auto) invoke(Owner& object, const Message_prefix& frame, const Request& request,
                                 std::index_sequence<I...>)
    {
        return (object.*Descriptor::member)(
            detail::Argument_decoding<argument_t<I>>::decode(frame, request.body.template get<I>())...);
    }
};

template <typename Descriptor> std::function<void()> Transceiver::export_rpc_impl()
{
    using C = typename Descriptor::owner_type;
    detail::register_rpc_handler(Descriptor::message_id(), &Rpc_request_handling<Descriptor>::handle);
    const std::uint64_t id = instance_id();
    detail::instance_to_object<Descriptor>().set_value(id, static_cast<C*>(this));
    return [id] {
        auto objects = detail::instance_to_object<Descriptor>().scoped();
        objects->erase(id);
    };
}

} // namespace corvix
