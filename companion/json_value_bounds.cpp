#include "companion/json_value_bounds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;

constexpr qint64 saturated_bytes = 2097153;
constexpr qint64 maximum_values = 1000000;
constexpr int maximum_depth = 32;
constexpr qsizetype maximum_array_items = 32768;
constexpr qsizetype maximum_object_members = 256;
constexpr qint64 maximum_string_bytes = 262144;

void add_bytes(qint64* json_bytes, qint64 count)
{
    if (json_bytes)
        *json_bytes = std::min(saturated_bytes, *json_bytes + count);
}

// Qt 6.4 has no QJsonValue::toJson: measure the number inside a one-element array.
qint64 compact_number_length(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2;
}

int json_escape_length(char16_t unit)
{
    if (unit == u'"' || unit == u'\\' || unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C ||
        unit == 0x0D)
        return 2;
    return unit < 0x20 ? 6 : 1;
}

}

Protocol_error validate_utf8_size(const QString& text, qint64 max_bytes, const QString& field_path,
                                  qint64* json_bytes)
{
    qint64 utf8 = 0;
    qint64 json = 2;
    const qsizetype size = text.size();
    const QChar* units = text.constData();
    // Written out it would begin with a byte-order mark, which Qt's reader drops and the decoder refuses.
    if (size > 0 && units[0].unicode() == 0xFEFF)
        return protocol_error(Code::invalid_message, field_path,
                              QStringLiteral("string must not begin with U+FEFF"));
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        qint64 length = 0;
        qint64 json_length = 0;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1].unicode())) {
            length = 4;
            json_length = 4;
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            return protocol_error(Code::invalid_message, field_path,
                                  QStringLiteral("string contains an invalid Unicode scalar"));
        } else if (unit < 0x80) {
            length = 1;
            json_length = json_escape_length(unit);
        } else {
            length = unit < 0x800 ? 2 : 3;
            json_length = length;
        }
        utf8 += length;
        json = std::min(saturated_bytes, json + json_length);
    }
    if (utf8 > max_bytes)
        return protocol_error(Code::string_limit_exceeded, field_path,
                              QStringLiteral("UTF-8 value exceeds %1 bytes").arg(max_bytes));
    add_bytes(json_bytes, json);
    return {};
}

Protocol_error validate_json_value(const QJsonValue& value, int depth, const QString& field_path,
                                   qint64* json_values, qint64* json_bytes)
{
    if (*json_values >= maximum_values)
        return protocol_error(Code::json_value_limit_exceeded, field_path,
                              QStringLiteral("JSON exceeds %1 values").arg(maximum_values));
    ++*json_values;
    switch (value.type()) {
    case QJsonValue::Null:
        add_bytes(json_bytes, 4);
        return {};
    case QJsonValue::Bool:
        add_bytes(json_bytes, value.toBool() ? 4 : 5);
        return {};
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return protocol_error(Code::field_out_of_range, field_path,
                                  QStringLiteral("JSON number must be finite"));
        if (std::trunc(number) == number && value.toInteger(std::numeric_limits<qint64>::min()) !=
                                                value.toInteger(std::numeric_limits<qint64>::max()))
            return protocol_error(Code::field_out_of_range, field_path,
                                  QStringLiteral("JSON integer is outside the signed 64-bit range"));
        if (json_bytes)
            add_bytes(json_bytes, compact_number_length(value));
        return {};
    }
    case QJsonValue::String:
        return validate_utf8_size(value.toString(), maximum_string_bytes, field_path, json_bytes);
    case QJsonValue::Array: {
        if (depth > maximum_depth)
            return protocol_error(Code::json_depth_exceeded, field_path,
                                  QStringLiteral("JSON depth exceeds %1").arg(maximum_depth));
        const QJsonArray array = value.toArray();
        if (array.size() > maximum_array_items)
            return protocol_error(Code::collection_limit_exceeded, field_path,
                                  QStringLiteral("array exceeds %1 items").arg(maximum_array_items));
        add_bytes(json_bytes, 2);
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                add_bytes(json_bytes, 1);
            const Protocol_error error =
                validate_json_value(array.at(i), depth + 1, field_path, json_values, json_bytes);
            if (error.failed())
                return error;
        }
        return {};
    }
    case QJsonValue::Object: {
        if (depth > maximum_depth)
            return protocol_error(Code::json_depth_exceeded, field_path,
                                  QStringLiteral("JSON depth exceeds %1").arg(maximum_depth));
        const QJsonObject object = value.toObject();
        if (object.size() > maximum_object_members)
            return protocol_error(Code::object_member_limit_exceeded, field_path,
                                  QStringLiteral("object exceeds %1 members").arg(maximum_object_members));
        add_bytes(json_bytes, 2);
        bool first = true;
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            if (!first)
                add_bytes(json_bytes, 1);
            first = false;
            Protocol_error error =
                validate_utf8_size(member.key(), maximum_string_bytes, field_path, json_bytes);
            if (error.failed())
                return error;
            add_bytes(json_bytes, 1);
            error = validate_json_value(member.value(), depth + 1, field_path, json_values, json_bytes);
            if (error.failed())
                return error;
        }
        return {};
    }
    case QJsonValue::Undefined:
        break;
    }
    return protocol_error(Code::invalid_field_type, field_path,
                          QStringLiteral("undefined JSON value is not allowed"));
}

Json_value_bounds validate_json_value_bounds(const QJsonValue& value, int depth, const QString& field_path)
{
    Json_value_bounds bounds;
    qint64 values = 0;
    qint64 bytes = 0;
    bounds.error = validate_json_value(value, depth, field_path, &values, &bytes);
    if (!bounds.error.failed()) {
        bounds.json_values = values;
        bounds.json_bytes = bytes;
    }
    return bounds;
}

}
