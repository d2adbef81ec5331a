#include "control/control_provider_boundary.h"

#include <QHash>

namespace qvx {
namespace {

using Code = QVX_control_error_code;

int host_code_of(const QString& error_code)
{
    static const QHash<QString, int> codes{
        {"unknown_class", 1},        {"unknown_instance", 1},  {"provider_unavailable", 1},
        {"unknown_subscription", 1}, {"unknown_action", 2},    {"unknown_state", 2},
        {"bad_arguments", 3},        {"payload_too_large", 3}, {"target_scope_mismatch", 3},
        {"stale_target", 4},         {"expired_instance", 4},  {"backpressure", 6},
    };
    return codes.value(error_code, 7);
}

}

int qvx_host_code_from_control_result(const QVX_control_result& result)
{
    return result.ok ? 0 : host_code_of(result.error_code);
}

QVX_control_result qvx_control_result_from_host_code(int host_code)
{
    const auto failure = [](Code code, const char* message) {
        return QVX_control_result::failure(code, QString::fromLatin1(message), QVariant());
    };
    switch (host_code) {
    case 0:
        return QVX_control_result::success(QVariant());
    case 1:
    case 5:
        return failure(Code::provider_unavailable, "provider event receiver is not available");
    case 3:
        return failure(Code::bad_arguments, "provider event delivery rejected invalid arguments");
    case 4:
        return failure(Code::stale_target, "provider event delivery used a stale generation");
    case 6:
        return failure(Code::backpressure, "provider event delivery queue is full");
    default:
        return failure(Code::handler_failed, "provider event delivery failed");
    }
}

QVX_control_result qvx_provider_request_result_from_host_code(quint32 kind, int host_code, QVariant payload,
                                                              QString message, QString error_code)
{
    if (host_code == 0)
        return QVX_control_result::success(std::move(payload));
    Code code = Code::handler_failed;
    const char* default_message = "provider request failed";
    switch (host_code) {
    case 1:
    case 5:
        code = Code::provider_unavailable;
        default_message = "provider request receiver is not available";
        break;
    case 2:
        if (kind == provider_enumeration) {
            code = Code::provider_error;
            default_message = "provider instance enumeration is not available";
        } else if (kind == provider_state) {
            code = Code::unknown_state;
            default_message = "provider state is not available";
        } else {
            code = Code::unknown_action;
            default_message = "provider action is not available";
        }
        break;
    case 3:
        code = Code::bad_arguments;
        default_message = "provider request rejected invalid arguments";
        break;
    case 4:
        code = Code::stale_target;
        default_message = "provider request used a stale generation";
        break;
    case 6:
        code = Code::backpressure;
        default_message = "provider request receiver is backpressured";
        break;
    default:
        break;
    }
    QVX_control_result result = QVX_control_result::failure(
        code, message.isEmpty() ? QString::fromLatin1(default_message) : std::move(message),
        std::move(payload));
    if (!error_code.isEmpty())
        result.error_code = std::move(error_code);
    return result;
}

QVX_control_result qvx_provider_action_result_from_host_code(int host_code, QVariant payload, QString message,
                                                             QString error_code)
{
    return qvx_provider_request_result_from_host_code(provider_action, host_code, std::move(payload),
                                                      std::move(message), std::move(error_code));
}

}
