/*
 * Takes over the log callback for the lifetime of a capture and puts the earlier callback back
 * afterwards, so nested captures must end in reverse order. A mutex guards the lines between
 * logging and reading.
 */
#include "log_capture.h"

namespace corvix::test {

Log_capture::Log_capture() : m_previous(log_callback())
{
    set_log_callback(&Log_capture::receive, this);
}

Log_capture::~Log_capture()
{
    set_log_callback(m_previous.callback, m_previous.user_data);
}

std::vector<std::pair<log_level, std::string>> Log_capture::lines() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void Log_capture::receive(log_level level, const char* text, void* user_data)
{
    auto* capture = static_cast<Log_capture*>(user_data);
    const std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_lines.emplace_back(level, text);
}

} // namespace corvix::test
