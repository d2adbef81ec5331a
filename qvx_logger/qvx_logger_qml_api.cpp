/*
 * Each of the four invokable methods picks a level and hands its message to log, which alone adds
 * the prefix, converts the text to UTF-8 and calls the logger singleton.
 */
#include "qvx_logger/qvx_logger_qml_api.h"

#include "logging/qvx_logger.h"

#include <string>

QVX_logger_qml_api::QVX_logger_qml_api(QObject* parent) : QObject(parent) {}

void QVX_logger_qml_api::debug_info(const QString& message)
{
    log(Log_entry::debug_info, message);
}

void QVX_logger_qml_api::info(const QString& message)
{
    log(Log_entry::info, message);
}

void QVX_logger_qml_api::warning(const QString& message)
{
    log(Log_entry::warning, message);
}

void QVX_logger_qml_api::error(const QString& message)
{
    log(Log_entry::error, message);
}

void QVX_logger_qml_api::log(Log_entry::Level level, const QString& text)
{
    QVX_logger::instance()->log(level, "[qml_app] " + text.toStdString(), 0);
}
