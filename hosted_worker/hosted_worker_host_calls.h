#pragma once

// The session's calls to its worker host: what each sends, how long it waits, whether it passes the gate, how
// its reply is judged and which text a failure gives. A host instance of 0 is a host not yet resolved.

#include "control/control_result.h"
#include "hosted_worker/hosted_worker_rpc_gate.h"
#include "hosted_worker/qvx_hosted_worker_host.h"

#include <QString>

#include <corvix/detail/process/child_custody.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvx {

// The arguments of one runtime-control call; fields the type does not use are zero or empty.
struct Runtime_control_rpc_request {
    std::string name;
    // 1 boolean, 2 integer, 3 real, 4 text, 5 enumeration.
    std::uint32_t type = 0;
    // The value record's second field, passed through.
    std::uint32_t reserved = 0;
    std::uint8_t boolean = 0;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
    std::int32_t enum_index = 0;
    std::string enum_value;
};

// The arguments of one provider request, in the order the host takes them.
struct Provider_request_rpc_request {
    std::string bridge_token;
    // Compact JSON of the caller's context.
    std::string call_context;
    std::string provider_namespace;
    std::string class_id;
    // Empty for a class target.
    std::string instance_id;
    std::uint32_t lease_generation = 0;
    // 1 action call, 2 state read, 3 instance enumeration.
    std::uint32_t kind = 0;
    // Empty for an enumeration.
    std::string callable_name;
    // Compact JSON of the call's arguments.
    std::string arguments;
};

struct Provider_request_rpc_result {
    // The host's answer as it came, meaningful when the error is empty.
    std::string reply;
    QString error;
    // backpressure when no gate slot was free, provider_unavailable for every other failure.
    QVX_control_error_code error_code = QVX_control_error_code::provider_unavailable;
    QVX_hosted_worker_rpc_status status = QVX_hosted_worker_rpc_status::ok;
};

// The one call that delivers a provider request: through the reserved slot when one is given, else through a
// slot taken now under the policy. With no absolute deadline a finite wait lasts `timeout` from dispatch.
Provider_request_rpc_result request_hosted_worker_provider_request(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, unsigned long long host_rpc_target,
    const Provider_request_rpc_request& request, std::chrono::nanoseconds timeout,
    std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> reserved_slot,
    std::optional<std::chrono::steady_clock::time_point> absolute_deadline,
    QVX_hosted_worker_rpc_wait_policy wait_policy);

namespace hosted_worker_host_calls {

using Time_point = std::chrono::steady_clock::time_point;

inline constexpr const char* load_operation = "Hosted worker load RPC";
inline constexpr const char* start_operation = "Hosted worker start RPC";
inline constexpr const char* unload_operation = "Hosted worker host unload RPC";
inline constexpr const char* runtime_control_operation = "Hosted worker runtime-control RPC";
inline constexpr const char* provider_request_operation = "Hosted worker provider request RPC";
inline constexpr const char* message_operation = "Hosted worker whole-message RPC";
inline constexpr std::chrono::seconds lifecycle_timeout{30};
inline constexpr std::chrono::seconds unload_timeout{5};
inline constexpr std::chrono::seconds runtime_control_timeout{5};

// The load token rule: the exact token succeeds, a host's "ERROR:" reply stands, anything else is a host
// without addressed remote UI input.
QVX_hosted_worker_rpc_result judge_load_reply(const std::string& reply, const char* operation);
// Empty on success, else the error text. The flag says whether the outcome was a timeout.
std::string request_hosted_worker_load(std::uint64_t host_instance, const std::string& worker_path,
                                       std::uint64_t session_id, std::uint64_t generation, bool enable_recovery,
                                       std::optional<Time_point> deadline, bool* timed_out,
                                       QVX_hosted_worker_rpc_status* status);
// Empty on success, else the error text.
std::string request_hosted_worker_start(std::uint64_t host_instance, const std::string& start_payload,
                                        const qvx_ui_initial_state_t& initial_state,
                                        std::optional<Time_point> deadline, QVX_hosted_worker_rpc_status* status);
// Unloads the worker and, only when that succeeded, lets the host exit; empty on success, else the unload
// failure, whose kind goes to `status`. Nothing is sent to host instance 0. The end of the host's process,
// when its custody is given, also ends the wait: the call is then cancelled.
std::string request_hosted_worker_unload(std::uint64_t host_instance,
                                         const corvix::Managed_child_custody& host = {},
                                         QVX_hosted_worker_rpc_status* status = nullptr);
// The call through the gate, as its outcome; the caller has checked the value and that a host and a gate
// are there.
QVX_hosted_worker_rpc_result request_hosted_worker_runtime_control_set(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, std::uint64_t host_instance,
    const Runtime_control_rpc_request& request);
// The outcome of a runtime-control call in its caller's words.
std::string runtime_control_error_text(const QVX_hosted_worker_rpc_result& result);
// Hands one whole message to the worker through the gate, due `timeout` from now; the payload of a call that
// went through is the host's JSON result, taken as it is.
QVX_hosted_worker_rpc_result request_hosted_worker_message_submission(
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate>& gate, std::uint64_t host_instance, std::uint64_t session_id,
    std::uint64_t generation, const std::string& message, const std::string& correlation,
    std::chrono::nanoseconds timeout);

}

}
