/*
 * Turns failed document file operations into short user texts while logging the technical cause,
 * and opens files for reading without blocking. Both overloads of document_file_failure meet in
 * the one that takes a path: it asks the logger, by a key of path and step, whether to log, then
 * returns the text for the user. reset_document_file_failure has to build the same keys to clear
 * them. For reading, open_document_file_for_reading reduces the Read_open result to a bool and a
 * message.
 */
#include "text/document_file_failure.h"

#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::text {
namespace {

// reset_document_file_failure walks this list, so a step added to the enum must be added here too,
// or its key is never reset.
constexpr Document_file_step all_steps[] = {Document_file_step::verify, Document_file_step::open,
                                            Document_file_step::write, Document_file_step::commit};

int step_number(Document_file_step step)
{
    return static_cast<int>(step);
}

QString failure_key(const QString& path, Document_file_step step)
{
    return QStringLiteral("text-document-save:%1:%2").arg(path).arg(step_number(step));
}

}

QString document_file_failure_text(QFileDevice::FileError error, Document_file_step step)
{
    const bool verifying = step == Document_file_step::verify;
    switch (error) {
    case QFileDevice::ResourceError:
        return verifying ? QStringLiteral("Could not verify the file: insufficient resources.")
                         : QStringLiteral("Could not save the file: insufficient resources.");
    case QFileDevice::PermissionsError:
        return verifying ? QStringLiteral("Could not verify the file: access denied.")
                         : QStringLiteral("Could not save the file: access denied.");
    default:
        return verifying ? QStringLiteral("Could not verify the file before saving.")
                         : QStringLiteral("Could not save the file.");
    }
}

QString document_file_failure(const QFileDevice& device, Document_file_step step)
{
    return document_file_failure(device.fileName(), device.error(), device.errorString(), step);
}

QString document_file_failure(const QString& path, QFileDevice::FileError error, const QString& cause,
                              Document_file_step step)
{
    const int code = static_cast<int>(error);
    const QString key = failure_key(path, step);
    // The code and cause travel beside the key, not in it, so the key can be reset later without
    // knowing them.
    if (QVX_logger::instance()->should_log_failure(key, QStringLiteral("%1:%2").arg(code).arg(cause)))
        qz_debug_warning() << "Document file operation failed."
                           << " path=" << path << " step=" << step_number(step) << " code=" << code
                           << " cause=" << cause;
    return document_file_failure_text(error, step);
}

void reset_document_file_failure(const QString& path)
{
    for (const Document_file_step step : all_steps)
        QVX_logger::instance()->reset_failure(failure_key(path, step));
}

bool open_document_file_for_reading(QFile& file, QString& error_text)
{
    error_text.clear();
    const Read_open opened = open_regular_file_for_reading(file);
    if (opened.status == Read_open::Status::not_regular)
        error_text = QStringLiteral("This path is not a regular file.");
    else if (opened.status == Read_open::Status::failed)
        error_text = opened.cause;
    return opened.status == Read_open::Status::opened;
}

QString save_path_not_regular_failure(const QString& path)
{
    return QStringLiteral("The save path is no longer a regular, unlinked file: %1").arg(path);
}

// Only running out of descriptors in this process (EMFILE) is told apart, which leads to the
// "insufficient resources" text; EACCES, for example, becomes OpenError and gets the general one.
QFileDevice::FileError open_failure_kind(int code)
{
    return code == EMFILE ? QFileDevice::ResourceError : QFileDevice::OpenError;
}

Read_open open_regular_file_for_reading(QFile& file)
{
    const auto failed = [](int code) {
        return Read_open{Read_open::Status::failed, open_failure_kind(code), qt_error_string(code)};
    };
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd =
        ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    // The type is checked on the descriptor, not the path, so it holds for the very file that will
    // be read even if the path is replaced meanwhile.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return {Read_open::Status::not_regular, QFileDevice::NoError, {}};
    }
    // With AutoCloseHandle the file owns the descriptor, even when this fails.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {Read_open::Status::failed, file.error(), file.errorString()};
    return {Read_open::Status::opened, QFileDevice::NoError, {}};
}

}
