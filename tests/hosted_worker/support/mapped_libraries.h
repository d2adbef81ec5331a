#pragma once

#include <QString>

namespace hosted_worker_test {

// Whether a file of that absolute path is mapped into this process now, as /proc/self/maps lists it.
bool library_is_mapped(const QString& path);

}
