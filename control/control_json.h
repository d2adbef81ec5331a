#pragma once

#include "control/control_result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <QVariantMap>

#include <string>

namespace qvx::remote_control_internal {

enum QVX_control_json_invalid_variant_policy : int { as_null = 0, as_undefined = 1 };
enum QVX_control_json_empty_object_policy : int { require_object = 0, empty_is_object = 1 };
enum QVX_control_json_scalar_root_policy : int { wrap_scalar = 0, bare_scalar = 1 };

inline constexpr int max_control_json_depth = 32;
inline constexpr long long max_exact_json_integer = 9007199254740991LL;

bool qvx_control_json_is_valid_payload(const QVariant& value);
bool qvx_control_json_is_valid_payload(const QVariantMap& value);
bool qvx_control_json_is_valid_payload(const QJsonValue& value);
bool qvx_control_json_is_valid_payload(const QJsonArray& value);
bool qvx_control_json_is_valid_payload(const QJsonObject& value);
bool qvx_control_json_is_valid_payload(const QJsonDocument& value);

bool qvx_control_json_is_exact_signed_integer(long long value);
bool qvx_control_json_is_exact_unsigned_integer(unsigned long long value);

bool qvx_control_json_size_is_within(const QVariant& value, long long max_bytes,
                                     QVX_control_json_scalar_root_policy policy);
// The measure of every router bound: compact JSON, scalars wrapped in an array.
bool is_encoded_json_size_within(const QVariant& value, long long max_bytes);

QJsonValue qvx_control_json_value(const QVariant& value, QVX_control_json_invalid_variant_policy policy);

QJsonValue control_json_value(const QJsonValue& value);
QJsonValue control_json_value(const QJsonObject& value);
QJsonValue control_json_value(const QJsonArray& value);
QJsonValue control_json_value(const QString& value);
QJsonValue control_json_value(const QVariant& value);
QJsonValue control_json_value(const QVariantList& value);
QJsonValue control_json_value(const QVariantMap& value);
QJsonValue control_json_value(const std::string& value);
QJsonValue control_json_value(const char* value);
QJsonValue control_json_value(bool value);
QJsonValue control_json_value(int value);
QJsonValue control_json_value(double value);
// Integers a double cannot hold exactly are written as decimal text.
QJsonValue control_json_value(long long value);

QByteArray qvx_control_json_compact_bytes(const QVariant& value, QVX_control_json_scalar_root_policy policy);
QByteArray qvx_control_json_compact_bytes(const QJsonObject& object);
std::string qvx_control_json_compact_string(const QJsonObject& object);
QByteArray compact_json_bytes(const QJsonObject& object);
std::string compact_json_string(const QJsonObject& object);

QVariant qvx_control_json_variant_from_bytes(const unsigned char* data, unsigned int length, bool* ok);
QJsonObject qvx_control_json_object_from_string(const std::string& text,
                                                QVX_control_json_empty_object_policy policy, bool* ok);
bool parse_arguments_json(const std::string& text, QVariantMap* arguments, std::string* error);
// Refuses integer literals beyond 2^53 - 1 before any parse could round them.
bool qvx_control_json_has_only_exact_integer_numbers(const QByteArray& json, QString* error);

QByteArray ok_envelope_bytes(const QJsonValue& payload);
std::string ok_envelope_string(const QJsonValue& payload);
std::string result_envelope_string(const QVX_control_result& result);

QVX_control_result coded_failure(QVX_control_error_code code, const QString& message);
QVX_control_result validation_failure(QVX_control_error_code code, const QString& message);
QVX_control_result event_validation_failure(QVX_control_error_code code, const QString& message);
QVX_control_result instance_enumeration_failure(QVX_control_error_code code, const QString& message);

}
