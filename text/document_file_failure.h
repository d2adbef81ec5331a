#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

namespace qvx::text {

enum class Document_file_step { verify = 0, open = 1, write = 2, commit = 3 };

// The user's text for a failed file step; the technical cause is logged once per path and step.
QString document_file_failure(const QFileDevice& device, Document_file_step step);
QString document_file_failure_text(QFileDevice::FileError error, Document_file_step step);
// After a successful save, so that the next failure of that path is logged again.
void reset_document_file_failure(const QString& path);

bool open_document_file_for_reading(QFile& file, QString& error_text);

}
