#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace qvx::test {

// Runs remote_probe with the arguments and environment (in `working` when given), expects exit status 0 and
// answers its last output line as JSON; a probe that has not finished after 90 s fails the test.
QJsonObject run_remote_probe(const QStringList& arguments, const QProcessEnvironment& environment,
                             const std::string& working = {});

}
