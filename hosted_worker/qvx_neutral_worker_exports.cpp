#include "hosted_worker/qvx_neutral_worker_exports.h"

#include "hosted_worker/qvx_dynamic_library.h"
#include "hosted_worker/qvx_framework_capabilities.h"

#include <initializer_list>

namespace qvx {

namespace {

using Result = Qvx_neutral_worker_validation_result;

// One capability row: its bit, whether each of its exports is there, and its two texts.
struct Capability_row {
    std::uint64_t bit;
    std::initializer_list<bool> present;
    const char* missing_text;
    const char* unclaimed_text;
};

Result check_row(std::uint64_t capabilities, const Capability_row& row)
{
    bool all = true;
    bool any = false;
    for (const bool present : row.present) {
        all = all && present;
        any = any || present;
    }
    if ((capabilities & row.bit) != 0 && !all)
        return Result::failure(QString::fromLatin1(row.missing_text));
    if ((capabilities & row.bit) == 0 && any)
        return Result::failure(QString::fromLatin1(row.unclaimed_text));
    return Result::success();
}

Result check_capability_rows(std::uint64_t capabilities, const Qvx_neutral_worker_exports& e)
{
    const Capability_row rows[] = {
        {QVX_CAPABILITY_REMOTE_UI,
         {e.remote_ui_init != nullptr, e.remote_ui_input != nullptr, e.remote_ui_state != nullptr,
          e.remote_ui_shutdown != nullptr},
         "remote_ui capability is missing required exports",
         "remote_ui exports are present without capability"},
        {QVX_CAPABILITY_RUNTIME_CONTROLS,
         {e.runtime_controls_init != nullptr, e.runtime_controls_set_value != nullptr,
          e.runtime_controls_shutdown != nullptr},
         "runtime_controls capability is missing required exports",
         "runtime_controls exports are present without capability"},
        {QVX_CAPABILITY_WAKE,
         {e.on_wake != nullptr},
         "wake capability is missing qvx_on_wake",
         "qvx_on_wake is present without wake capability"},
        {QVX_CAPABILITY_PROVIDER_ACTIONS_STATES,
         {e.on_provider_request != nullptr},
         "provider_actions_states capability is missing qvx_on_provider_request",
         "qvx_on_provider_request is present without provider_actions_states capability"},
        {QVX_CAPABILITY_PROVIDER_SUBSCRIPTIONS_EVENTS,
         {e.on_provider_event != nullptr},
         "provider_subscriptions_events capability is missing qvx_on_provider_event",
         "qvx_on_provider_event is present without provider_subscriptions_events capability"},
        {QVX_CAPABILITY_WHOLE_MESSAGE_INPUT,
         {e.submit_message != nullptr},
         "whole_message_input capability is missing qvx_submit_message",
         "qvx_submit_message is present without whole_message_input capability"},
    };
    for (const Capability_row& row : rows) {
        Result result = check_row(capabilities, row);
        if (!result.ok)
            return result;
    }
    return Result::success();
}

QString text(const char* utf8)
{
    return utf8 == nullptr ? QString() : QString::fromUtf8(utf8);
}

Result identity_differs()
{
    return Result::failure(QStringLiteral("package metadata and descriptor identity fields differ"));
}

}

Result Result::success()
{
    Result result;
    result.ok = true;
    return result;
}

Result Result::failure(QString error)
{
    Result result;
    result.error = std::move(error);
    return result;
}

Qvx_neutral_worker_exports resolve_qvx_neutral_worker_exports(void* library)
{
    Qvx_neutral_worker_exports e;
    if (library == nullptr)
        return e;
    resolve_library_entry(library, "qvx_get_plugin_descriptor", &e.get_plugin_descriptor);
    resolve_library_entry(library, "qvx_create", &e.create);
    resolve_library_entry(library, "qvx_on_stop", &e.on_stop);
    resolve_library_entry(library, "qvx_reset", &e.reset);
    resolve_library_entry(library, "qvx_destroy", &e.destroy);
    resolve_library_entry(library, "qvx_on_wake", &e.on_wake);
    resolve_library_entry(library, "qvx_on_provider_event", &e.on_provider_event);
    resolve_library_entry(library, "qvx_on_provider_request", &e.on_provider_request);
    resolve_library_entry(library, "qvx_runtime_controls_init", &e.runtime_controls_init);
    resolve_library_entry(library, "qvx_runtime_controls_set_value", &e.runtime_controls_set_value);
    resolve_library_entry(library, "qvx_runtime_controls_shutdown", &e.runtime_controls_shutdown);
    resolve_library_entry(library, "qvx_submit_message", &e.submit_message);
    resolve_library_entry(library, "qz_remote_ui_init_v2", &e.remote_ui_init);
    resolve_library_entry(library, "qz_on_remote_ui_input_v2", &e.remote_ui_input);
    resolve_library_entry(library, "qz_on_remote_ui_state", &e.remote_ui_state);
    resolve_library_entry(library, "qz_remote_ui_shutdown", &e.remote_ui_shutdown);
    return e;
}

Result validate_qvx_neutral_worker_descriptor(const qvx_plugin_descriptor_t* descriptor)
{
    if (descriptor == nullptr)
        return Result::failure(QStringLiteral("qvx_get_plugin_descriptor returned null"));
    if (descriptor->struct_size < QVX_PLUGIN_DESCRIPTOR_MIN_SIZE)
        return Result::failure(QStringLiteral("qvx_plugin_descriptor_t struct_size is too small"));
    if (descriptor->abi_revision != QVX_PLUGIN_ABI_REVISION)
        return Result::failure(QStringLiteral("qvx_plugin_descriptor_t abi_revision is unsupported"));
    if (descriptor->plugin_id == nullptr || descriptor->family == nullptr || descriptor->version == nullptr ||
        descriptor->name == nullptr)
        return Result::failure(QStringLiteral("qvx_plugin_descriptor_t is missing required identity fields"));
    if (descriptor->framework_capabilities >= 64)
        return Result::failure(QStringLiteral("descriptor advertises unknown framework capability bits"));
    return Result::success();
}

Result validate_qvx_neutral_worker_exports(const qvx_plugin_descriptor_t* descriptor,
                                           const Qvx_neutral_worker_exports& exports)
{
    if (exports.get_plugin_descriptor == nullptr)
        return Result::failure(QStringLiteral("missing qvx_get_plugin_descriptor export"));
    if (exports.create == nullptr)
        return Result::failure(QStringLiteral("missing qvx_create export"));
    if (exports.on_stop == nullptr || exports.reset == nullptr || exports.destroy == nullptr)
        return Result::failure(QStringLiteral("missing mandatory neutral lifecycle export"));
    Result result = validate_qvx_neutral_worker_descriptor(descriptor);
    if (!result.ok)
        return result;
    return check_capability_rows(descriptor->framework_capabilities, exports);
}

Result validate_qvx_neutral_worker_exports(const Qvx_package_metadata& metadata,
                                           const qvx_plugin_descriptor_t* descriptor,
                                           const Qvx_neutral_worker_exports& exports)
{
    Result result = validate_qvx_neutral_worker_exports(descriptor, exports);
    if (!result.ok)
        return result;
    if (text(descriptor->plugin_id) != metadata.id || text(descriptor->family) != metadata.family ||
        text(descriptor->version) != metadata.version || text(descriptor->name) != metadata.name)
        return identity_differs();
    if (qvx_framework_capability_mask(metadata.capabilities) != descriptor->framework_capabilities)
        return Result::failure(
            QStringLiteral("package metadata and descriptor framework capabilities differ"));
    if (metadata.capabilities.contains(QStringLiteral("runtime_controls")) != metadata.has_runtime_controls)
        return Result::failure(QStringLiteral("runtime_controls metadata and schema presence differ"));
    return Result::success();
}

Result validate_qvx_neutral_worker_exports(const QString& package_id, const QString& family_id,
                                           const qvx_plugin_descriptor_t* descriptor,
                                           const Qvx_neutral_worker_exports& exports)
{
    Result result = validate_qvx_neutral_worker_exports(descriptor, exports);
    if (!result.ok)
        return result;
    if (text(descriptor->plugin_id) != package_id || text(descriptor->family) != family_id)
        return identity_differs();
    return Result::success();
}

Qvx_neutral_worker_descriptor copy_qvx_neutral_worker_descriptor(const qvx_plugin_descriptor_t& descriptor)
{
    return {text(descriptor.plugin_id), text(descriptor.family),      text(descriptor.version),
            text(descriptor.name),      text(descriptor.description), descriptor.framework_capabilities};
}

}
