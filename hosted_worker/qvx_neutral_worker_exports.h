#pragma once

#include "hosted_worker/qvx_package_manifest.h"
#include "qvx/plugin/qvx_plugin.h"

#include <QString>

#include <cstdint>

namespace qvx {

// The sixteen entry points of a plug-in library, each null when the library does not export it.
struct Qvx_neutral_worker_exports {
    qvx_get_plugin_descriptor_fn get_plugin_descriptor = nullptr;
    qvx_create_fn create = nullptr;
    qvx_on_stop_fn on_stop = nullptr;
    qvx_reset_fn reset = nullptr;
    qvx_destroy_fn destroy = nullptr;
    qvx_on_wake_fn on_wake = nullptr;
    qvx_on_provider_event_fn on_provider_event = nullptr;
    qvx_on_provider_request_fn on_provider_request = nullptr;
    qvx_runtime_controls_init_fn runtime_controls_init = nullptr;
    qvx_runtime_controls_set_value_fn runtime_controls_set_value = nullptr;
    qvx_runtime_controls_shutdown_fn runtime_controls_shutdown = nullptr;
    qvx_submit_message_fn submit_message = nullptr;
    qz_remote_ui_init_v2_fn remote_ui_init = nullptr;
    qz_on_remote_ui_input_v2_fn remote_ui_input = nullptr;
    qz_on_remote_ui_state_fn remote_ui_state = nullptr;
    qz_remote_ui_shutdown_fn remote_ui_shutdown = nullptr;
};

struct Qvx_neutral_worker_validation_result {
    bool ok = false;
    QString error;

    static Qvx_neutral_worker_validation_result success();
    static Qvx_neutral_worker_validation_result failure(QString error);

private:
    Qvx_neutral_worker_validation_result() = default;
};

// An owned copy of a plug-in's descriptor.
struct Qvx_neutral_worker_descriptor {
    QString plugin_id;
    QString family;
    QString version;
    QString name;
    QString description;
    std::uint64_t framework_capabilities = 0;
};

// Looks the entry points up by name; a null handle gives no entry points.
Qvx_neutral_worker_exports resolve_qvx_neutral_worker_exports(void* library);

// The descriptor's own checks; never calls into the plug-in.
Qvx_neutral_worker_validation_result
validate_qvx_neutral_worker_descriptor(const qvx_plugin_descriptor_t* descriptor);
// The entry points, the descriptor and the capability rows, the first failing check deciding.
Qvx_neutral_worker_validation_result
validate_qvx_neutral_worker_exports(const qvx_plugin_descriptor_t* descriptor,
                                    const Qvx_neutral_worker_exports& exports);
// The above, then the descriptor against the package's manifest.
Qvx_neutral_worker_validation_result
validate_qvx_neutral_worker_exports(const Qvx_package_metadata& metadata,
                                    const qvx_plugin_descriptor_t* descriptor,
                                    const Qvx_neutral_worker_exports& exports);
// The two-argument checks, then only the identifier and the family.
Qvx_neutral_worker_validation_result
validate_qvx_neutral_worker_exports(const QString& package_id, const QString& family_id,
                                    const qvx_plugin_descriptor_t* descriptor,
                                    const Qvx_neutral_worker_exports& exports);

Qvx_neutral_worker_descriptor copy_qvx_neutral_worker_descriptor(const qvx_plugin_descriptor_t& descriptor);

}
