#pragma once

#include "logging/log_entry.h"
#include "logging/qvx_logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <ctime>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

namespace sorvane::test {

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The name a log file opened at the given second would get.
inline QString log_file_name_at(const QString& prefix, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%Y-%b-%d %H_%M_%S");
    return prefix + "_log_" + QString::fromStdString(out.str()) + "_" +
           QString::number(QCoreApplication::applicationPid()) + ".qvx_log";
}

// Records every entry the logger reports on the calling thread while alive.
class Recorded_entries {
public:
    Recorded_entries()
    {
        QObject::connect(
            QVX_logger::instance(), &QVX_logger::entry_recorded, &m_context,
            [this](const Log_entry& entry) { entries.append(entry); }, Qt::DirectConnection);
    }
    QList<Log_entry> entries;

private:
    QObject m_context;
};

// Points the process-wide logger at a fresh temporary directory with a fixed time stamp "T",
// and puts it back to a quiet state afterwards, so tests do not depend on their order.
class Logger_sandbox {
public:
    explicit Logger_sandbox(const QString& prefix = QStringLiteral("t"))
    {
        QVX_logger* logger = QVX_logger::instance();
        logger->set_file_logging_enabled(false);
        logger->set_stderr_logging_enabled(false);
        logger->set_log_file_policy(directory.path(), prefix);
        logger->set_static_timestamp("T");
        logger->set_file_logging_enabled(true);
    }
    ~Logger_sandbox()
    {
        QVX_logger* logger = QVX_logger::instance();
        logger->set_file_logging_enabled(false);
        logger->set_stderr_logging_enabled(false);
        logger->clear_log_file_policy();
        logger->clear_timestamp_overrides();
    }
    Logger_sandbox(const Logger_sandbox&) = delete;
    Logger_sandbox& operator=(const Logger_sandbox&) = delete;

    QTemporaryDir directory;
};

}
