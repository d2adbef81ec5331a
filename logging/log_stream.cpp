/*
 * Collects the pieces of one log record and hands the finished text to QVX_logger when the object
 * is destroyed. A disabled stream drops what is streamed into it and logs nothing. The qz_*
 * factories differ only in their level: all are enabled, have no suffix and write to stream 0.
 */
#include "logging/log_stream.h"

#include "logging/qvx_logger.h"

#include <QByteArray>

#include <cstdio>
#include <exception>
#include <utility>

Log_stream::Log_stream(Log_entry::Level level, bool enabled, std::string suffix, unsigned long long stream_id)
    : m_level(level), m_enabled(enabled), m_suffix(std::move(suffix)), m_stream_id(stream_id)
{
}

Log_stream::~Log_stream()
{
    if (!m_enabled)
        return;
    // Logging happens at the end of the caller's expression: nothing may escape into the caller.
    try {
        std::string text = m_buffer.str();
        text += m_suffix;
        QVX_logger::instance()->log(m_level, text, m_stream_id);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Exception in Log_stream destructor: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception in Log_stream destructor.\n");
    }
}

Log_stream& Log_stream::operator<<(const QString& text)
{
    // The view overload does the enabled check and the conversion, so both string types behave
    // alike.
    return *this << QStringView(text);
}

Log_stream& Log_stream::operator<<(QStringView text)
{
    if (m_enabled) {
        // The buffer holds bytes, so text goes in as UTF-8. Passing the length keeps embedded null
        // characters.
        const QByteArray utf8 = text.toUtf8();
        m_buffer.write(utf8.constData(), utf8.size());
    }
    return *this;
}

Log_stream qz_error()
{
    return Log_stream(Log_entry::error, true, std::string(), 0);
}

Log_stream qz_warning()
{
    return Log_stream(Log_entry::warning, true, std::string(), 0);
}

Log_stream qz_debug_info()
{
    return Log_stream(Log_entry::debug_info, true, std::string(), 0);
}

Log_stream qz_debug_warning()
{
    return Log_stream(Log_entry::debug_warning, true, std::string(), 0);
}
