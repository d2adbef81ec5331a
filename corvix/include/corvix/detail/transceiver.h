#pragma once

// A named message endpoint inside a process: its instance id, its type id,
// its published name, the handlers it activated and the guard that keeps it
// alive while its exported methods run.

#include <corvix/detail/enclosure.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/message.h>
#include <corvix/detail/message_frame.h>
#include <corvix/detail/return_handler.h>
#include <corvix/detail/type_id.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvix {

template <typename T> class Rpc_handle;

class Transceiver {
public:
    // The failure text of a call; the call layer sets the header fields.
    struct Exception_body {
        variable_buffer text;
        std::array<const variable_buffer*, 1> variable_buffers() const { return {&text}; }
    };
    using sm_body_type_exception = Message<Exception_body, 17, Transceiver>;

    virtual ~Transceiver();
    Transceiver(const Transceiver&) = delete;
    Transceiver& operator=(const Transceiver&) = delete;

    // Publishes the name through the coordinator; false when it refused.
    bool assign_name(const std::string& name);
    // Withdraws the transceiver: waits for its exported methods, removes its
    // handlers, unpublishes its name and leaves the instance map. Runs again harmlessly.
    void destroy();
    // Blocks until no exported method runs against this object.
    void ensure_rpc_shutdown();
    void deactivate_all();

    // Registers a handler of messages of a type from a sender key; the
    // returned deactivator removes it and waits until it no longer runs.
    std::function<void()> activate_impl(std::uint64_t type_id, std::function<void(const Message_prefix&)> handler,
                                        std::uint64_t sender_key);

    // The descriptor of an exported member function and the body of its
    // request; defined in corvix/detail/rpc_descriptor.h.
    template <typename F, F Member, std::uint64_t Id, bool Direct_local_calls, bool Fire_and_forget> struct RPCTC_d;
    template <typename Descriptor, typename... Args> class unique_message_body;

    // Calls; defined in corvix/detail/rpc_call.h.
    template <typename Descriptor, typename... Args> static auto rpc_impl(std::uint64_t target, Args&&... args);
    // The blocking call of one exported method with arguments of any types convertible to its parameters.
    template <typename Descriptor> struct rpc_dispatcher;
    template <typename Descriptor, typename... Args>
    static Rpc_handle<result_storage_t<typename Descriptor::r_type>> rpc_async_impl(std::uint64_t target,
                                                                                    Args&&... args);

    // Exporting a member function of the most derived object; defined in
    // corvix/detail/rpc_target.h. The returned function withdraws the object.
    template <typename Descriptor> std::function<void()> export_rpc_impl();

    // Return handlers of this transceiver's outstanding calls, by function-instance id.
    std::uint64_t activate_return_handler(const Return_handler& handler);
    void deactivate_return_handler(std::uint64_t function_instance_id, const void* call);
    // Moves the call's handler; onto an id in use it joins the calls already waiting there.
    void replace_return_handler_id(std::uint64_t old_id, std::uint64_t new_id, const void* call);
    std::vector<Return_handler> return_handlers_for(std::uint64_t function_instance_id);
    std::size_t return_handler_count();

    instance_id_type instance_id() const { return m_instance_id; }
    std::uint64_t type_id() const { return m_type_id; }
    bool published() const { return m_published; }
    const std::string& name() const { return m_name; }
#if defined(CORVIX_TEST_HOOKS)
    // Holds the mutex that shutdown and the last release of a closing guard take.
    std::unique_lock<std::mutex> hold_rpc_execution_mutex() { return std::unique_lock(m_rpc_execution_mutex); }
#endif

protected:
    // Constructs nothing yet: the constructor of the most derived object calls construct().
    Transceiver();
    void construct(const std::string& name, instance_id_type explicit_id);
    // A publication made on the transceiver's behalf, which destroy() withdraws.
    void mark_published() { m_published = true; }

    std::function<void()> initialize_type_id;
    std::uint64_t m_type_id = 0;

private:
    friend class Rpc_execution_guard;

    std::list<std::function<void()>> m_deactivators;
    std::mutex m_return_handler_mutex;
    std::unordered_map<std::uint64_t, std::vector<Return_handler>> m_return_handlers;
    // The running count of exported methods with the closing bit on top: a call is admitted without a
    // lock, since it is admitted under its descriptor's table spinlock, where nothing may block.
    static constexpr std::uint64_t rpc_admission_closed = std::uint64_t{1} << 63;
    std::atomic<std::uint64_t> m_rpc_admission{0};
    std::mutex m_rpc_execution_mutex;
    std::condition_variable m_rpc_execution_condition;
    bool m_rpc_shutdown_started = false;
    bool m_rpc_shutdown_complete = false;
    instance_id_type m_instance_id = 0;
    bool m_published = false;
    std::string m_name;
    bool m_constructed = false;

    void withdraw_name();
};

// A transceiver whose type id is that of its derived class.
template <typename Derived> class Derived_transceiver : public Transceiver {
protected:
    Derived_transceiver()
    {
        initialize_type_id = [this] { m_type_id = get_type_id<Derived>(); };
    }

    // The transceiver base, through which the process's own ids are read when it sends.
    Transceiver* transceiver_base() { return this; }
};

// Undoes a registration when its owner goes away.
class Instantiator {
public:
    Instantiator() = default;
    explicit Instantiator(std::function<void()> undo) : m_undo(std::move(undo)) {}
    ~Instantiator()
    {
        if (m_undo)
            m_undo();
    }
    Instantiator(const Instantiator&) = delete;
    Instantiator& operator=(const Instantiator&) = delete;

private:
    std::function<void()> m_undo;
};

// Counts a running exported method against its target; shutdown waits for the count to reach 0.
class Rpc_execution_guard {
public:
    // Empty (false) when the target no longer accepts calls.
    explicit Rpc_execution_guard(Transceiver& target) { enter(target); }
    // Empty until it enters a target.
    Rpc_execution_guard() = default;
    ~Rpc_execution_guard();
    // Counts a call on the target when it accepts one; at most once per guard.
    void enter(Transceiver& target);
    // Counts a call when the target accepts one; takes no lock and allocates nothing.
    static bool admit(Transceiver& target);
    // Takes over a call counted by admit().
    void adopt(Transceiver& target);
    Rpc_execution_guard(const Rpc_execution_guard&) = delete;
    Rpc_execution_guard& operator=(const Rpc_execution_guard&) = delete;

    explicit operator bool() const { return m_target != nullptr; }

private:
    Transceiver* m_target = nullptr;
};

} // namespace corvix
