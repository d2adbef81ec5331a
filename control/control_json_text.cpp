#include "control/control_json.h"

#include <QJsonParseError>

namespace qvx::remote_control_internal {
namespace {

QByteArray compact_document(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// 16 digits without leading zeros are exact up to 9007199254740991; 17 or more never are.
bool integer_digits_are_exact(const char* digits, qsizetype count)
{
    while (count > 0 && *digits == '0') {
        ++digits;
        --count;
    }
    if (count <= 15)
        return true;
    if (count > 16)
        return false;
    return QByteArray::fromRawData(digits, count) <= QByteArray("9007199254740991");
}

qsizetype skip_string(const QByteArray& json, qsizetype at)
{
    for (++at; at < json.size(); ++at) {
        if (json[at] == '\\')
            ++at;
        else if (json[at] == '"')
            return at + 1;
    }
    return json.size();
}

// Qt stores a whole-valued double such as 9007199254740993.0 as a 64-bit integer; beyond the exact range
// that integer is not a JSON value any more, so it goes back to the double the text denotes.
void keep_inexact_integers_as_doubles(QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        if (!qvx_control_json_is_exact_signed_integer(value.toLongLong()))
            value = QVariant(value.toDouble());
        break;
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (QVariant& member : map)
            keep_inexact_integers_as_doubles(member);
        value = map;
        break;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& member : list)
            keep_inexact_integers_as_doubles(member);
        value = list;
        break;
    }
    default:
        break;
    }
}

qsizetype skip_digits(const QByteArray& json, qsizetype at)
{
    while (at < json.size() && is_digit(json[at]))
        ++at;
    return at;
}

}

QJsonValue qvx_control_json_value(const QVariant& value, QVX_control_json_invalid_variant_policy policy)
{
    if (!value.isValid())
        return policy == as_undefined ? QJsonValue(QJsonValue::Undefined) : QJsonValue(QJsonValue::Null);
    if (value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.metaType().id()) {
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return QJsonValue(value.toJsonObject());
    case QMetaType::QJsonArray:
        return QJsonValue(value.toJsonArray());
    case QMetaType::QJsonDocument: {
        const QJsonDocument document = value.toJsonDocument();
        if (document.isObject())
            return QJsonValue(document.object());
        if (document.isArray())
            return QJsonValue(document.array());
        return QJsonValue(QJsonValue::Null);
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QJsonValue control_json_value(const QJsonValue& value)
{
    return value;
}

QJsonValue control_json_value(const QJsonObject& value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(const QJsonArray& value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(const QString& value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(const QVariant& value)
{
    return qvx_control_json_value(value, as_null);
}

QJsonValue control_json_value(const QVariantList& value)
{
    return QJsonValue::fromVariant(value);
}

QJsonValue control_json_value(const QVariantMap& value)
{
    return QJsonValue::fromVariant(value);
}

QJsonValue control_json_value(const std::string& value)
{
    return QJsonValue(QString::fromStdString(value));
}

QJsonValue control_json_value(const char* value)
{
    return QJsonValue(value ? QString::fromUtf8(value) : QString(""));
}

QJsonValue control_json_value(bool value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(int value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(double value)
{
    return QJsonValue(value);
}

QJsonValue control_json_value(long long value)
{
    if (qvx_control_json_is_exact_signed_integer(value))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(QString::number(value));
}

QByteArray qvx_control_json_compact_bytes(const QVariant& value, QVX_control_json_scalar_root_policy policy)
{
    switch (value.metaType().id()) {
    case QMetaType::QJsonObject:
        return QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact);
    case QMetaType::QJsonArray:
        return QJsonDocument(value.toJsonArray()).toJson(QJsonDocument::Compact);
    case QMetaType::QJsonDocument: {
        const QJsonDocument document = value.toJsonDocument();
        return document.isNull() ? QByteArray() : document.toJson(QJsonDocument::Compact);
    }
    default:
        break;
    }
    const QJsonValue json = qvx_control_json_value(value, as_null);
    QByteArray bytes = compact_document(json);
    if (policy == bare_scalar && !json.isObject() && !json.isArray() && bytes.size() >= 2 &&
        bytes.startsWith('[') && bytes.endsWith(']'))
        bytes = bytes.mid(1, bytes.size() - 2);
    return bytes;
}

QByteArray qvx_control_json_compact_bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::string qvx_control_json_compact_string(const QJsonObject& object)
{
    return qvx_control_json_compact_bytes(object).toStdString();
}

QByteArray compact_json_bytes(const QJsonObject& object)
{
    return qvx_control_json_compact_bytes(object);
}

std::string compact_json_string(const QJsonObject& object)
{
    return qvx_control_json_compact_string(object);
}

QVariant qvx_control_json_variant_from_bytes(const unsigned char* data, unsigned int length, bool* ok)
{
    if (ok)
        *ok = false;
    if (length == 0) {
        if (ok)
            *ok = true;
        return QVariant(QVariantMap());
    }
    if (!data || (length & 0x80000000u) != 0)
        return QVariant();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(length));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            if (ok)
                *ok = true;
            return QVariant(document.object().toVariantMap());
        }
        if (document.isArray()) {
            if (ok)
                *ok = true;
            return QVariant(document.array().toVariantList());
        }
    }
    // A scalar root is read as the only element of an array around it.
    QByteArray wrapped_bytes;
    wrapped_bytes.reserve(bytes.size() + 2);
    wrapped_bytes.append('[').append(bytes).append(']');
    const QJsonDocument wrapped = QJsonDocument::fromJson(wrapped_bytes, &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1)
        return QVariant();
    if (ok)
        *ok = true;
    return wrapped.array().first().toVariant();
}

QJsonObject qvx_control_json_object_from_string(const std::string& text,
                                                QVX_control_json_empty_object_policy policy, bool* ok)
{
    if (ok)
        *ok = false;
    if (text.empty() && policy == empty_is_object) {
        if (ok)
            *ok = true;
        return QJsonObject();
    }
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    if (ok)
        *ok = true;
    return document.object();
}

bool parse_arguments_json(const std::string& text, QVariantMap* arguments, std::string* error)
{
    if (text.empty()) {
        if (arguments)
            *arguments = QVariantMap();
        return true;
    }
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    QString scan_error;
    if (!qvx_control_json_has_only_exact_integer_numbers(bytes, &scan_error)) {
        if (error)
            *error = scan_error.toStdString();
        return false;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        if (error)
            *error = "invalid args JSON: " + parse_error.errorString().toStdString();
        return false;
    }
    if (!document.isObject()) {
        if (error)
            *error = "args JSON must be an object";
        return false;
    }
    QVariantMap parsed = document.object().toVariantMap();
    for (QVariant& member : parsed)
        keep_inexact_integers_as_doubles(member);
    if (arguments)
        *arguments = std::move(parsed);
    return true;
}

bool qvx_control_json_has_only_exact_integer_numbers(const QByteArray& json, QString* error)
{
    if (error)
        error->clear();
    qsizetype at = 0;
    while (at < json.size()) {
        const char c = json[at];
        if (c == '"') {
            at = skip_string(json, at);
            continue;
        }
        if (c == '-' && at + 1 < json.size() && is_digit(json[at + 1]))
            ++at;
        else if (!is_digit(c)) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        at = skip_digits(json, at);
        const qsizetype digit_count = at - start;
        bool fraction_or_exponent = false;
        if (at < json.size() && json[at] == '.') {
            fraction_or_exponent = true;
            at = skip_digits(json, at + 1);
        }
        if (at < json.size() && (json[at] == 'e' || json[at] == 'E')) {
            fraction_or_exponent = true;
            ++at;
            if (at < json.size() && (json[at] == '+' || json[at] == '-'))
                ++at;
            at = skip_digits(json, at);
        }
        if (!fraction_or_exponent && !integer_digits_are_exact(json.constData() + start, digit_count)) {
            if (error)
                *error = QStringLiteral("integer JSON number is outside exact range");
            return false;
        }
    }
    return true;
}

}
