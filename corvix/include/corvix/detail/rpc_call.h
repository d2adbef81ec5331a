#pragma once

// The calling side of a remote call: a shared call state that the handle and
// the return handler both see, the process-wide registry through which the
// calls waiting on a departed peer are cancelled, and the request written
// into the process's request ring.

#include <corvix/detail/enclosure.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/transceiver.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace corvix {

// The part of a call state that cancellation works on.
struct Outstanding_rpc_control {
    std::mutex mutex;
    std::condition_variable condition; // signalled on every change of pending
    std::uint64_t target_instance_id = 0;
    bool pending = true;
    bool cancelled = false;
    bool abandoned = false;
    bool cleaned_up = false;
    // 0 until the return handler is registered; a deferral changes it.
    std::uint64_t function_instance_id = 0;
};

template <typename T> struct Rpc_state : Outstanding_rpc_control {
    T value{};
    std::uint64_t remote_exception_type_id = rpc_reply_type_id; // all ones: no exception received
    std::string remote_exception_text;
};

std::set<Outstanding_rpc_control*>& s_outstanding_rpcs();
std::mutex& s_outstanding_rpcs_mutex();

// Removes a finished call from the registry and its return handler from the table, once.
void cleanup_rpc_state_if_needed(Outstanding_rpc_control* state);

namespace detail {

enum class Rpc_wait_status { completed = 0, timed_out = 1 };

// A target in the calling process: its process index is 1 or the process's own.
inline bool same_process_target(std::uint64_t target)
{
    return target != 0 &&
           (process_index_of(target) == 1 || process_index_of(target) == process_index_of(s_mproc_id));
}

// True on the request reader of the coordinator's rings, which delivers this process's own requests.
bool on_own_request_reader();

[[noreturn]] void throw_without_runtime();
[[noreturn]] void throw_missing_local_target(bool shut_down);

// The state's bookkeeping while its mutex is held: a reply, failure or deferral arrived.
template <typename T> Return_handler make_return_handler(const std::shared_ptr<Rpc_state<T>>& state)
{
    Return_handler handler;
    handler.on_return = [state](const Message_prefix& frame) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->pending)
            return;
        state->value = reply_value<T>(frame);
        state->pending = false;
        state->condition.notify_all();
    };
    handler.on_exception = [state](const Message_prefix& frame) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->pending)
            return;
        const auto& failure = message_cast<Transceiver::sm_body_type_exception>(frame);
        state->remote_exception_text = std::string(payload(frame, failure.body.text));
        state->remote_exception_type_id = frame.message_type_id;
        state->pending = false;
        state->condition.notify_all();
    };
    handler.on_deferral = [state](const Message_prefix& frame) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->pending)
            return;
        const std::uint64_t common_id = message_cast<Deferral_message>(frame).body.function_instance_id;
        s_mproc->replace_return_handler_id(state->function_instance_id, common_id, state.get());
        state->function_instance_id = common_id;
    };
    handler.instance_id = state->target_instance_id;
    handler.call = static_cast<const Outstanding_rpc_control*>(state.get());
    return handler;
}

} // namespace detail

template <typename T> class Rpc_handle {
public:
    Rpc_handle() = default;
    explicit Rpc_handle(std::shared_ptr<Rpc_state<T>> state) : m_state(std::move(state)) {}
    Rpc_handle(Rpc_handle&&) noexcept = default;
    Rpc_handle& operator=(Rpc_handle&& other) noexcept
    {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Rpc_handle() { release(); }

    void wait()
    {
        if (!m_state)
            return;
        {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            m_state->condition.wait(lock, [this] { return !m_state->pending; });
        }
        cleanup_rpc_state_if_needed(m_state.get());
    }

    template <typename Clock, typename Duration>
    detail::Rpc_wait_status wait_until(const std::chrono::time_point<Clock, Duration>& deadline)
    {
        if (!m_state)
            return detail::Rpc_wait_status::completed;
        {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            if (!m_state->condition.wait_until(lock, deadline, [this] { return !m_state->pending; }))
                return detail::Rpc_wait_status::timed_out;
        }
        cleanup_rpc_state_if_needed(m_state.get());
        return detail::Rpc_wait_status::completed;
    }

    T get()
    {
        if (!m_state)
            throw std::runtime_error("RPC handle has no state.");
        wait();
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (m_state->pending)
            throw std::runtime_error("RPC is still pending.");
        if (m_state->abandoned) {
            lock.unlock();
            cleanup_rpc_state_if_needed(m_state.get());
            throw std::runtime_error("RPC was abandoned.");
        }
        if (m_state->cancelled) {
            lock.unlock();
            cleanup_rpc_state_if_needed(m_state.get());
            throw rpc_cancelled("rpc cancelled");
        }
        const std::uint64_t exception_id = m_state->remote_exception_type_id;
        lock.unlock();
        cleanup_rpc_state_if_needed(m_state.get());
        if (exception_id == rpc_reply_type_id)
            return m_state->value;
        string_to_exception(exception_id, m_state->remote_exception_text);
    }

    template <typename Clock, typename Duration>
    T get_until(const std::chrono::time_point<Clock, Duration>& deadline)
    {
        if (!m_state)
            throw std::runtime_error("RPC handle has no state.");
        if (wait_until(deadline) == detail::Rpc_wait_status::timed_out) {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            if (m_state->pending) {
                m_state->pending = false;
                m_state->abandoned = true;
                m_state->condition.notify_all();
                lock.unlock();
                cleanup_rpc_state_if_needed(m_state.get());
                throw rpc_timeout("rpc timed out");
            }
            lock.unlock();
            cleanup_rpc_state_if_needed(m_state.get());
        }
        return get();
    }

    // True when the call was still pending: its reply, if any comes, is dropped.
    bool abandon()
    {
        if (!m_state)
            return false;
        bool was_pending = false;
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            was_pending = m_state->pending;
            if (was_pending) {
                m_state->pending = false;
                m_state->abandoned = true;
                m_state->condition.notify_all();
            }
        }
        cleanup_rpc_state_if_needed(m_state.get());
        return was_pending;
    }

private:
    void release() noexcept
    {
        if (!m_state)
            return;
        try {
            abandon();
        } catch (...) {
        }
        m_state.reset();
    }

    std::shared_ptr<Rpc_state<T>> m_state;
};

// Writes and publishes one request of type M in the process's request ring.
template <typename M, typename... Args>
void write_outbound_request(std::uint64_t sender, std::uint64_t receiver, std::uint64_t function_instance_id,
                            Args&&... args)
{
    // A name-resolved id may be asked of the coordinator through this very ring: never in the middle of a
    // frame, where the reader would take the nested request for the outer one.
    static_cast<void>(M::id());
    Ring_W<char>& ring = *s_mproc->request_ring;
    M* request = ring.template write<M>(vb_size<M>(args...), std::forward<Args>(args)...);
    request->prefix.function_instance_id = function_instance_id;
    request->prefix.sender_instance_id = sender;
    request->prefix.receiver_instance_id = receiver;
    ring.done_writing();
}

template <typename Descriptor, typename... Args>
Rpc_handle<result_storage_t<typename Descriptor::r_type>> Transceiver::rpc_async_impl(std::uint64_t target,
                                                                                      Args&&... args)
{
    using T = result_storage_t<typename Descriptor::r_type>;
    if (!s_mproc)
        detail::throw_without_runtime();
    if (target == 0)
        throw std::runtime_error("Attempted to make an RPC call using an invalid instance ID.");
    if (Descriptor::direct_local_calls && detail::same_process_target(target))
        throw std::runtime_error("rpc_async is not supported for same-process non-strict RPC targets. Use a "
                                 "CORVIX_RPC_STRICT export "
                                 "for transported same-process async RPC, or call rpc_<method>() for the "
                                 "blocking non-strict path.");
    // Resolved before anything is registered, so that a failed resolution leaves nothing behind.
    static_cast<void>(Descriptor::message_id());
    auto state = std::make_shared<Rpc_state<T>>();
    state->target_instance_id = target;
    const Return_handler handler = detail::make_return_handler(state);
    {
        const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
        if (!s_coord && s_mproc->transport_stopped.load())
            throw rpc_cancelled("RPC transport has stopped.");
        s_outstanding_rpcs().insert(state.get());
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    try {
        state->function_instance_id = s_mproc->activate_return_handler(handler);
        write_outbound_request<typename Descriptor::request_message>(
            s_mproc_id, target, state->function_instance_id, std::forward<Args>(args)...);
    } catch (...) {
        if (state->function_instance_id != 0)
            s_mproc->deactivate_return_handler(state->function_instance_id, state.get());
        lock.unlock();
        const std::lock_guard<std::mutex> registry(s_outstanding_rpcs_mutex());
        s_outstanding_rpcs().erase(state.get());
        throw;
    }
    lock.unlock();
    return Rpc_handle<T>(std::move(state));
}

template <typename Descriptor, typename... Args>
auto Transceiver::rpc_impl(std::uint64_t target, Args&&... args)
{
    using R = typename Descriptor::r_type;
    if (!s_mproc)
        detail::throw_without_runtime();
    if (Descriptor::direct_local_calls && detail::same_process_target(target)) {
        const auto handle = acquire_rpc_target<Descriptor>(target);
        if (!handle.object || !handle.guard)
            detail::throw_missing_local_target(handle.object != nullptr);
        return (handle.object->*Descriptor::member)(std::forward<Args>(args)...);
    }
    if constexpr (Descriptor::fire_and_forget) {
        write_outbound_request<typename Descriptor::request_message>(s_mproc_id, target, 0,
                                                                     std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    } else {
        if (!Descriptor::direct_local_calls && detail::same_process_target(target) &&
            detail::on_own_request_reader())
            throw std::logic_error("A same-process transported RPC cannot block its own request reader.");
        auto handle = rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...);
        if constexpr (std::is_void_v<R>)
            handle.get();
        else
            return static_cast<R>(handle.get());
    }
}

template <typename Descriptor> struct Transceiver::rpc_dispatcher {
    // Converts each argument to its parameter's type first, so that a string literal travels as a string.
    template <typename... Given> static typename Descriptor::r_type sync(std::uint64_t target, Given&&... given)
    {
        return call(Descriptor::member, target, std::forward<Given>(given)...);
    }

private:
    template <typename R, typename C, typename... Params, typename... Given>
    static R call(R (C::*)(Params...), std::uint64_t target, Given&&... given)
    {
        static_assert(sizeof...(Params) == sizeof...(Given), "one argument per parameter of the method");
        return rpc_impl<Descriptor>(target, as_parameter<Params>(std::forward<Given>(given))...);
    }

    // An argument of the parameter's own type passes as it is; any other is converted.
    template <typename Param, typename Given> static decltype(auto) as_parameter(Given&& given)
    {
        if constexpr (std::is_same_v<std::decay_t<Given>, std::decay_t<Param>>)
            return std::forward<Given>(given);
        else
            return std::decay_t<Param>(std::forward<Given>(given));
    }
};

} // namespace corvix
