#include "logging/fatal_diagnostics.h"

#include "framework/program_directory.h"
#include "logging/log_stream.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>

namespace {

struct Fatal_diagnostic_path {
    QMutex mutex;
    QString path;
};

Fatal_diagnostic_path& fatal_diagnostic_path()
{
    static Fatal_diagnostic_path configured;
    return configured;
}

// Empty when there is nowhere to write: never the working directory, which before the application object
// exists may well be the user's repository.
QByteArray fatal_diagnostic_file()
{
    const QString configured = qvx_fatal_diagnostic_path();
    if (!configured.isEmpty())
        return QFile::encodeName(configured);
    const QString directory = qvx::program_directory();
    if (directory.isEmpty())
        return {};
    return QFile::encodeName(QDir(directory).filePath(QStringLiteral("startup_fatal.log")));
}

}

void qvx_emit_fatal_diagnostic(const std::string& text)
{
    // Standard error first: the file may be unreachable, the process is about to end.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);

    const QByteArray file_name = fatal_diagnostic_file();
    if (file_name.isEmpty())
        return;
    if (std::FILE* file = std::fopen(file_name.constData(), "a")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

void qvx_report_fatal_diagnostic(const char* tag, const std::string& text)
{
    const std::string line = std::string("FATAL [") + (tag ? tag : "") + "]: " + text;
    qz_error() << line;
    qvx_emit_fatal_diagnostic(line);
}

void qvx_fatal(const char* tag, const std::string& text)
{
    qvx_report_fatal_diagnostic(tag, text);
    std::abort();
}

QString qvx_fatal_diagnostic_path()
{
    Fatal_diagnostic_path& configured = fatal_diagnostic_path();
    const QMutexLocker lock(&configured.mutex);
    return configured.path;
}

bool qvx_set_fatal_diagnostic_path(const QString& path)
{
    Fatal_diagnostic_path& configured = fatal_diagnostic_path();
    if (path.isEmpty()) {
        const QMutexLocker lock(&configured.mutex);
        configured.path.clear();
        return true;
    }
    if (QDir::isRelativePath(path) || path.contains(QChar(u'\0')))
        return false;
    const QString cleaned = QDir::cleanPath(path);
    const QMutexLocker lock(&configured.mutex);
    configured.path = cleaned;
    return true;
}
