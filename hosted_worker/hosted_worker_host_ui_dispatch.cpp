// Remote-UI input and state from the application: accepted on the transport's reader thread for the current
// worker only, handed to the plug-in or family adapter on the thread of the application object, and the
// application's three capability queries answered through its UI bridge.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "hosted_worker/remote_ui_bridge_calls.h"
#include "hosted_worker/remote_ui_surface.h"
#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"

#include <QCoreApplication>

#include <exception>
#include <stdexcept>

namespace qvx {

namespace {

using Identity = QVX_Hosted_worker_host::Host_worker_identity;

constexpr std::uint32_t plain_input_version = 2;
constexpr std::uint32_t packet_version = 1;
constexpr std::size_t plain_input_wire_budget = 65608;

qz_remote_ui_payload_t payload_of(std::uint32_t version, const std::string& bytes)
{
    qz_remote_ui_payload_t payload{};
    payload.struct_size = sizeof payload;
    payload.version = version;
    payload.size = static_cast<std::uint32_t>(bytes.size());
    payload.data = reinterpret_cast<const unsigned char*>(bytes.data());
    return payload;
}

std::uint64_t bridge_of(const Identity& identity)
{
    return remote_ui_host_detail::cached_ui_bridge(identity.ui_bridge_instance_id, identity.ui_bridge_name);
}

// Runs the dispatch on the application thread, unless a load, start or unload replaced the identity the event
// was accepted for in the meantime.
template <typename Dispatch>
void post_to_application(const QVX_Hosted_worker_host* host, std::shared_ptr<const Identity> received,
                         Dispatch dispatch)
{
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    try {
        qt::post(application, qt::detail::qt_warning_reporter,
                 [host, received = std::move(received), dispatch = std::move(dispatch)]() mutable {
                     if (host->identity() == received)
                         dispatch();
                 });
    } catch (...) {
    }
}

using Capability_answer = void (*)(std::uint64_t bridge, std::uint64_t session_id,
                                   std::uint64_t start_generation, bool supported);

// A capability answer; its failure is the callback report of `operation`.
void answer_capability(Capability_answer answer, const char* operation, bool supported, const Identity& to)
{
    try {
        answer(bridge_of(to), to.session_id, to.generation, supported);
    } catch (const std::exception& failure) {
        remote_ui_host_detail::log_remote_ui_callback_exception(operation, failure.what());
    } catch (...) {
        remote_ui_host_detail::log_remote_ui_callback_exception(operation, "unknown exception");
    }
}

}

void QVX_Hosted_worker_host::deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                                              const std::string& payload)
{
    std::shared_ptr<const Identity> received = identity();
    // Input for an earlier start is normal while a worker restarts.
    if (session_id != received->session_id || start_generation != received->generation)
        return;
    qvx_ui_input_message_t message;
    if (decode_remote_ui_input_payload(payload, message) != Remote_ui_input_status::ok) {
        log_host_message(2, "Rejected malformed or incompatible remote UI input");
        return;
    }
    post_to_application(this, std::move(received),
                        [this, message = std::move(message)] { dispatch_ui_input(message); });
}

void QVX_Hosted_worker_host::deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                                              const qvx_ui_state_message_t& state)
{
    std::shared_ptr<const Identity> received = identity();
    if (session_id != received->session_id || start_generation != received->generation)
        return;
    post_to_application(this, std::move(received), [this, state] { dispatch_ui_state(state); });
}

bool QVX_Hosted_worker_host::answer_file_drop_query()
{
    if (m_file_drop_entry == nullptr || m_adapter_instance != 0 || m_plugin_instance == nullptr ||
        !m_host_services || !m_remote_ui_capable || !m_ui_dispatch_enabled ||
        m_worker_state.load() != Hosted_worker_state::running)
        return false;
    const std::string query = encode_remote_ui_file_drop(Remote_ui_file_drop_event{});
    const qz_remote_ui_payload_t payload = payload_of(packet_version, query);
    return m_host_services->run_entrypoint([&] { return m_file_drop_entry(m_plugin_instance, &payload); }) ==
           1;
}

void QVX_Hosted_worker_host::dispatch_ui_input(const qvx_ui_input_message_t& message)
{
    if (message.file_drop && message.file_drop->kind == 0) {
        const std::shared_ptr<const Identity> current = identity();
        if (current->ui_bridge_name.empty())
            return;
        try {
            const bool supported = answer_file_drop_query();
            QVX_Corvix_ui_bridge::rpc_file_drop_supported(bridge_of(*current), current->session_id,
                                                          current->generation, supported);
        } catch (const std::exception& failure) {
            qz_debug_warning() << "Remote file-drop capability reply failed: " << failure.what();
        } catch (...) {
            qz_debug_warning() << "Remote file-drop capability reply failed with an unknown exception";
        }
        return;
    }
    if (message.touch && message.touch->kind == 0) {
        const std::shared_ptr<const Identity> current = identity();
        if (!current->ui_bridge_name.empty())
            answer_capability(&QVX_Corvix_ui_bridge::rpc_touch_input_supported, "touch capability reply",
                              m_touch_input_entry != nullptr && m_adapter_instance == 0, *current);
        return;
    }
    if (!m_ui_dispatch_enabled || !m_remote_ui_capable)
        return;
    const bool running = m_worker_state.load() == Hosted_worker_state::running;
    if (message.file_drop) {
        if (m_file_drop_entry == nullptr || m_plugin_instance == nullptr || !m_host_services || !running)
            return;
        const std::string bytes = encode_remote_ui_file_drop(*message.file_drop);
        const qz_remote_ui_payload_t payload = payload_of(packet_version, bytes);
        m_host_services->run_entrypoint([&] { m_file_drop_entry(m_plugin_instance, &payload); });
        return;
    }
    if (message.touch) {
        if (m_touch_input_entry == nullptr || m_plugin_instance == nullptr || !m_host_services || !running)
            return;
        const std::string bytes = encode_remote_ui_touch(*message.touch);
        const qz_remote_ui_payload_t payload = payload_of(packet_version, bytes);
        m_host_services->run_entrypoint([&] { m_touch_input_entry(m_plugin_instance, &payload); });
        return;
    }
    const std::string bytes = encode_remote_ui_input(message);
    if (bytes.size() > plain_input_wire_budget)
        throw std::length_error("Remote UI callback payload exceeds the wire budget");
    const qz_remote_ui_payload_t payload = payload_of(plain_input_version, bytes);
    if (m_adapter_instance != 0) {
        if (m_adapter_entries.dispatch_remote_ui_input_v2 != nullptr && running)
            m_adapter_entries.dispatch_remote_ui_input_v2(m_adapter_instance, &payload);
        return;
    }
    if (m_plugin_exports.remote_ui_input == nullptr || m_plugin_instance == nullptr || !m_host_services)
        return;
    m_host_services->run_entrypoint([&] {
        if (m_ui_dispatch_enabled && m_worker_state.load() == Hosted_worker_state::running)
            m_plugin_exports.remote_ui_input(m_plugin_instance, &payload);
    });
}

void QVX_Hosted_worker_host::dispatch_ui_state(const qvx_ui_state_message_t& state)
{
    if (state.kind == static_cast<std::uint32_t>(Remote_ui_state_kind::transport_ready)) {
        const std::shared_ptr<const Identity> current = identity();
        if (!current->ui_bridge_name.empty())
            answer_capability(&QVX_Corvix_ui_bridge::rpc_render_scale_supported,
                              "render-scale capability reply",
                              m_render_scale_entry != nullptr && m_adapter_instance == 0, *current);
        return;
    }
    if (!m_ui_dispatch_enabled || !m_remote_ui_capable)
        return;
    qz_remote_ui_state_t record{};
    record.struct_size = sizeof record;
    record.kind = state.kind;
    record.width = state.width;
    record.height = state.height;
    record.value = state.value;
    record.flag = state.flag;
    const auto dispatch_in_scope = [&](auto entry) {
        m_host_services->run_entrypoint([&] {
            if (m_ui_dispatch_enabled && m_worker_state.load() == Hosted_worker_state::running)
                entry(m_plugin_instance, &record);
        });
    };
    if (state.kind == static_cast<std::uint32_t>(Remote_ui_state_kind::render_scale)) {
        if (m_render_scale_entry != nullptr && m_adapter_instance == 0 && m_plugin_instance != nullptr &&
            m_host_services)
            dispatch_in_scope(m_render_scale_entry);
        return;
    }
    if (m_adapter_instance != 0) {
        if (m_adapter_entries.dispatch_remote_ui_state != nullptr &&
            m_worker_state.load() == Hosted_worker_state::running)
            m_adapter_entries.dispatch_remote_ui_state(m_adapter_instance, &record);
        return;
    }
    if (m_plugin_exports.remote_ui_state != nullptr && m_plugin_instance != nullptr && m_host_services)
        dispatch_in_scope(m_plugin_exports.remote_ui_state);
}

}
