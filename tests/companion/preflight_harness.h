#pragma once

#include "companion/json_preflight.h"

#include <QByteArray>
#include <QString>

namespace sorvane::companion::test {

// Scans input with an observer that follows every value and checks the scan against itself and against
// Qt's parser: balanced containers never deeper than the limit, followed strings and numbers equal to
// what Qt decodes, the same value count, and a failure that reports nothing scanned. Gives the first
// inconsistency, or an empty text.
QString check_preflight_consistency(const QByteArray& input, const Json_preflight_limits& limits);

}
