#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/log.h>

#include <exception>

namespace corvix::detail {

void Exception_boundary::run_protected(const char* label, const std::function<void()>& body) noexcept
{
    try {
        body();
    } catch (const std::exception& exception) {
        try {
            Log_stream(log_level::warning) << "[corvix] Exception at boundary '" << label << "': " << exception.what()
                                           << "\n";
        } catch (...) {
        }
    } catch (...) {
        try {
            Log_stream(log_level::warning) << "[corvix] Unknown exception at boundary '" << label << "'\n";
        } catch (...) {
        }
    }
}

} // namespace corvix::detail
