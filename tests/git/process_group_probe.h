#pragma once

#include <QByteArray>

namespace sorvane::test {

// Processes of the group that are still alive (zombies waiting for their parent do not count).
int live_process_group_members(qint64 process_group);

// The first line of a child's output as a process id or group; 0 when it is not a number.
qint64 leading_number(const QByteArray& output);

}
