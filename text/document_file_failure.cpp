#include "text/document_file_failure.h"

#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

namespace qvx::text {
namespace {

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
    const int code = static_cast<int>(device.error());
    const QString cause = device.errorString();
    const QString key = failure_key(device.fileName(), step);
    if (QVX_logger::instance()->should_log_failure(key, QStringLiteral("%1:%2").arg(code).arg(cause)))
        qz_debug_warning() << "Document file operation failed."
                           << " path=" << device.fileName() << " step=" << step_number(step)
                           << " code=" << code << " cause=" << cause;
    return document_file_failure_text(device.error(), step);
}

void reset_document_file_failure(const QString& path)
{
    for (const Document_file_step step : all_steps)
        QVX_logger::instance()->reset_failure(failure_key(path, step));
}

bool open_document_file_for_reading(QFile& file, QString& error_text)
{
    error_text.clear();
    if (file.open(QIODevice::ReadOnly))
        return true;
    error_text = file.errorString();
    return false;
}

}
