#include "logging/log_time_stamp.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

std::string current_log_time_stamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Formatting dominates the cost of a short entry; the text changes only once a second.
    thread_local std::time_t cached_second = -1;
    thread_local std::string cached_text;
    if (now == cached_second)
        return cached_text;

    std::tm local{};
    localtime_r(&now, &local);
    // The classic locale keeps lines and file names the same whatever the user's locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%Y-%b-%d %H:%M:%S");
    cached_second = now;
    cached_text = out.str();
    return cached_text;
}
