#pragma once

#include "companion/protocol_error.h"

#include <QJsonValue>
#include <QString>

namespace sorvane::companion {

struct Json_value_bounds {
    Protocol_error error;
    qint64 json_values = 0;
    // Length of the value's compact JSON text, saturating at one byte above the standard message limit.
    qint64 json_bytes = 0;
};

// The bound check of any JSON tree: depth is that of the value itself (1 for a message root), and every
// failure reports field_path.
Json_value_bounds validate_json_value_bounds(const QJsonValue& value, int depth, const QString& field_path);

// The recursive check behind it; json_bytes may be null to skip measuring.
Protocol_error validate_json_value(const QJsonValue& value, int depth, const QString& field_path,
                                   qint64* json_values, qint64* json_bytes);

// UTF-8 size and scalar check of a text; adds its compact JSON length to json_bytes when given.
Protocol_error validate_utf8_size(const QString& text, qint64 max_bytes, const QString& field_path,
                                  qint64* json_bytes);

}
