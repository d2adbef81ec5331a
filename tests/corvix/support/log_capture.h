#pragma once

// The transport's log lines of one test, with their levels, instead of the standard streams.

#include <corvix/detail/log.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvix::test {

class Log_capture {
public:
    Log_capture();
    ~Log_capture();
    Log_capture(const Log_capture&) = delete;
    Log_capture& operator=(const Log_capture&) = delete;

    std::vector<std::pair<log_level, std::string>> lines() const;

private:
    static void receive(log_level level, const char* text, void* user_data);

    mutable std::mutex m_mutex;
    std::vector<std::pair<log_level, std::string>> m_lines;
    Log_callback_pair m_previous;
};

} // namespace corvix::test
