#include "hosted_worker/hosted_worker_host_calls.h"

#include "hosted_worker/hosted_worker_host_rpc.h"
#include "hosted_worker/hosted_worker_rpc_texts.h"

#include <corvix/detail/rpc_call.h>

#include <algorithm>

namespace qvx::hosted_worker_host_calls {
namespace {

namespace rpc = hosted_worker_host_rpc;
using Status = QVX_hosted_worker_rpc_status;

constexpr std::string_view load_token = "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";
constexpr const char* unresolved_host = "ERROR: Hosted worker host instance is not resolved";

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

std::string request_hosted_worker_unload(std::uint64_t host_instance)
{
    if (host_instance == 0)
        return {};
    const QVX_hosted_worker_rpc_result result = lifecycle_call(
        unload_operation, unload_timeout, std::nullopt,
        [&] { return corvix::Transceiver::rpc_async_impl<rpc::unload>(host_instance); },
        qvx_hosted_worker_rpc_empty_string_success);
    const std::string error =
        hosted_worker_lifecycle_empty_rpc_error(result, "ERROR: Timed out while unloading Hosted worker host", nullptr);
    if (!error.empty())
        return error;
    // The host takes its exit only from the caller of its last successful unload: this thread's process.
    try {
        corvix::Transceiver::rpc_impl<rpc::finish_unload>(host_instance);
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
    using Policy = QVX_hosted_worker_rpc_wait_policy;
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> reservation =
        gate->try_acquire(runtime_control_operation, Policy::finite);
    if (!reservation || !reservation->try_consume(gate.get(), Policy::finite))
        return hosted_worker_rpc::backpressured(runtime_control_operation);
    QVX_hosted_worker_rpc_result result = hosted_worker_rpc::run_call(
        runtime_control_operation,
        [&] {
            return corvix::Transceiver::rpc_async_impl<rpc::set_runtime_control>(
                host_instance, request.name, request.type, request.reserved, request.boolean, request.integer,
                request.real, request.text, request.enum_index, request.enum_value);
        },
        hosted_worker_rpc::wait_for(runtime_control_timeout), qvx_hosted_worker_rpc_empty_string_success);
    reservation->release_capacity();
    return result;
}

std::string runtime_control_error_text(const QVX_hosted_worker_rpc_result& result)
{
    return hosted_worker_rpc_error_text(result, {"ERROR: Timed out while setting Hosted worker runtime control",
                                                 "ERROR: Hosted worker RPC dispatcher is backpressured", "ERROR: "});
}

}
