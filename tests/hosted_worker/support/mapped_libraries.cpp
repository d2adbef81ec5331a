#include "mapped_libraries.h"

#include <QFile>

namespace hosted_worker_test {

bool library_is_mapped(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The path is the last field of a line; the maps file has no size, so it is read line by line.
    const QByteArray wanted = ' ' + path.toUtf8();
    for (QByteArray line = maps.readLine(); !line.isEmpty(); line = maps.readLine()) {
        if (line.trimmed().endsWith(wanted))
            return true;
    }
    return false;
}

}
