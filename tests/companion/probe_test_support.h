#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace sorvane::companion::test {

struct Probe_answer {
    int exit_code = -1;
    QJsonObject json;
    QByteArray line;
};

// Runs companion_probe from the test's own directory with the input on standard input.
Probe_answer run_probe(const QStringList& arguments, const QByteArray& input = {});

}
