#include "hosted_worker/hosted_worker_host_calls.h"

#include "hosted_worker/hosted_worker_host_rpc.h"
#include "hosted_worker/hosted_worker_rpc_texts.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_call.h>

#include <algorithm>

namespace qvx::hosted_worker_host_calls {
namespace {

namespace rpc = hosted_worker_host_rpc;
using Status = QVX_hosted_worker_rpc_status;

constexpr std::string_view load_token = "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";
constexpr const char* unresolved_host = "ERROR: Hosted worker host instance is not resolved";

// The calls still waiting on a host whose process ended, cancelled as the transport cancels them once it has
// withdrawn the process; a call sent after that withdrawal would otherwise wait its whole time.
void cancel_calls_to(std::uint64_t host_instance)
{
    if (corvix::Managed_process* const process = corvix::s_mproc)
        process->unblock_rpc(corvix::process_id_of(host_instance));
}

// A lifecycle call: with a start deadline it waits until the earlier of that and now plus its own time, both
// taken before sending, and a reply at or after that is late; without one it waits its own time from just
// after sending.
template <typename Call, typename Interpreter>
QVX_hosted_worker_rpc_result lifecycle_call(const char* operation, std::chrono::nanoseconds timeout,
                                            std::optional<Time_point> deadline, Call&& call,
                                            Interpreter&& interpreter)
{
    if (!deadline)
        return hosted_worker_rpc::run_call(operation, call, hosted_worker_rpc::wait_for(timeout), interpreter);
    const Time_point effective = std::min(*deadline, hosted_worker_rpc::deadline_after(timeout));
    QVX_hosted_worker_rpc_result result =
        hosted_worker_rpc::run_call(operation, call, hosted_worker_rpc::wait_until(effective), interpreter);
    if (std::chrono::steady_clock::now() >= effective)
        return hosted_worker_rpc::timed_out(operation);
    return result;
}

// A call that takes a finite slot of the gate and uses it at once, waiting `timeout` from dispatch.
template <typename Call, typename Interpreter>
QVX_hosted_worker_rpc_result gated_finite_call(QVX_Hosted_worker_rpc_gate& gate, const char* operation,
                                               std::chrono::nanoseconds timeout, Call&& call,
                                               Interpreter&& interpreter)
{
    using Policy = QVX_hosted_worker_rpc_wait_policy;
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> reservation = gate.try_acquire(operation, Policy::finite);
    if (!reservation || !reservation->try_consume(&gate, Policy::finite))
        return hosted_worker_rpc::backpressured(operation);
    QVX_hosted_worker_rpc_result result =
        hosted_worker_rpc::run_call(operation, call, hosted_worker_rpc::wait_for(timeout), interpreter);
    reservation->release_capacity();
    // With no time at all the reply is not waited for, even when it happens to be in already.
    if (timeout <= std::chrono::nanoseconds::zero())
        return hosted_worker_rpc::timed_out(operation);
    return result;
}

}

QVX_hosted_worker_rpc_result judge_load_reply(const std::string& reply, const char*)
{
    if (reply == load_token)
        return {};
    if (reply.size() >= 6 && reply.compare(0, 6, "ERROR:") == 0)
        return hosted_worker_rpc::failure(Status::rejected, reply);
    return hosted_worker_rpc::failure(Status::rejected,
                                      "ERROR: Hosted worker host does not support addressed remote UI input v2");
}

std::string request_hosted_worker_load(std::uint64_t host_instance, const std::string& worker_path,
                                       std::uint64_t session_id, std::uint64_t generation, bool enable_recovery,
                                       std::optional<Time_point> deadline, bool* timed_out, Status* status)
{
    if (timed_out != nullptr)
        *timed_out = false;
    if (status != nullptr)
        *status = Status::threw;
    if (host_instance == 0)
        return unresolved_host;
    const QVX_hosted_worker_rpc_result result = lifecycle_call(
        load_operation, lifecycle_timeout, deadline,
        [&] {
            return corvix::Transceiver::rpc_async_impl<rpc::load_worker>(host_instance, worker_path, session_id,
                                                                         generation, enable_recovery);
        },
        judge_load_reply);
    if (status != nullptr)
        *status = result.status;
    return hosted_worker_lifecycle_empty_rpc_error(result, "ERROR: Timed out while loading Hosted worker session",
                                                   timed_out);
}

std::string request_hosted_worker_start(std::uint64_t host_instance, const std::string& start_payload,
                                        const qvx_ui_initial_state_t& initial_state,
                                        std::optional<Time_point> deadline, Status* status)
{
    if (status != nullptr)
        *status = Status::threw;
    if (host_instance == 0)
        return unresolved_host;
    const QVX_hosted_worker_rpc_result result = lifecycle_call(
        start_operation, lifecycle_timeout, deadline,
        [&] {
            return corvix::Transceiver::rpc_async_impl<rpc::start>(host_instance, start_payload, initial_state.flags,
                                                                   initial_state.width, initial_state.height,
                                                                   initial_state.scale);
        },
        qvx_hosted_worker_rpc_empty_string_success);
    if (status != nullptr)
        *status = result.status;
    return hosted_worker_lifecycle_empty_rpc_error(result, "ERROR: Timed out while starting Hosted worker session",
                                                   nullptr);
}

std::string request_hosted_worker_unload(std::uint64_t host_instance,
                                         const corvix::Managed_child_custody& host, Status* status)
{
    if (status != nullptr)
        *status = Status::ok;
    if (host_instance == 0)
        return {};
    corvix::Managed_child_exit_observation host_end;
    const QVX_hosted_worker_rpc_result result = lifecycle_call(
        unload_operation, unload_timeout, std::nullopt,
        [&] {
            auto call = corvix::Transceiver::rpc_async_impl<rpc::unload>(host_instance);
            // Only once the call is out: an end already noticed is then delivered at once, and cancels it.
            host_end = host.observe_latest_created_exit(
                [host_instance](const corvix::Managed_child_exit&) { cancel_calls_to(host_instance); });
            return call;
        },
        qvx_hosted_worker_rpc_empty_string_success);
    host_end = {};
    if (status != nullptr)
        *status = result.status;
    const std::string error =
        hosted_worker_lifecycle_empty_rpc_error(result, "ERROR: Timed out while unloading Hosted worker host", nullptr);
    if (!error.empty())
        return error;
    // The host takes its exit only from the caller of its last successful unload: this thread's process.
    try {
        QVX_Hosted_worker_host::rpc_finish_unload(host_instance);
    } catch (const std::exception& exception) {
        return std::string("ERROR: Failed to authorize Hosted worker host exit: ") + exception.what();
    } catch (...) {
        return "ERROR: Failed to authorize Hosted worker host exit";
    }
    return {};
}

QVX_hosted_worker_rpc_result request_hosted_worker_runtime_control_set(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, std::uint64_t host_instance,
    const Runtime_control_rpc_request& request)
{
    return gated_finite_call(*gate, runtime_control_operation, runtime_control_timeout, [&] {
        return corvix::Transceiver::rpc_async_impl<rpc::set_runtime_control>(
            host_instance, request.name, request.type, request.reserved, request.boolean, request.integer,
            request.real, request.text, request.enum_index, request.enum_value);
    }, qvx_hosted_worker_rpc_empty_string_success);
}

std::string runtime_control_error_text(const QVX_hosted_worker_rpc_result& result)
{
    return hosted_worker_rpc_error_text(result, {"ERROR: Timed out while setting Hosted worker runtime control",
                                                 "ERROR: Hosted worker RPC dispatcher is backpressured", "ERROR: "});
}

QVX_hosted_worker_rpc_result request_hosted_worker_message_submission(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, std::uint64_t host_instance, std::uint64_t session_id,
    std::uint64_t generation, const std::string& message, const std::string& correlation,
    std::chrono::nanoseconds timeout)
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const auto due_unix_ms = static_cast<std::uint64_t>(hosted_worker_request_deadline_unix_ms(timeout, now));
    return gated_finite_call(*gate, message_operation, timeout, [&] {
        return corvix::Transceiver::rpc_async_impl<rpc::submit_message>(host_instance, session_id, generation,
                                                                        message, correlation, due_unix_ms);
    }, qvx_hosted_worker_rpc_payload_string_success);
}

}

namespace qvx {

Provider_request_rpc_result request_hosted_worker_provider_request(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, unsigned long long host_rpc_target,
    const Provider_request_rpc_request& request, std::chrono::nanoseconds timeout,
    std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> reserved_slot,
    std::optional<std::chrono::steady_clock::time_point> absolute_deadline,
    QVX_hosted_worker_rpc_wait_policy wait_policy)
{
    using hosted_worker_host_calls::provider_request_operation;
    if (host_rpc_target == 0)
        return {{},
                QStringLiteral("Hosted worker provider request host instance is not resolved"),
                QVX_control_error_code::provider_unavailable,
                QVX_hosted_worker_rpc_status::rejected};
    if (!reserved_slot)
        reserved_slot = gate->try_acquire(provider_request_operation, wait_policy);
    QVX_hosted_worker_rpc_result result;
    if (!reserved_slot) {
        result = hosted_worker_rpc::backpressured(provider_request_operation);
    } else {
        const QVX_hosted_worker_rpc_options options{provider_request_operation, timeout, absolute_deadline,
                                                    wait_policy};
        result = gate->complete_reserved(options, std::move(reserved_slot), [&] {
            return corvix::Transceiver::rpc_async_impl<hosted_worker_host_rpc::deliver_provider_request>(
                host_rpc_target, request.bridge_token, request.call_context, request.provider_namespace,
                request.class_id, request.instance_id, request.lease_generation, request.kind,
                request.callable_name, request.arguments);
        }, qvx_hosted_worker_rpc_payload_string_success);
    }
    if (result.status == QVX_hosted_worker_rpc_status::ok)
        return {std::move(result.payload), {}, QVX_control_error_code::provider_unavailable, result.status};
    const std::string error = hosted_worker_rpc_error_text(
        result, {"Timed out while forwarding Hosted worker provider request",
                 "Hosted worker RPC dispatcher is backpressured", ""});
    return {{},
            QString::fromStdString(error),
            result.status == QVX_hosted_worker_rpc_status::backpressured ? QVX_control_error_code::backpressure
                                                                         : QVX_control_error_code::provider_unavailable,
            result.status};
}

}
