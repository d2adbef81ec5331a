#pragma once

// The transport's own log lines: one installable callback receives every
// line, so the library runs under any host. The default callback writes to
// the standard streams.

#include <sstream>
#include <string>
#include <type_traits>

namespace corvix {

enum class log_level : int { error = 0, warning = 1, info = 2, verbose = 3 };

using log_callback_type = void (*)(log_level level, const char* text, void* user_data);

// A line under construction; its destructor emits it. Writers end their lines with "\n" themselves.
class Log_stream {
public:
    explicit Log_stream(log_level level, bool enabled = true, std::string suffix = {});
    ~Log_stream();
    Log_stream(const Log_stream&) = delete;
    Log_stream& operator=(const Log_stream&) = delete;

    template <typename Value>
        requires(std::is_arithmetic_v<Value> || std::is_convertible_v<const Value&, std::string_view>)
    Log_stream& operator<<(const Value& value)
    {
        if (m_enabled)
            m_text << value;
        return *this;
    }

private:
    std::ostringstream m_text;
    log_level m_level;
    bool m_enabled;
    std::string m_suffix;
};

// Emits a ready-made text; a null text emits nothing.
void log_raw(log_level level, const char* text);

// Replaces the callback; a null callback restores the default one with null user data.
void set_log_callback(log_callback_type callback, void* user_data);

struct Log_callback_pair {
    log_callback_type callback;
    void* user_data;
};
// The installed pair, for an installer that restores it later.
Log_callback_pair log_callback();

namespace detail {

// Levels 0 and 1 to standard error, the others to standard output, flushed.
void default_log_callback(log_level level, const char* text, void* user_data);

} // namespace detail
} // namespace corvix
