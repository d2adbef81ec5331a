#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

namespace qvx::text {

enum class Document_file_step { verify = 0, open = 1, write = 2, commit = 3 };

// The user's text for a failed file step; the technical cause is logged once per path and step.
QString document_file_failure(const QFileDevice& device, Document_file_step step);
QString document_file_failure(const QString& path, QFileDevice::FileError error, const QString& cause,
                              Document_file_step step);
QString document_file_failure_text(QFileDevice::FileError error, Document_file_step step);
// After a successful save, so that the next failure of that path is logged again.
void reset_document_file_failure(const QString& path);

bool open_document_file_for_reading(QFile& file, QString& error_text);

// A save target, or a file read to verify one, that is something other than a regular file.
QString save_path_not_regular_failure(const QString& path);

// The kind of error QFile gives a failed open with this errno.
QFileDevice::FileError open_failure_kind(int code);

// How opening a file for reading ended; `error` and `cause` describe a failed open as QFile would.
struct Read_open {
    enum class Status { opened, not_regular, failed } status = Status::failed;
    QFileDevice::FileError error = QFileDevice::NoError;
    QString cause;
};

// Opens the file read-only without ever waiting: a FIFO, device or directory put at its path is refused
// as not regular instead of blocking the thread until some writer comes.
Read_open open_regular_file_for_reading(QFile& file);

}
