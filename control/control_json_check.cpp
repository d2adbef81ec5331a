#include "control/control_json.h"

#include <QMetaType>
#include <QVariantHash>
#include <QVariantList>

#include <cmath>

namespace qvx::remote_control_internal {
namespace {

bool json_value_is_valid(const QJsonValue& value, int depth);
bool variant_is_valid(const QVariant& value, int depth);

bool json_array_is_valid(const QJsonArray& array, int depth)
{
    for (const QJsonValue& element : array) {
        if (!json_value_is_valid(element, depth))
            return false;
    }
    return true;
}

bool json_object_is_valid(const QJsonObject& object, int depth)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!json_value_is_valid(it.value(), depth))
            return false;
    }
    return true;
}

bool json_value_is_valid(const QJsonValue& value, int depth)
{
    if (depth > max_control_json_depth)
        return false;
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Array:
        return json_array_is_valid(value.toArray(), depth + 1);
    case QJsonValue::Object:
        return json_object_is_valid(value.toObject(), depth + 1);
    default:
        return true;
    }
}

template <typename Container> bool members_are_valid(const Container& container, int depth)
{
    for (const QVariant& member : container) {
        if (!variant_is_valid(member, depth))
            return false;
    }
    return true;
}

bool json_document_is_valid(const QJsonDocument& document, int depth)
{
    if (document.isArray())
        return json_array_is_valid(document.array(), depth + 1);
    if (document.isObject())
        return json_value_is_valid(QJsonValue(document.object()), depth);
    return true;
}

bool variant_is_valid(const QVariant& value, int depth)
{
    if (depth > max_control_json_depth)
        return false;
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::LongLong:
        return qvx_control_json_is_exact_signed_integer(value.toLongLong());
    case QMetaType::ULongLong:
        return qvx_control_json_is_exact_unsigned_integer(value.toULongLong());
    case QMetaType::Double:
        return std::isfinite(value.toDouble());
    case QMetaType::Float:
        return std::isfinite(value.toFloat());
    case QMetaType::QVariantMap:
        return members_are_valid(*static_cast<const QVariantMap*>(value.constData()), depth + 1);
    case QMetaType::QVariantList:
        return members_are_valid(*static_cast<const QVariantList*>(value.constData()), depth + 1);
    case QMetaType::QVariantHash:
        return members_are_valid(*static_cast<const QVariantHash*>(value.constData()), depth + 1);
    case QMetaType::QJsonValue:
        return json_value_is_valid(*static_cast<const QJsonValue*>(value.constData()), depth);
    case QMetaType::QJsonObject:
        return json_object_is_valid(*static_cast<const QJsonObject*>(value.constData()), depth + 1);
    case QMetaType::QJsonArray:
        return json_array_is_valid(*static_cast<const QJsonArray*>(value.constData()), depth + 1);
    case QMetaType::QJsonDocument:
        return json_document_is_valid(*static_cast<const QJsonDocument*>(value.constData()), depth);
    default:
        return false;
    }
}

}

bool qvx_control_json_is_valid_payload(const QVariant& value)
{
    return variant_is_valid(value, 0);
}

bool qvx_control_json_is_valid_payload(const QVariantMap& value)
{
    return members_are_valid(value, 1);
}

bool qvx_control_json_is_valid_payload(const QJsonValue& value)
{
    return json_value_is_valid(value, 0);
}

bool qvx_control_json_is_valid_payload(const QJsonArray& value)
{
    return json_array_is_valid(value, 1);
}

bool qvx_control_json_is_valid_payload(const QJsonObject& value)
{
    return json_object_is_valid(value, 1);
}

bool qvx_control_json_is_valid_payload(const QJsonDocument& value)
{
    return json_document_is_valid(value, 0);
}

bool qvx_control_json_is_exact_signed_integer(long long value)
{
    return value >= -max_exact_json_integer && value <= max_exact_json_integer;
}

bool qvx_control_json_is_exact_unsigned_integer(unsigned long long value)
{
    return value <= static_cast<unsigned long long>(max_exact_json_integer);
}

bool qvx_control_json_size_is_within(const QVariant& value, long long max_bytes,
                                     QVX_control_json_scalar_root_policy policy)
{
    return qvx_control_json_compact_bytes(value, policy).size() <= max_bytes;
}

bool is_encoded_json_size_within(const QVariant& value, long long max_bytes)
{
    return qvx_control_json_size_is_within(value, max_bytes, wrap_scalar);
}

}
