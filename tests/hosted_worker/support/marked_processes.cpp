#include "marked_processes.h"

#include <QDir>
#include <QFile>

namespace hosted_worker_test {

int processes_with(const QByteArray& text)
{
    int found = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (entry.toInt() > 0 && environ.open(QIODevice::ReadOnly) && environ.readAll().contains(text))
            ++found;
    }
    return found;
}

}
