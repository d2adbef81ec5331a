#include "probe_output.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace qvx::hosted_worker_probe {

bool read_positive_options(int argc, char** argv, const QStringList& names, QList<int>* values,
                           QString* error)
{
    *values = QList<int>(names.size(), 0);
    for (int i = 0; i < argc; i += 2) {
        const QString name = QString::fromUtf8(argv[i]);
        const qsizetype index = names.indexOf(name.mid(2));
        if (!name.startsWith(QLatin1String("--")) || index < 0 || i + 1 >= argc) {
            *error = QStringLiteral("unknown or incomplete option %1").arg(name);
            return false;
        }
        bool ok = false;
        const int value = QString::fromUtf8(argv[i + 1]).toInt(&ok);
        if (!ok || value < 1) {
            *error = QStringLiteral("%1 needs a positive number").arg(name);
            return false;
        }
        (*values)[index] = value;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if ((*values)[i] == 0) {
            *error = QStringLiteral("--%1 is missing").arg(names[i]);
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> read_regular_file(const QString& path)
{
    constexpr qint64 most_bytes = qint64{64} << 20;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > most_bytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(most_bytes);
}

}
