#include "hosted_worker/worker_family_adapter.h"

#include "hosted_worker/qvx_dynamic_library.h"

namespace qvx {

bool Worker_family_adapter_entries::has_required_entries() const
{
    return abi_revision != nullptr && create != nullptr && destroy != nullptr && load != nullptr &&
           start != nullptr && stop != nullptr && unload != nullptr && set_runtime_control != nullptr;
}

Worker_family_adapter_entries resolve_worker_family_adapter_entries(void* library)
{
    Worker_family_adapter_entries entries;
    if (library == nullptr)
        return entries;
    resolve_library_entry(library, "qvx_worker_family_adapter_abi_revision", &entries.abi_revision);
    resolve_library_entry(library, "qvx_worker_family_adapter_create", &entries.create);
    resolve_library_entry(library, "qvx_worker_family_adapter_destroy", &entries.destroy);
    resolve_library_entry(library, "qvx_worker_family_adapter_load", &entries.load);
    resolve_library_entry(library, "qvx_worker_family_adapter_start", &entries.start);
    resolve_library_entry(library, "qvx_worker_family_adapter_stop", &entries.stop);
    resolve_library_entry(library, "qvx_worker_family_adapter_unload", &entries.unload);
    resolve_library_entry(library, "qvx_worker_family_adapter_set_runtime_control",
                          &entries.set_runtime_control);
    resolve_library_entry(library, "qvx_worker_family_adapter_set_ui_callbacks", &entries.set_ui_callbacks);
    resolve_library_entry(library, "qvx_worker_family_adapter_set_event_callbacks",
                          &entries.set_event_callbacks);
    resolve_library_entry(library, "qvx_worker_family_adapter_dispatch_remote_ui_input_v2",
                          &entries.dispatch_remote_ui_input_v2);
    resolve_library_entry(library, "qvx_worker_family_adapter_dispatch_remote_ui_state",
                          &entries.dispatch_remote_ui_state);
    return entries;
}

std::string adapter_error_response(int result, const char* operation, const std::string& detail)
{
    if (detail.empty())
        return std::string("ERROR: worker family adapter ") +
               (operation != nullptr ? operation : "operation") + " failed with result " +
               std::to_string(result);
    if (detail.rfind("ERROR:", 0) == 0)
        return detail;
    return "ERROR: " + detail;
}

}
