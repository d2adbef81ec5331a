#include "hosted_worker/qvx_start_envelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1StringView>

#include <algorithm>

namespace qvx {
namespace {

// Only ASCII digits: QChar::isDigit would let other scripts' digits through.
bool is_decimal_text(const QString& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Tests keys only, never string values. The JSON reader's nesting limit bounds the depth.
template <typename Matches> bool has_key(const QJsonValue& value, const Matches& matches)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [&](const QJsonValue& element) { return has_key(element, matches); });
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (matches(it.key()) || has_key(it.value(), matches))
            return true;
    }
    return false;
}

}

Qvx_start_envelope_result Qvx_start_envelope_result::success(Qvx_start_envelope envelope)
{
    Qvx_start_envelope_result result;
    result.ok = true;
    result.envelope = std::move(envelope);
    return result;
}

Qvx_start_envelope_result Qvx_start_envelope_result::failure(QString error)
{
    Qvx_start_envelope_result result;
    result.error = std::move(error);
    return result;
}

Qvx_start_envelope_result parse_qvx_start_envelope(const QByteArray& text)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return Qvx_start_envelope_result::failure(QStringLiteral("start envelope is not a JSON object"));
    const QJsonObject root = document.object();
    const QJsonObject framework = root.value(QLatin1StringView("framework")).toObject();
    const QJsonObject product = root.value(QLatin1StringView("product")).toObject();

    // A number is refused, not converted: only the text keeps leading zeros and any length.
    const QJsonValue session_id = framework.value(QLatin1StringView("session_id"));
    if (!session_id.isString() || !is_decimal_text(session_id.toString()))
        return Qvx_start_envelope_result::failure(
            QStringLiteral("framework.session_id must be a decimal string"));

    const QJsonValue payload = product.value(QLatin1StringView("payload"));
    if (!payload.isObject())
        return Qvx_start_envelope_result::failure(QStringLiteral("product.payload must be an object"));
    if (has_key(payload, [](const QString& key) { return key.startsWith(QLatin1StringView("qvx.")); }))
        return Qvx_start_envelope_result::failure(
            QStringLiteral("product.payload contains a reserved qvx. key"));
    if (has_key(payload, [](const QString& key) { return key == QLatin1StringView("session_id"); }))
        return Qvx_start_envelope_result::failure(
            QStringLiteral("product.payload must not contain session_id"));

    Qvx_start_envelope envelope;
    envelope.session_id = session_id.toString();
    envelope.product_name = product.value(QLatin1StringView("name")).toString();
    envelope.payload_json = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
    return Qvx_start_envelope_result::success(std::move(envelope));
}

}
