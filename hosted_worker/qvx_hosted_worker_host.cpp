#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/framebuffer_store_directory.h"
#include "hosted_worker/host_thread_call.h"
#include "hosted_worker/hosted_worker_host_rpc.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "hosted_worker/remote_ui_surface.h"
#include "logging/qvx_logger.h"

#include <corvix/detail/rpc_target.h>

#include <QCoreApplication>
#include <QThread>

namespace qvx {

std::string qvx_hosted_worker_host_name_for_process_index(unsigned int index)
{
    return "qvx_hosted_worker_host_" + std::to_string(index);
}

QVX_Hosted_worker_host::QVX_Hosted_worker_host()
    : m_identity(std::make_shared<const Host_worker_identity>()), m_call_gate(m_owner_object, [this] {
          {
              const std::lock_guard lock(m_exit_mutex);
              m_gate_drained = true;
          }
          request_exit_after_unload();
      })
{
    initialize_type_id = [this] { m_type_id = corvix::get_type_id<QVX_Hosted_worker_host>(); };
    m_withdraw_load_worker = export_rpc_impl<hosted_worker_host_rpc::load_worker>();
    m_withdraw_load_family_worker = export_rpc_impl<hosted_worker_host_rpc::load_family_worker>();
    m_withdraw_start = export_rpc_impl<hosted_worker_host_rpc::start>();
    m_withdraw_stop = export_rpc_impl<hosted_worker_host_rpc::stop>();
    m_withdraw_unload = export_rpc_impl<hosted_worker_host_rpc::unload>();
    m_withdraw_finish_unload = export_rpc_impl<hosted_worker_host_rpc::finish_unload>();
    m_withdraw_set_runtime_control = export_rpc_impl<hosted_worker_host_rpc::set_runtime_control>();
    m_withdraw_deliver_provider_request = export_rpc_impl<hosted_worker_host_rpc::deliver_provider_request>();
    m_withdraw_submit_message = export_rpc_impl<hosted_worker_host_rpc::submit_message>();
    m_withdraw_deliver_provider_event = export_rpc_impl<hosted_worker_host_rpc::deliver_provider_event>();
    m_owner_thread_id = QThread::currentThreadId();
    publish_identity(
        [](Host_worker_identity& identity) { identity.store_directory = framebuffer_store_directory(); });
}

QVX_Hosted_worker_host::~QVX_Hosted_worker_host()
{
    m_call_gate.close();
    m_call_gate.wait_until_drained();
    destroy();
    m_ui_dispatch_enabled = false;
    unload_in_process();
    for (auto* withdraw : {&m_withdraw_deliver_provider_event, &m_withdraw_submit_message,
                           &m_withdraw_deliver_provider_request, &m_withdraw_set_runtime_control,
                           &m_withdraw_finish_unload, &m_withdraw_unload, &m_withdraw_stop, &m_withdraw_start,
                           &m_withdraw_load_family_worker, &m_withdraw_load_worker}) {
        if (*withdraw)
            (*withdraw)();
    }
}

std::shared_ptr<const QVX_Hosted_worker_host::Host_worker_identity> QVX_Hosted_worker_host::identity() const
{
    const std::lock_guard lock(m_identity_mutex);
    return m_identity;
}

void QVX_Hosted_worker_host::publish_identity(const std::function<void(Host_worker_identity&)>& change)
{
    auto next = std::make_shared<Host_worker_identity>(*identity());
    change(*next);
    const std::lock_guard lock(m_identity_mutex);
    m_identity = std::move(next);
}

void QVX_Hosted_worker_host::log_host_message(int level, const std::string& text)
{
    const Log_entry::Level entry_level = level == 3   ? Log_entry::error
                                         : level == 2 ? Log_entry::warning
                                                      : Log_entry::debug_info;
    QVX_logger::instance()->log(entry_level, "[QVX_HostedWorkerHost]" + text, 0);
}

std::string QVX_Hosted_worker_host::load_worker(const std::string& library_path, std::uint64_t session_id,
                                                std::uint64_t generation, bool enable_recovery)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] { return load_worker_in_process(library_path, session_id, generation, enable_recovery); },
        "load worker", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::load_family_worker(const std::string& adapter_path,
                                                       const std::string& worker,
                                                       const std::string& load_config_json,
                                                       std::uint64_t session_id, std::uint64_t generation,
                                                       bool enable_recovery)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return load_family_worker_in_process(adapter_path, worker, load_config_json, session_id,
                                                 generation, enable_recovery);
        },
        "load family worker", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::start(const std::string& envelope, std::uint32_t flags,
                                          std::int32_t width, std::int32_t height, float scale)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return start_in_process(envelope, qvx_ui_initial_state_t{flags, width, height, scale});
        },
        "start worker", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::stop()
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id, [this] { return stop_in_process(); }, "stop worker",
        Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::set_runtime_control(const std::string& name, std::uint32_t type,
                                                        std::uint32_t reserved, std::uint8_t bool_value,
                                                        std::int64_t integer_value, double float_value,
                                                        const std::string& string_value,
                                                        std::int32_t enum_index,
                                                        const std::string& enum_value)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return set_runtime_control_in_process(name, type, reserved, bool_value, integer_value,
                                                  float_value, string_value, enum_index, enum_value);
        },
        "set runtime control", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::deliver_provider_request(
    const std::string& token, const std::string& call_context_json, const std::string& namespace_id,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    std::uint32_t request_kind, const std::string& callable_name, const std::string& arguments_json)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return deliver_provider_request_in_process(token, call_context_json, namespace_id, class_id,
                                                       instance_id, lease_generation, request_kind,
                                                       callable_name, arguments_json);
        },
        "deliver provider request", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::deliver_provider_event(
    const std::string& token, const std::string& namespace_id, const std::string& class_id,
    const std::string& instance_id, std::uint32_t lease_generation, std::uint64_t subscription_id,
    std::uint64_t sequence, const std::string& event_type, const std::string& payload_json,
    const std::string& correlation_id)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return deliver_provider_event_in_process(token, namespace_id, class_id, instance_id,
                                                     lease_generation, subscription_id, sequence, event_type,
                                                     payload_json, correlation_id);
        },
        "deliver provider event", Closed_admission_result::refuse);
}

std::string QVX_Hosted_worker_host::submit_message(std::uint64_t session_id, std::uint64_t generation,
                                                   const std::string& message,
                                                   const std::string& correlation_id,
                                                   std::uint64_t deadline_unix_ms)
{
    return run_on_host_thread(
        m_call_gate, m_owner_thread_id,
        [&] {
            return submit_message_in_process(session_id, generation, message, correlation_id,
                                             deadline_unix_ms);
        },
        "submit whole message", Closed_admission_result::refuse);
}
}
