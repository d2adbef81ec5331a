#pragma once

#include <QByteArray>

namespace hosted_worker_test {

// How many processes carry the text in their environment, such as a test run's marker.
int processes_with(const QByteArray& text);

}
