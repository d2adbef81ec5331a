#pragma once

#include <QtGlobal>

namespace sorvane::test {

// Whether the process still runs: a zombie has ended even while its entry remains.
bool process_alive(qint64 pid);

}
