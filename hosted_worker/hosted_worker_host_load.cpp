// Loading a plug-in library into the host, and releasing it again.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/qvx_dynamic_library.h"
#include "hosted_worker/qvx_execution_mode.h"
#include "hosted_worker/worker_library_trust.h"

#include <corvix/detail/process/crash_recovery.h>

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace qvx {

std::string QVX_Hosted_worker_host::load_worker_in_process(const std::string& library_path,
                                                           std::uint64_t session_id, std::uint64_t generation,
                                                           bool enable_recovery)
{
    if (m_worker_state.load() != Hosted_worker_state::unloaded)
        return "ERROR: Worker already loaded";
    publish_identity([&](Host_worker_identity& identity) {
        identity.session_id = session_id;
        identity.generation = generation;
    });
    const Trusted_worker_library library = trust_worker_library(library_path);
    if (!library.refusal.empty()) {
        m_worker_state = Hosted_worker_state::failed;
        return library.refusal;
    }
    const QString package = QFileInfo(QString::fromStdString(library_path)).absolutePath();
    m_package_directory = package.toStdString();
    m_assets_directory = QDir(package).filePath(QStringLiteral("assets")).toStdString();

    const Qvx_package_result manifest = read_qvx_package(package);
    if (!manifest.ok) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: " + manifest.error.toStdString();
    }
    m_package_metadata = manifest.metadata;
    const Qvx_execution_mode_result mode =
        select_qvx_execution_mode(m_package_metadata, Qvx_worker_execution_mode_request::isolated_process,
                                  false, Qvx_worker_execution_mode::isolated_process);
    if (!mode.ok || mode.mode != Qvx_worker_execution_mode::isolated_process) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: " + mode.error.toStdString();
    }
    if (!load_dll(library.path)) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: Failed to load worker DLL";
    }
    m_plugin_descriptor = m_plugin_exports.get_plugin_descriptor != nullptr
                              ? m_plugin_exports.get_plugin_descriptor()
                              : nullptr;
    const Qvx_neutral_worker_validation_result valid =
        validate_qvx_neutral_worker_exports(m_package_metadata, m_plugin_descriptor, m_plugin_exports);
    if (!valid.ok) {
        unload_dll(Hosted_worker_library_unload_policy::close_library);
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: " + valid.error.toStdString();
    }
    const std::uint64_t capabilities = m_plugin_descriptor->framework_capabilities;
    m_remote_ui_capable = (capabilities & QVX_CAPABILITY_REMOTE_UI) != 0;
    m_runtime_controls_capable = (capabilities & QVX_CAPABILITY_RUNTIME_CONTROLS) != 0;
    m_whole_message_input_capable = (capabilities & QVX_CAPABILITY_WHOLE_MESSAGE_INPUT) != 0;
    // A failure leaves the call with the worker still unloaded and its library loaded.
    if (enable_recovery)
        corvix::enable_recovery();
    m_worker_state = Hosted_worker_state::loaded;
    return "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";
}

bool QVX_Hosted_worker_host::load_dll(const std::string& path)
{
    std::string error;
    if (!load_dynamic_library(path, &m_plugin_library, &error)) {
        log_host_message(3, "Failed to load DLL: " + error);
        return false;
    }
    m_plugin_exports = resolve_qvx_neutral_worker_exports(m_plugin_library);
    resolve_library_entry(m_plugin_library, "qz_on_remote_ui_touch_v1", &m_touch_input_entry);
    resolve_library_entry(m_plugin_library, "qz_on_remote_ui_file_drop_v1", &m_file_drop_entry);
    resolve_library_entry(m_plugin_library, "qz_on_remote_ui_render_scale_v1", &m_render_scale_entry);
    return true;
}

void QVX_Hosted_worker_host::unload_dll(Hosted_worker_library_unload_policy policy)
{
    if (policy == Hosted_worker_library_unload_policy::close_library && m_plugin_library != nullptr)
        dlclose(m_plugin_library);
    m_plugin_library = nullptr;
    m_plugin_exports = {};
    m_touch_input_entry = nullptr;
    m_file_drop_entry = nullptr;
    m_render_scale_entry = nullptr;
    m_plugin_descriptor = nullptr;
    m_package_metadata = {};
    m_remote_ui_capable = false;
    m_runtime_controls_capable = false;
    m_provider_forwarding_configured = false;
    m_whole_message_input_capable = false;
    m_provider_bridge_token.clear();
    publish_identity([](Host_worker_identity& identity) { identity.event_bridge_name.clear(); });
}

}
