/*
 * Builds the JSON replies of the provider calls and reads such texts back. Replies pass along one
 * chain: failure_string makes a failed result, result_string turns a result into an object through
 * result_object, and json_string writes it compactly. The two exception helpers enter that chain
 * at failure_string, while parse_result_object goes the other way.
 */
#include "remote/provider_bridge_replies.h"

#include "control/control_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace qvx::provider_bridge_detail {

QJsonObject result_object(const QVX_control_result& result)
{
    QJsonObject object;
    object.insert(QStringLiteral("ok"), result.ok);
    // A successful result gets empty error texts whatever it carries, so "ok" and the error
    // members cannot contradict each other.
    object.insert(QStringLiteral("error_code"), result.ok ? QString() : result.error_code);
    object.insert(QStringLiteral("error"), result.ok ? QString() : result.message);
    object.insert(QStringLiteral("payload"),
                  remote_control_internal::qvx_control_json_value(result.payload,
                                                                  remote_control_internal::as_null));
    return object;
}

std::string json_string(const QJsonObject& object)
{
    return remote_control_internal::compact_json_string(object);
}

std::string result_string(const QVX_control_result& result)
{
    return json_string(result_object(result));
}

std::string failure_string(QVX_control_error_code code, const QString& message)
{
    return result_string(QVX_control_result::failure(code, message, QVariant()));
}

std::string rpc_exception_failure_string(const char* call, const std::exception& error)
{
    // Both texts go into one arg call, which substitutes in a single pass: a "%1" inside the
    // exception's message stays as it is.
    return failure_string(QVX_control_error_code::provider_unavailable,
                          QStringLiteral("provider bridge %1 failed: %2")
                              .arg(QString::fromUtf8(call), QString::fromUtf8(error.what())));
}

std::string rpc_unknown_exception_failure_string(const char* call)
{
    return failure_string(QVX_control_error_code::provider_unavailable,
                          QStringLiteral("provider bridge %1 failed with an unknown exception")
                              .arg(QString::fromUtf8(call)));
}

QJsonObject parse_result_object(const std::string& text, bool* ok)
{
    *ok = false;
    QJsonParseError error{};
    // fromRawData wraps the bytes of text without copying them; text outlives the parsing, which
    // ends with this statement.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    // Valid JSON of another kind, such as [1], also ends here with an empty object and ok still
    // false.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    *ok = true;
    return document.object();
}

} // namespace qvx::provider_bridge_detail
