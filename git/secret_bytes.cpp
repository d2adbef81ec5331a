#include "git/secret_bytes.h"

namespace sorvane {

void zero_bytes(QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // Volatile stores so that the compiler cannot drop them as dead before the buffer is released.
    volatile char* data = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        data[i] = 0;
}

}
