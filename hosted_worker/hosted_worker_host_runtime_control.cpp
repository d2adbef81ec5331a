// A new value for one of the running worker's runtime controls, handed to its plug-in or family adapter.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/qvx_neutral_worker_host_services.h"

namespace qvx {

namespace {

// The value record for the type, or false for a type the record has no slot for.
bool fill_runtime_control_value(qvx_runtime_control_value_t& value, std::uint8_t bool_value,
                                std::int64_t integer_value, double float_value,
                                const std::string& string_value, std::int32_t enum_index,
                                const std::string& enum_value)
{
    switch (value.type) {
    case 1:
        value.value.boolean = bool_value;
        return true;
    case 2:
        value.value.integer = integer_value;
        return true;
    case 3:
        value.value.floating = float_value;
        return true;
    case 4:
        value.value.text = string_value.c_str();
        return true;
    case 5:
        value.value.choice = {sizeof(qvx_runtime_control_choice_t), enum_index, enum_value.c_str()};
        return true;
    default:
        return false;
    }
}

}

std::string QVX_Hosted_worker_host::set_runtime_control_in_process(
    const std::string& name, std::uint32_t type, std::uint32_t reserved, std::uint8_t bool_value,
    std::int64_t integer_value, double float_value, const std::string& string_value, std::int32_t enum_index,
    const std::string& enum_value)
{
    if (m_worker_state.load() != Hosted_worker_state::running)
        return "ERROR: Hosted worker host is not running";
    if (m_adapter_instance == 0) {
        if (!m_runtime_controls_capable || m_plugin_exports.runtime_controls_set_value == nullptr)
            return "ERROR: Hosted worker does not advertise runtime_controls";
        if (m_plugin_instance == nullptr || !m_host_services)
            return "ERROR: Hosted worker runtime is not initialized";
    }
    qvx_runtime_control_value_t value{};
    value.struct_size = sizeof value;
    value.name = name.c_str();
    value.type = type;
    value.reserved = reserved;
    if (!fill_runtime_control_value(value, bool_value, integer_value, float_value, string_value, enum_index,
                                    enum_value))
        return "ERROR: Unknown runtime-control value type " + std::to_string(type);

    if (m_adapter_instance != 0) {
        return call_family_adapter_operation(
            "set_runtime_control", [&](std::uint32_t capacity, char* buffer) {
                return m_adapter_entries.set_runtime_control(m_adapter_instance, &value, capacity, buffer);
            });
    }
    char error[QVX_PLUGIN_ERROR_CAPACITY] = {};
    void* const instance = m_plugin_instance;
    const int result = m_host_services->run_entrypoint([&] {
        return m_plugin_exports.runtime_controls_set_value(instance, &value, QVX_PLUGIN_ERROR_CAPACITY,
                                                           error);
    });
    error[QVX_PLUGIN_ERROR_CAPACITY - 1] = '\0';
    if (result == 0)
        return {};
    return "ERROR: qvx_runtime_controls_set_value failed with result " + std::to_string(result) +
           (error[0] != '\0' ? std::string(": ") + error : std::string());
}

}
