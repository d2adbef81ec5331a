#include "hosted_worker/qvx_execution_mode.h"

namespace qvx {
namespace {

using Mode = Qvx_worker_execution_mode;
using Request = Qvx_worker_execution_mode_request;

Qvx_execution_mode_result select_requested(bool allowed, Mode requested, bool trusted)
{
    if (!allowed)
        return Qvx_execution_mode_result::failure(
            QStringLiteral("requested execution mode is not allowed by package"));
    if (requested == Mode::in_process && !trusted)
        return Qvx_execution_mode_result::failure(
            QStringLiteral("product policy does not trust in-process execution"));
    return Qvx_execution_mode_result::success(requested);
}

}

Qvx_execution_mode_result Qvx_execution_mode_result::success(Qvx_worker_execution_mode mode)
{
    Qvx_execution_mode_result result;
    result.ok = true;
    result.mode = mode;
    return result;
}

Qvx_execution_mode_result Qvx_execution_mode_result::failure(QString error)
{
    Qvx_execution_mode_result result;
    result.error = std::move(error);
    return result;
}

Qvx_execution_mode_result select_qvx_execution_mode(const Qvx_package_metadata& metadata,
                                                    Qvx_worker_execution_mode_request requested_mode,
                                                    bool product_trusts_in_process,
                                                    Qvx_worker_execution_mode product_default_mode)
{
    const QString in_process = qvx_execution_mode_to_string(Mode::in_process);
    const QString isolated_process = qvx_execution_mode_to_string(Mode::isolated_process);
    const bool in_process_allowed = metadata.allowed_modes.contains(in_process);
    const bool isolated_allowed = metadata.allowed_modes.contains(isolated_process);
    const bool in_process_usable = product_trusts_in_process && in_process_allowed;

    if (metadata.allowed_modes.isEmpty())
        return Qvx_execution_mode_result::failure(QStringLiteral("package has no allowed execution modes"));
    switch (requested_mode) {
    case Request::in_process:
        return select_requested(in_process_allowed, Mode::in_process, product_trusts_in_process);
    case Request::isolated_process:
        return select_requested(isolated_allowed, Mode::isolated_process, product_trusts_in_process);
    case Request::package_default:
        break;
    default:
        return Qvx_execution_mode_result::failure(QStringLiteral("requested execution mode is unknown"));
    }

    if (metadata.default_mode == in_process) {
        if (product_trusts_in_process)
            return Qvx_execution_mode_result::success(Mode::in_process);
        if (isolated_allowed)
            return Qvx_execution_mode_result::success(Mode::isolated_process);
        return Qvx_execution_mode_result::failure(
            QStringLiteral("package default requires untrusted in-process execution"));
    }
    if (metadata.default_mode == isolated_process)
        return Qvx_execution_mode_result::success(Mode::isolated_process);
    if (product_default_mode == Mode::in_process && in_process_usable)
        return Qvx_execution_mode_result::success(Mode::in_process);
    if (isolated_allowed)
        return Qvx_execution_mode_result::success(Mode::isolated_process);
    if (in_process_usable)
        return Qvx_execution_mode_result::success(Mode::in_process);
    return Qvx_execution_mode_result::failure(
        QStringLiteral("package only allows untrusted in-process execution"));
}

QString qvx_execution_mode_to_string(Qvx_worker_execution_mode mode)
{
    switch (mode) {
    case Mode::in_process:
        return QStringLiteral("in_process");
    case Mode::isolated_process:
        return QStringLiteral("isolated_process");
    default:
        return {};
    }
}

}
