#pragma once

#include <QJsonObject>
#include <QString>

// The three shapes of a response line.
namespace sorvane::reader_helper {

QJsonObject success_response(const QJsonObject& values);
QJsonObject failure_response(const QString& error, const QString& error_code);
QJsonObject unsupported_response(const QString& reason);

}
