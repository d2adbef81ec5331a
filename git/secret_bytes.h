#pragma once

#include <QByteArray>

namespace sorvane {

// Overwrites the buffer in place with zero bytes (size kept), so that a secret is gone before the memory is
// freed. A copy that shares the buffer is detached first and keeps its own bytes.
void zero_bytes(QByteArray& bytes);

}
