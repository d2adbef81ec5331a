#pragma once

#include "companion/protocol_error.h"

#include <QJsonObject>

#include <ostream>

namespace sorvane::companion {

inline void PrintTo(const Protocol_error& error, std::ostream* out)
{
    *out << protocol_error_code_name(error.code).toStdString() << " at '" << error.field_path.toStdString()
         << "': " << error.message.toStdString();
}

namespace test {

// A complete session record that passes every check; tests change one member at a time.
QJsonObject
valid_session_record(const QString& session_id = QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33"));

}
}
