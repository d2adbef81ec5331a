#pragma once

#include <QJsonObject>
#include <QString>

namespace sorvane::test {

// One compact JSON object on one line of standard output, flushed at once.
void print_json(const QJsonObject& object);
// Prints {"error": message} for a command that cannot run; answers the exit status 1.
int fail(const QString& message);

}
