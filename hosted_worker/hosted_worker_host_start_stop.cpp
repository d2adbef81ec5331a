// Starting a loaded plug-in with its envelope, host services and transports, and stopping it again.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/corvix_worker_event_transport.h"
#include "hosted_worker/plugin_create_params.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "hosted_worker/qvx_start_envelope.h"
#include "hosted_worker/remote_ui_bridge_calls.h"
#include "remote/qvx_corvix_provider_transport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

namespace qvx {

QJsonObject parse_json_object_or_empty(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

namespace {

constexpr int stop_attempts = 10;
constexpr auto stop_retry_pause = std::chrono::milliseconds(100);

QJsonObject framework_of(const std::string& envelope)
{
    return parse_json_object_or_empty(envelope).value(QStringLiteral("framework")).toObject();
}

std::string text_of(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

std::string error_suffix(const char* buffer)
{
    return buffer[0] != '\0' ? std::string(": ") + buffer : std::string();
}

}

std::string QVX_Hosted_worker_host::start_in_process(const std::string& envelope,
                                                     const qvx_ui_initial_state_t& initial_state)
{
    if (m_worker_state.load() != Hosted_worker_state::loaded)
        return "ERROR: Hosted worker host is not loaded";
    m_ui_initial_state = initial_state;
    return m_adapter_instance != 0 ? start_family_adapter(envelope) : start_plugin(envelope);
}

std::string QVX_Hosted_worker_host::start_plugin(const std::string& envelope)
{
    const Qvx_start_envelope_result parsed = parse_qvx_start_envelope(QByteArray::fromStdString(envelope));
    if (!parsed.ok) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: " + parsed.error.toStdString();
    }
    const QJsonObject framework = framework_of(envelope);
    const std::string ui_bridge_name = text_of(framework, "ui_bridge_name");
    const std::uint64_t ui_bridge_instance_id = resolve_bridge_instance(ui_bridge_name);
    publish_identity([&](Host_worker_identity& identity) {
        identity.ui_bridge_name = ui_bridge_name;
        identity.ui_bridge_instance_id = ui_bridge_instance_id;
        identity.event_bridge_name = text_of(framework, "event_bridge_name");
    });
    const std::string provider_bridge_name = text_of(framework, "provider_bridge_name");
    m_provider_bridge_token = text_of(framework, "provider_bridge_token");
    m_provider_forwarding_configured = !provider_bridge_name.empty() && !m_provider_bridge_token.empty();
    const std::uint64_t capabilities = m_plugin_descriptor->framework_capabilities;
    if ((capabilities &
         (QVX_CAPABILITY_PROVIDER_ACTIONS_STATES | QVX_CAPABILITY_PROVIDER_SUBSCRIPTIONS_EVENTS)) != 0 &&
        !m_provider_forwarding_configured) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: Hosted worker provider forwarding is not configured";
    }

    const std::shared_ptr<const Host_worker_identity> current = identity();
    Qvx_neutral_worker_host_services_config config;
    config.wake_enabled = (capabilities & QVX_CAPABILITY_WAKE) != 0;
    config.max_wake_delay_ns = qvx_max_wake_delay_ns;
    config.provider_forwarding_enabled = m_provider_forwarding_configured;
    if (m_provider_forwarding_configured)
        config.provider_transport =
            qvx_make_corvix_provider_transport(provider_bridge_name, m_provider_bridge_token);
    if (!current->event_bridge_name.empty())
        config.event_transport = std::make_shared<Corvix_worker_event_transport>(
            current->event_bridge_name, resolve_bridge_instance(current->event_bridge_name),
            current->session_id, current->generation);
    config.package_id = m_package_metadata.id;
    config.family_id = m_package_metadata.family;
    config.session_id = parsed.envelope.session_id;
    config.worker_generation = current->generation;
    m_host_services = std::make_unique<Qvx_neutral_worker_host_services>(std::move(config));

    const Plugin_create_texts texts{m_package_metadata.family.toUtf8(),
                                    parsed.envelope.session_id.toUtf8(),
                                    m_package_metadata.id.toUtf8(),
                                    QByteArray::fromStdString(m_package_directory),
                                    QByteArray::fromStdString(m_assets_directory),
                                    parsed.envelope.payload_json};
    const qvx_create_params_t params = plugin_create_params(m_host_services->host_services(), texts);
    char error[QVX_PLUGIN_ERROR_CAPACITY] = {};
    void* instance = nullptr;
    const int created = m_plugin_exports.create(&params, QVX_PLUGIN_ERROR_CAPACITY, error, &instance);
    error[QVX_PLUGIN_ERROR_CAPACITY - 1] = '\0';
    if (created != 0) {
        m_host_services.reset();
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: qvx_create failed with result " + std::to_string(created) + error_suffix(error);
    }
    if (instance == nullptr) {
        m_host_services.reset();
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: qvx_create returned success without an instance";
    }
    m_plugin_instance = instance;
    if (m_provider_forwarding_configured && m_plugin_exports.on_provider_event != nullptr)
        m_host_services->set_provider_event_receiver(instance, m_plugin_exports.on_provider_event);
    m_host_services->run_entrypoint([&] { m_plugin_exports.reset(instance); });
    if (m_runtime_controls_capable)
        m_host_services->run_entrypoint([&] { m_plugin_exports.runtime_controls_init(instance); });
    if (m_remote_ui_capable) {
        setup_ui_callbacks();
        error[0] = '\0';
        const int initialized = m_host_services->run_entrypoint([&] {
            return m_plugin_exports.remote_ui_init(instance, &m_ui_callbacks, QVX_PLUGIN_ERROR_CAPACITY,
                                                   error);
        });
        error[QVX_PLUGIN_ERROR_CAPACITY - 1] = '\0';
        if (initialized != 0) {
            m_ui_dispatch_enabled = false;
            m_worker_state = Hosted_worker_state::failed;
            return "ERROR: Remote UI initialization failed" + error_suffix(error);
        }
    }
    m_worker_state = Hosted_worker_state::running;
    m_ui_dispatch_enabled = true;
    return {};
}

std::string QVX_Hosted_worker_host::stop_in_process()
{
    const Hosted_worker_state state = m_worker_state.load();
    if (state == Hosted_worker_state::loaded)
        return {};
    if (state != Hosted_worker_state::running)
        return "ERROR: Hosted worker host is not running";
    m_worker_state = Hosted_worker_state::stopping;
    m_ui_dispatch_enabled = false;
    return m_adapter_instance != 0 ? stop_family_adapter() : stop_plugin();
}

// Asks the plug-in to stop, ten times at most with a pause between, then destroys it either way.
std::string QVX_Hosted_worker_host::stop_plugin()
{
    if (m_host_services)
        m_host_services->set_provider_event_receiver(nullptr, nullptr);
    void* const instance = m_plugin_instance;
    if (m_remote_ui_capable && m_plugin_exports.remote_ui_shutdown != nullptr && instance != nullptr)
        m_host_services->run_entrypoint([&] {
            m_plugin_exports.remote_ui_shutdown(instance);
            destroy_remote_ui_surface(false);
        });
    int stopped = m_host_services->run_entrypoint([&] { return m_plugin_exports.on_stop(instance); });
    for (int attempt = 1; stopped != 0 && attempt < stop_attempts; ++attempt) {
        std::this_thread::sleep_for(stop_retry_pause);
        stopped = m_host_services->run_entrypoint([&] { return m_plugin_exports.on_stop(instance); });
    }
    destroy_plugin_instance();
    m_provider_forwarding_configured = false;
    m_provider_bridge_token.clear();
    if (stopped != 0) {
        m_worker_state = Hosted_worker_state::failed;
        return "ERROR: Worker stop timed out";
    }
    m_worker_state = Hosted_worker_state::loaded;
    return {};
}

// Shuts the runtime controls down, tears the services down and destroys the instance inside their
// entry-point lock, then drops the services.
void QVX_Hosted_worker_host::destroy_plugin_instance()
{
    void* const instance = m_plugin_instance;
    if (instance != nullptr && m_plugin_exports.destroy != nullptr) {
        if (m_host_services) {
            m_host_services->set_provider_event_receiver(nullptr, nullptr);
            if (m_runtime_controls_capable && m_plugin_exports.runtime_controls_shutdown != nullptr)
                m_host_services->run_entrypoint(
                    [&] { m_plugin_exports.runtime_controls_shutdown(instance); });
            m_host_services->begin_teardown();
            m_host_services->run_entrypoint([&] { m_plugin_exports.destroy(instance); });
        } else {
            m_plugin_exports.destroy(instance);
        }
    }
    m_plugin_instance = nullptr;
    m_host_services.reset();
}

}
