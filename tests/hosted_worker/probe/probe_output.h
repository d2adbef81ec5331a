#pragma once

#include "tests/support/probe_json_output.h"

#include <QJsonObject>
#include <QString>

namespace qvx::hosted_worker_probe {

using sorvane::test::fail;
using sorvane::test::print_json;

// Reads "--name VALUE" pairs of positive integers; false with a reason for anything else.
bool read_positive_options(int argc, char** argv, const QStringList& names, QList<int>* values,
                           QString* error);

}
