#pragma once

// The JSON texts of the provider calls: every reply is one compact object with "ok", "error_code", "error" and
// "payload", keys in ascending order.

#include "control/control_result.h"

#include <QJsonObject>

#include <exception>
#include <string>

namespace qvx::provider_bridge_detail {

QJsonObject result_object(const QVX_control_result& result);
std::string json_string(const QJsonObject& object);
std::string result_string(const QVX_control_result& result);
std::string failure_string(QVX_control_error_code code, const QString& message);
// A failure of the call itself, named after the call.
std::string rpc_exception_failure_string(const char* call, const std::exception& error);
std::string rpc_unknown_exception_failure_string(const char* call);

// The object of a reply text; `ok` is true only for text that parses whole into an object.
QJsonObject parse_result_object(const std::string& text, bool* ok);

} // namespace qvx::provider_bridge_detail
