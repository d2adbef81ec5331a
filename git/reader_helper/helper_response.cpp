/*
 * Builds the JSON objects for a result, an error and a request not served here; the last two both
 * have "ok" false, and "unsupported" tells them apart.
 */
#include "git/reader_helper/helper_response.h"

namespace sorvane::reader_helper {

QJsonObject success_response(const QJsonObject& values)
{
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("values"), values}};
}

QJsonObject failure_response(const QString& error, const QString& error_code)
{
    return QJsonObject{{QStringLiteral("ok"), false},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("error_code"), error_code}};
}

QJsonObject unsupported_response(const QString& reason)
{
    return QJsonObject{{QStringLiteral("ok"), false},
                       {QStringLiteral("unsupported"), true},
                       {QStringLiteral("compatibility_reason"), reason}};
}

}
