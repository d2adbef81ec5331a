#pragma once

#include "logging/log_entry.h"

#include <QString>
#include <QStringView>

#include <sstream>
#include <string>

// One log record being built; handed to QVX_logger when destroyed.
// Made by the qz_* factories, or constructed directly for the info and external levels or another stream.
class Log_stream {
public:
    Log_stream(Log_entry::Level level, bool enabled, std::string suffix, unsigned long long stream_id);
    // Never copied or moved: the factories return it through guaranteed elision, so one record logs once.
    Log_stream(const Log_stream&) = delete;
    Log_stream& operator=(const Log_stream&) = delete;
    ~Log_stream();

    template <typename T> Log_stream& operator<<(const T& value)
    {
        if (m_enabled)
            m_buffer << value;
        return *this;
    }

    Log_stream& operator<<(const QString& text);
    Log_stream& operator<<(QStringView text);

private:
    std::ostringstream m_buffer;
    Log_entry::Level m_level;
    bool m_enabled;
    std::string m_suffix;
    unsigned long long m_stream_id;
};

Log_stream qz_error();
Log_stream qz_warning();
Log_stream qz_debug_info();
Log_stream qz_debug_warning();
