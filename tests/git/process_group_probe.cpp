/*
 * Counts the living members of a process group from /proc and reads an id from the first line of a
 * child's output. The count walks a changing list rather than a snapshot, so a caller waiting for
 * a change has to poll.
 */
#include "tests/git/process_group_probe.h"

#include <QDir>
#include <QFile>

namespace sorvane::test {

int live_process_group_members(qint64 process_group)
{
    int members = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name may hold spaces and parentheses: the fields start after the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3)
            continue;
        // With "12 (a b) S 1 40", the split gives S as fields[0] and the group 40 as fields[2].
        const bool zombie = fields[0] == "Z" || fields[0] == "X";
        if (!zombie && fields[2].toLongLong() == process_group)
            ++members;
    }
    return members;
}

qint64 leading_number(const QByteArray& output)
{
    return output.split('\n').value(0).trimmed().toLongLong();
}

}
