#include "hosted_worker/qvx_headless_worker.h"

#include "hosted_worker/qvx_dynamic_library.h"
#include "hosted_worker/qvx_neutral_worker_exports.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "hosted_worker/plugin_create_params.h"
#include "hosted_worker/qvx_start_envelope.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>

namespace qvx {

namespace {

using Result = Qvx_neutral_worker_start_result;

struct Library_closer {
    void operator()(void* library) const { dlclose(library); }
};

Qvx_neutral_worker_host_services_config services_config(const Qvx_package_metadata& metadata,
                                                        const qvx_plugin_descriptor_t& descriptor,
                                                        const Qvx_start_envelope& envelope,
                                                        std::uint64_t worker_generation)
{
    Qvx_neutral_worker_host_services_config config;
    config.wake_enabled = (descriptor.framework_capabilities & QVX_CAPABILITY_WAKE) != 0;
    config.max_wake_delay_ns = qvx_max_wake_delay_ns;
    config.provider_forwarding_enabled = false;
    config.package_id = metadata.id;
    config.family_id = metadata.family;
    config.session_id = envelope.session_id;
    config.worker_generation = worker_generation;
    return config;
}

// Reset, stop and destroy inside the entry-point scope, nothing in between; destroy runs however stop ends.
Result run_lifecycle(Qvx_neutral_worker_host_services& services, const Qvx_neutral_worker_exports& exports,
                     bool runtime_controls, void* instance)
{
    int stop_result = 0;
    services.run_entrypoint([&] {
        exports.reset(instance);
        if (runtime_controls)
            exports.runtime_controls_init(instance);
        stop_result = exports.on_stop(instance);
        if (runtime_controls)
            exports.runtime_controls_shutdown(instance);
    });
    services.begin_teardown();
    services.run_entrypoint([&] { exports.destroy(instance); });
    if (stop_result != 0)
        return Result::post_create_failure(
            QStringLiteral("qvx_on_stop failed with result %1").arg(stop_result));
    return Result::success();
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
    return create_failure(6, std::move(error));
}

Result Result::create_failure(std::int32_t code, QString error)
{
    Result result;
    result.error = std::move(error);
    result.code = code;
    return result;
}

Result Result::post_create_failure(QString error)
{
    return create_failure(0, std::move(error));
}

Result start_qvx_neutral_headless_worker(const Qvx_neutral_worker_start_request& request)
{
    const Qvx_package_result package = read_qvx_package(request.package_dir);
    if (!package.ok)
        return Result::failure(package.error);
    const Qvx_execution_mode_result mode =
        select_qvx_execution_mode(package.metadata, request.requested_mode, request.product_trusts_in_process,
                                  request.product_default_mode);
    if (!mode.ok)
        return Result::failure(mode.error);
    const Qvx_start_envelope_result envelope = parse_qvx_start_envelope(request.start_envelope);
    if (!envelope.ok)
        return Result::failure(envelope.error);

    void* handle = nullptr;
    std::string load_error;
    if (!load_dynamic_library(request.library_path.toStdString(), &handle, &load_error))
        return Result::failure(QString::fromStdString(load_error));
    const std::unique_ptr<void, Library_closer> library(handle);

    const Qvx_neutral_worker_exports exports = resolve_qvx_neutral_worker_exports(library.get());
    const qvx_plugin_descriptor_t* descriptor =
        exports.get_plugin_descriptor != nullptr ? exports.get_plugin_descriptor() : nullptr;
    const Qvx_neutral_worker_validation_result valid =
        validate_qvx_neutral_worker_exports(package.metadata, descriptor, exports);
    if (!valid.ok)
        return Result::failure(valid.error);

    Qvx_neutral_worker_host_services services(
        services_config(package.metadata, *descriptor, envelope.envelope, request.worker_generation));
    const Plugin_create_texts texts{package.metadata.family.toUtf8(), envelope.envelope.session_id.toUtf8(),
                                    package.metadata.id.toUtf8(),     request.package_dir.toUtf8(),
                                    request.assets_dir.toUtf8(),      envelope.envelope.payload_json};
    const qvx_create_params_t params = plugin_create_params(services.host_services(), texts);
    char message[QVX_PLUGIN_ERROR_CAPACITY] = {};
    void* instance = nullptr;
    const int created = exports.create(&params, QVX_PLUGIN_ERROR_CAPACITY, message, &instance);
    if (created != 0) {
        const auto length = static_cast<qsizetype>(strnlen(message, sizeof message));
        return Result::create_failure(created, QString::fromUtf8(message, length));
    }
    if (instance == nullptr)
        return Result::failure(QStringLiteral("qvx_create returned success without an instance"));
    return run_lifecycle(services, exports,
                         (descriptor->framework_capabilities & QVX_CAPABILITY_RUNTIME_CONTROLS) != 0,
                         instance);
}

}
