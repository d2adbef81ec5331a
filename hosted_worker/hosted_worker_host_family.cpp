// A worker served by a worker family adapter library: its load, start, stop and unload, and the callback
// through which it emits JSON events.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/qvx_dynamic_library.h"
#include "hosted_worker/remote_ui_bridge_calls.h"
#include "hosted_worker/worker_library_trust.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/crash_recovery.h>

#include <dlfcn.h>

#include <QJsonDocument>

#include <cstring>
#include <memory>

namespace qvx {

namespace {

// Copies as much of the text as fits before a terminating zero.
void write_message(const std::string& text, std::uint32_t capacity, char* buffer)
{
    if (capacity == 0 || buffer == nullptr)
        return;
    const std::size_t length = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}

std::string QVX_Hosted_worker_host::load_family_worker_in_process(
    const std::string& adapter_path, const std::string& worker, const std::string& load_config_json,
    std::uint64_t session_id, std::uint64_t generation, bool enable_recovery)
{
    if (m_worker_state.load() != Hosted_worker_state::unloaded)
        return "ERROR: Worker already loaded";
    const QJsonObject config = parse_json_object_or_empty(load_config_json);
    if (config.value(QStringLiteral("remote_ui_input_protocol_version")).toInteger(-1) != 2)
        return "ERROR: Unsupported or missing remote UI input protocol version";
    std::string error;
    if (!load_family_adapter(adapter_path, &error)) {
        m_worker_state = Hosted_worker_state::failed;
        return error.rfind("ERROR:", 0) == 0 ? error : "ERROR: " + error;
    }
    publish_identity([&](Host_worker_identity& identity) {
        identity.session_id = session_id;
        identity.generation = generation;
        identity.event_bridge_name =
            config.value(QStringLiteral("event_bridge_name")).toString().toStdString();
    });
    if (enable_recovery)
        corvix::enable_recovery();
    const std::string reply =
        call_family_adapter_operation("load", [&](std::uint32_t capacity, char* buffer) {
            return m_adapter_entries.load(m_adapter_instance, worker.c_str(), load_config_json.c_str(),
                                          session_id, generation, enable_recovery, capacity, buffer);
        });
    if (is_adapter_failure(reply)) {
        unload_family_adapter(Hosted_worker_library_unload_policy::close_library);
        m_worker_state = Hosted_worker_state::failed;
        return reply;
    }
    QJsonObject answer = parse_json_object_or_empty(reply);
    m_remote_ui_capable = answer.value(QStringLiteral("has_remote_ui")).toBool(false);
    answer.insert(QStringLiteral("remote_ui_input_protocol_version"), 2);
    m_worker_state = Hosted_worker_state::loaded;
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

bool QVX_Hosted_worker_host::load_family_adapter(const std::string& path, std::string* error_out)
{
    unload_family_adapter(Hosted_worker_library_unload_policy::close_library);
    const auto fail = [&](std::string text) {
        if (error_out != nullptr)
            *error_out = std::move(text);
        return false;
    };
    const Trusted_worker_library library = trust_worker_library(path);
    if (!library.refusal.empty())
        return fail(library.refusal);
    std::string error;
    if (!load_dynamic_library(library.path, &m_adapter_library, &error))
        return fail("Failed to load worker family adapter: " + error);
    m_adapter_entries = resolve_worker_family_adapter_entries(m_adapter_library);
    if (!m_adapter_entries.has_required_entries()) {
        unload_family_adapter(Hosted_worker_library_unload_policy::close_library);
        return fail("Worker family adapter is missing required exports");
    }
    const std::uint32_t revision = m_adapter_entries.abi_revision();
    if (revision != QVX_WORKER_FAMILY_ADAPTER_ABI_REVISION) {
        unload_family_adapter(Hosted_worker_library_unload_policy::close_library);
        return fail("Worker family adapter ABI revision is unsupported: " + std::to_string(revision));
    }
    char buffer[QVX_WORKER_FAMILY_ADAPTER_CREATE_CAPACITY] = {};
    const int result = m_adapter_entries.create(&m_adapter_instance, sizeof buffer, buffer);
    buffer[sizeof buffer - 1] = '\0';
    if (result == 0 && m_adapter_instance != 0) {
        if (error_out != nullptr)
            error_out->clear();
        return true;
    }
    unload_family_adapter(Hosted_worker_library_unload_policy::close_library);
    return fail(adapter_error_response(result, "create", buffer));
}

void QVX_Hosted_worker_host::unload_family_adapter(Hosted_worker_library_unload_policy policy)
{
    clear_family_adapter_event_callbacks();
    if (m_adapter_instance != 0 && m_adapter_entries.destroy != nullptr)
        m_adapter_entries.destroy(m_adapter_instance);
    m_adapter_instance = 0;
    if (policy == Hosted_worker_library_unload_policy::close_library && m_adapter_library != nullptr)
        dlclose(m_adapter_library);
    m_adapter_library = nullptr;
    m_adapter_entries = {};
    m_adapter_event_callbacks = {};
    publish_identity([](Host_worker_identity& identity) {
        identity.family_events_enabled = false;
        identity.event_bridge_name.clear();
    });
}

void QVX_Hosted_worker_host::clear_family_adapter_event_callbacks()
{
    if (m_adapter_instance != 0 && m_adapter_entries.set_event_callbacks != nullptr &&
        (identity()->family_events_enabled || m_adapter_event_callbacks.context != nullptr)) {
        const std::string text =
            call_family_adapter_operation("set_event_callbacks", [&](std::uint32_t capacity, char* buffer) {
                return m_adapter_entries.set_event_callbacks(m_adapter_instance, nullptr, capacity, buffer);
            });
        if (is_adapter_failure(text))
            log_host_message(2, text);
    }
    publish_identity([](Host_worker_identity& identity) { identity.family_events_enabled = false; });
    m_adapter_event_callbacks = {};
}

std::string QVX_Hosted_worker_host::start_family_adapter(const std::string& envelope)
{
    m_ui_dispatch_enabled = false;
    if (!identity()->event_bridge_name.empty()) {
        if (m_adapter_entries.set_event_callbacks == nullptr) {
            m_worker_state = Hosted_worker_state::failed;
            return "ERROR: Hosted family adapter processor event forwarding requires "
                   "qvx_worker_family_adapter_set_event_callbacks export";
        }
        m_adapter_event_callbacks = {sizeof(qvx_worker_family_event_callbacks_t), 0, this,
                                     &event_emit_json_callback};
        const std::string answer =
            call_family_adapter_operation("set_event_callbacks", [&](std::uint32_t capacity, char* buffer) {
                return m_adapter_entries.set_event_callbacks(m_adapter_instance, &m_adapter_event_callbacks,
                                                             capacity, buffer);
            });
        if (is_adapter_failure(answer)) {
            clear_family_adapter_event_callbacks();
            m_worker_state = Hosted_worker_state::failed;
            return answer;
        }
        publish_identity([](Host_worker_identity& identity) { identity.family_events_enabled = true; });
    }
    if (m_remote_ui_capable) {
        std::string refused = start_family_adapter_remote_ui(envelope);
        if (!refused.empty())
            return refused;
    }
    const std::string answer =
        call_family_adapter_operation("start", [&](std::uint32_t capacity, char* buffer) {
            return m_adapter_entries.start(m_adapter_instance, envelope.c_str(), capacity, buffer);
        });
    if (is_adapter_failure(answer)) {
        clear_family_adapter_event_callbacks();
        cleanup_family_adapter_remote_ui(true);
        m_worker_state = Hosted_worker_state::failed;
        return answer;
    }
    m_worker_state = Hosted_worker_state::running;
    m_ui_dispatch_enabled = m_remote_ui_capable;
    return answer;
}

std::string QVX_Hosted_worker_host::stop_family_adapter()
{
    const std::string answer =
        call_family_adapter_operation("stop", [&](std::uint32_t capacity, char* buffer) {
            return m_adapter_entries.stop(m_adapter_instance, capacity, buffer);
        });
    clear_family_adapter_event_callbacks();
    cleanup_family_adapter_remote_ui(true);
    m_worker_state = is_adapter_failure(answer) ? Hosted_worker_state::failed : Hosted_worker_state::loaded;
    return answer;
}

// Hands the adapter the remote-UI callbacks for the UI bridge the envelope names; the failure answer, or
// empty.
std::string QVX_Hosted_worker_host::start_family_adapter_remote_ui(const std::string& envelope)
{
    if (m_adapter_entries.set_ui_callbacks == nullptr ||
        m_adapter_entries.dispatch_remote_ui_input_v2 == nullptr ||
        m_adapter_entries.dispatch_remote_ui_state == nullptr) {
        clear_family_adapter_event_callbacks();
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: Hosted family adapter remote UI requires qvx_worker_family_adapter_set_ui_callbacks, "
               "qvx_worker_family_adapter_dispatch_remote_ui_input_v2, and "
               "qvx_worker_family_adapter_dispatch_remote_ui_state exports";
    }
    const std::string ui_bridge_name = parse_json_object_or_empty(envelope)
                                           .value(QStringLiteral("framework"))
                                           .toObject()
                                           .value(QStringLiteral("ui_bridge_name"))
                                           .toString()
                                           .toStdString();
    const std::uint64_t ui_bridge_instance_id = resolve_bridge_instance(ui_bridge_name);
    publish_identity([&](Host_worker_identity& identity) {
        identity.ui_bridge_name = ui_bridge_name;
        identity.ui_bridge_instance_id = ui_bridge_instance_id;
    });
    if (ui_bridge_name.empty()) {
        clear_family_adapter_event_callbacks();
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: Hosted family adapter remote UI is not configured: missing ui_bridge_name";
    }
    setup_ui_callbacks();
    const std::string answer =
        call_family_adapter_operation("set_ui_callbacks", [&](std::uint32_t capacity, char* buffer) {
            return m_adapter_entries.set_ui_callbacks(m_adapter_instance, &m_ui_callbacks, capacity, buffer);
        });
    if (is_adapter_failure(answer)) {
        clear_family_adapter_event_callbacks();
        cleanup_family_adapter_remote_ui(true);
        m_worker_state = Hosted_worker_state::failed;
        return answer;
    }
    m_family_ui_callbacks_installed = true;
    return {};
}

void QVX_Hosted_worker_host::cleanup_family_adapter_remote_ui(bool notify_bridge)
{
    m_ui_dispatch_enabled = false;
    destroy_remote_ui_surface(notify_bridge);
    clear_family_adapter_ui_callbacks();
    m_ui_callbacks = {};
    publish_identity([](Host_worker_identity& identity) {
        identity.ui_bridge_name.clear();
        identity.ui_bridge_instance_id = 0;
    });
}

// Withdraws the callback table from the adapter, when it has one.
void QVX_Hosted_worker_host::clear_family_adapter_ui_callbacks()
{
    if (m_adapter_instance != 0 && m_adapter_entries.set_ui_callbacks != nullptr &&
        (m_family_ui_callbacks_installed || m_ui_callbacks.context != nullptr)) {
        const std::string text =
            call_family_adapter_operation("set_ui_callbacks", [&](std::uint32_t capacity, char* buffer) {
                return m_adapter_entries.set_ui_callbacks(m_adapter_instance, nullptr, capacity, buffer);
            });
        if (is_adapter_failure(text))
            log_host_message(2, text);
    }
    m_family_ui_callbacks_installed = false;
}

std::string QVX_Hosted_worker_host::unload_family_adapter_worker()
{
    m_ui_dispatch_enabled = false;
    clear_family_adapter_event_callbacks();
    const std::string text =
        call_family_adapter_operation("unload", [&](std::uint32_t capacity, char* buffer) {
            return m_adapter_entries.unload(m_adapter_instance, capacity, buffer);
        });
    cleanup_family_adapter_remote_ui(true);
    unload_family_adapter(Hosted_worker_library_unload_policy::keep_library_loaded);
    m_remote_ui_capable = false;
    m_package_directory.clear();
    m_assets_directory.clear();
    m_worker_state = Hosted_worker_state::unloaded;
    return text;
}

int QVX_Hosted_worker_host::event_emit_json_callback(void* context, std::uint64_t session_id,
                                                     std::uint64_t generation, const char* source,
                                                     const char* stream, int stream_index, double timestamp,
                                                     const char* payload, std::uint32_t payload_length,
                                                     std::uint32_t error_capacity, char* error_buffer)
{
    if (context == nullptr) {
        write_message("processor event callback host context is null", error_capacity, error_buffer);
        return 2;
    }
    try {
        const std::shared_ptr<const Host_worker_identity> current =
            static_cast<QVX_Hosted_worker_host*>(context)->identity();
        if (!current->family_events_enabled || current->event_bridge_name.empty()) {
            write_message("processor event bridge is not configured", error_capacity, error_buffer);
            return 2;
        }
        if (session_id != current->session_id || generation != current->generation) {
            write_message("stale processor event callback", error_capacity, error_buffer);
            return 2;
        }
        if (payload == nullptr && payload_length != 0) {
            write_message("processor event JSON pointer is null", error_capacity, error_buffer);
            return 2;
        }
        const std::string text = payload_length != 0 ? std::string(payload, payload_length) : std::string();
        const std::uint64_t bridge =
            corvix::detail::resolve_instance_at_coordinator(current->event_bridge_name);
        const std::string reply = QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(
            bridge, session_id, generation, source != nullptr ? source : "", stream != nullptr ? stream : "",
            stream_index, timestamp, text);
        write_message(reply, error_capacity, error_buffer);
        return reply.empty() ? 0 : 2;
    } catch (const std::exception& failure) {
        write_message(std::string("emit_event_json RPC error: ") + failure.what(), error_capacity,
                      error_buffer);
    } catch (...) {
        write_message("emit_event_json RPC error: unknown exception", error_capacity, error_buffer);
    }
    return 2;
}

}
