#pragma once

#include "qvx/plugin/qvx_worker_family_adapter.h"

#include <memory>
#include <string>

namespace qvx {

// The twelve entry points of a worker family adapter library, each null when it does not export it.
struct Worker_family_adapter_entries {
    qvx_worker_family_adapter_abi_revision_fn abi_revision = nullptr;
    qvx_worker_family_adapter_create_fn create = nullptr;
    qvx_worker_family_adapter_destroy_fn destroy = nullptr;
    qvx_worker_family_adapter_load_fn load = nullptr;
    qvx_worker_family_adapter_start_fn start = nullptr;
    qvx_worker_family_adapter_text_fn stop = nullptr;
    qvx_worker_family_adapter_text_fn unload = nullptr;
    qvx_worker_family_adapter_set_runtime_control_fn set_runtime_control = nullptr;
    qvx_worker_family_adapter_set_ui_callbacks_fn set_ui_callbacks = nullptr;
    qvx_worker_family_adapter_set_event_callbacks_fn set_event_callbacks = nullptr;
    qvx_worker_family_adapter_dispatch_remote_ui_input_v2_fn dispatch_remote_ui_input_v2 = nullptr;
    qvx_worker_family_adapter_dispatch_remote_ui_state_fn dispatch_remote_ui_state = nullptr;

    bool has_required_entries() const;
};

Worker_family_adapter_entries resolve_worker_family_adapter_entries(void* library);

// The failure text of an adapter call: the adapter's own text when it starts with "ERROR:", else that text
// behind "ERROR: ", else a sentence naming the operation and the result.
std::string adapter_error_response(int result, const char* operation, const std::string& detail);

// Calls `call(capacity, buffer)` with a zero-filled text buffer of the adapter's size and answers the text it
// wrote, or the failure text for a non-zero result.
template <typename Call> std::string call_family_adapter_operation(const char* operation, Call&& call)
{
    const auto buffer = std::make_unique<char[]>(QVX_WORKER_FAMILY_ADAPTER_TEXT_CAPACITY);
    const int result = call(QVX_WORKER_FAMILY_ADAPTER_TEXT_CAPACITY, buffer.get());
    buffer[QVX_WORKER_FAMILY_ADAPTER_TEXT_CAPACITY - 1] = '\0';
    const std::string text(buffer.get());
    return result != 0 ? adapter_error_response(result, operation, text) : text;
}

inline bool is_adapter_failure(const std::string& answer)
{
    return answer.rfind("ERROR:", 0) == 0;
}

}
