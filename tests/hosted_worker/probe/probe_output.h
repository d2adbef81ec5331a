#pragma once

#include "tests/support/probe_json_output.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace qvx::hosted_worker_probe {

using sorvane::test::fail;
using sorvane::test::print_json;

// Reads "--name VALUE" pairs of positive integers; false with a reason for anything else.
bool read_positive_options(int argc, char** argv, const QStringList& names, QList<int>* values,
                           QString* error);

// The bytes of a regular file of at most 64 MiB; nothing for anything else, so that a FIFO or a device named
// on the command line cannot hold the probe.
std::optional<QByteArray> read_regular_file(const QString& path);

}
