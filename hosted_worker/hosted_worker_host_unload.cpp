// Unloading the worker for its transported caller, and ending the host program's event loop after that
// caller's finish_unload.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/host_thread_call.h"
#include "hosted_worker/hosted_worker_host_rpc.h"
#include "logging/qt_dispatch.h"

#include <corvix/detail/messaging/reader_thread.h>

#include <QCoreApplication>

namespace qvx {

namespace {

constexpr std::uint64_t low_bits = (std::uint64_t{1} << 56) - 1;

bool process_id(std::uint64_t id)
{
    const std::uint64_t index = id >> 56;
    return index >= 1 && index <= 127 && (id & low_bits) == 1;
}

bool issued_by(std::uint64_t function_instance_id, std::uint64_t sender)
{
    const std::uint64_t serial = function_instance_id & low_bits & ~std::uint64_t{1};
    return (function_instance_id >> 56) == (sender >> 56) && serial >= 2 &&
           serial <= (std::uint64_t{1} << 55) - 1;
}

}

std::uint64_t QVX_Hosted_worker_host::transported_caller(std::uint64_t export_id, bool expects_reply) const
{
    const corvix::Message_prefix* message = corvix::s_tl_current_message;
    if (message == nullptr || message->receiver_instance_id != instance_id() ||
        message->message_type_id != export_id || !process_id(message->sender_instance_id))
        return 0;
    const bool caller_matches = expects_reply
                                    ? issued_by(message->function_instance_id, message->sender_instance_id)
                                    : message->function_instance_id == 0;
    return caller_matches ? message->sender_instance_id : 0;
}

std::string QVX_Hosted_worker_host::unload()
{
    const std::uint64_t caller = transported_caller(hosted_worker_host_rpc::unload_id, true);
    if (caller == 0)
        return "ERROR: Hosted worker unload requires its transported caller";
    {
        const std::lock_guard lock(m_exit_mutex);
        if (m_unload_owner != 0 && m_unload_owner != caller)
            return "ERROR: Hosted worker unload belongs to another caller";
    }
    if (QCoreApplication::instance() == nullptr)
        return "ERROR: Hosted worker host application is not initialized";
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [this, caller]() -> std::string {
            m_call_gate.close();
            std::string reply = unload_in_process();
            if (!reply.empty())
                return reply;
            const std::lock_guard lock(m_exit_mutex);
            if (m_unload_owner != 0 && m_unload_owner != caller)
                return "ERROR: Hosted worker unload belongs to another caller";
            m_unload_owner = caller;
            return {};
        },
        "hosted worker host shutdown", Closed_admission_result::succeed_empty);
}

void QVX_Hosted_worker_host::finish_unload()
{
    const std::uint64_t caller = transported_caller(hosted_worker_host_rpc::finish_unload_id, false);
    {
        const std::lock_guard lock(m_exit_mutex);
        if (caller == 0 || caller != m_unload_owner)
            return;
        m_finish_unload_received = true;
    }
    request_exit_after_unload();
}

void QVX_Hosted_worker_host::request_exit_after_unload()
{
    {
        const std::lock_guard lock(m_exit_mutex);
        if (!m_gate_drained || !m_finish_unload_received || m_exit_requested)
            return;
        m_exit_requested = true;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->thread() != nullptr)
        qt::post(application, qt::detail::qt_warning_reporter, [] { QCoreApplication::quit(); });
}

std::string QVX_Hosted_worker_host::unload_in_process()
{
    const Hosted_worker_state state = m_worker_state.load();
    if (state == Hosted_worker_state::running) {
        std::string stopped = stop_in_process();
        if (!stopped.empty())
            return stopped;
    }
    if (m_worker_state.load() == Hosted_worker_state::unloaded)
        return {};
    if (m_adapter_instance != 0)
        return unload_family_adapter_worker();
    destroy_remote_ui_surface(false);
    m_ui_dispatch_enabled = false;
    destroy_plugin_instance();
    unload_dll(Hosted_worker_library_unload_policy::keep_library_loaded);
    publish_identity([](Host_worker_identity& identity) {
        identity.ui_bridge_name.clear();
        identity.ui_bridge_instance_id = 0;
    });
    m_package_directory.clear();
    m_assets_directory.clear();
    m_worker_state = Hosted_worker_state::unloaded;
    return {};
}

}
