#include <corvix/detail/log.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace corvix {
namespace detail {
namespace {

struct Callback_slot {
    log_callback_type callback = default_log_callback;
    void* user_data = nullptr;
};

Callback_slot& log_callback_storage()
{
    // Used by the exit guard after main returned: never destroyed.
    static Callback_slot& slot = *new Callback_slot;
    return slot;
}

std::mutex& log_mutex()
{
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

// Copies the pair under the mutex and calls outside it, so a callback may log or replace itself.
void emit(log_level level, const char* text)
{
    Callback_slot slot;
    {
        const std::lock_guard<std::mutex> lock(log_mutex());
        slot = log_callback_storage();
    }
    if (!slot.callback)
        return;
    try {
        slot.callback(level, text, slot.user_data);
    } catch (...) {
        // A failing sink must not disturb the thread that logs.
    }
}

} // namespace

void default_log_callback(log_level level, const char* text, void*)
{
    if (!text)
        return;
    std::FILE* stream = static_cast<int>(level) <= static_cast<int>(log_level::warning) ? stderr : stdout;
    std::fwrite(text, 1, std::strlen(text), stream);
    std::fflush(stream);
}

} // namespace detail

Log_stream::Log_stream(log_level level, bool enabled, std::string suffix)
    : m_level(level), m_enabled(enabled), m_suffix(std::move(suffix))
{
}

Log_stream::~Log_stream()
{
    if (!m_enabled)
        return;
    if (!m_suffix.empty())
        m_text << m_suffix;
    const std::string text = m_text.str();
    if (!text.empty())
        detail::emit(m_level, text.c_str());
}

void log_raw(log_level level, const char* text)
{
    if (text)
        detail::emit(level, text);
}

void set_log_callback(log_callback_type callback, void* user_data)
{
    const std::lock_guard<std::mutex> lock(detail::log_mutex());
    detail::log_callback_storage() =
        callback ? detail::Callback_slot{callback, user_data} : detail::Callback_slot{};
}

Log_callback_pair log_callback()
{
    const std::lock_guard<std::mutex> lock(detail::log_mutex());
    return {detail::log_callback_storage().callback, detail::log_callback_storage().user_data};
}

} // namespace corvix
