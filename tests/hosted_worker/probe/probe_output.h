#pragma once

#include <QJsonObject>
#include <QString>

namespace qvx::hosted_worker_probe {

// Prints the object as one compact JSON line on standard output.
void print_json(const QJsonObject& object);
// Prints {"error": message} and answers the exit status 1.
int fail(const QString& message);
// Reads "--name VALUE" pairs of positive integers; false with a reason for anything else.
bool read_positive_options(int argc, char** argv, const QStringList& names, QList<int>* values,
                           QString* error);

}
