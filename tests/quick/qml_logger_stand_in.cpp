/*
 * Gives QML one logging call for each of four levels, all passing through a helper that turns the
 * value into text, tags it and hands it to the process logger.
 */
#include "tests/quick/qml_logger_stand_in.h"

#include "logging/qvx_logger.h"

namespace sorvane::test {
namespace {

void log_qml_message(Log_entry::Level level, const QVariant& message)
{
    // The number 42 is logged as "[qml_app] 42"; a value with no text form leaves only the tag.
    const QString text = QStringLiteral("[qml_app] ") + message.toString();
    QVX_logger::instance()->log(level, text.toStdString(), 0);
}

}

void Qml_logger_stand_in::debug_info(const QVariant& message) const
{
    log_qml_message(Log_entry::debug_info, message);
}

void Qml_logger_stand_in::info(const QVariant& message) const
{
    log_qml_message(Log_entry::info, message);
}

void Qml_logger_stand_in::warning(const QVariant& message) const
{
    log_qml_message(Log_entry::warning, message);
}

void Qml_logger_stand_in::error(const QVariant& message) const
{
    log_qml_message(Log_entry::error, message);
}

}
