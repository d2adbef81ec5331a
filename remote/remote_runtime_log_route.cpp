// The transport's log lines in the application log, marked "[corvix]"; a line that the logger itself causes
// while forwarding goes to standard error instead of back into the logger.

#include "remote/qvx_remote_runtime.h"
#include "remote/remote_runtime_state.h"

#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <corvix/detail/log.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qvx::remote_runtime {
namespace {

thread_local bool forwarding = false;

struct Corvix_log_route {
    corvix::Log_callback_pair previous{nullptr, nullptr};
};

Corvix_log_route& log_route()
{
    static Corvix_log_route route;
    return route;
}

void write_to_stderr(const char* text)
{
    std::fprintf(stderr, "[corvix] %s\n", text);
}

void forward_corvix_log(corvix::log_level level, const char* text, void*)
{
    if (!text || !*text)
        return;
    if (forwarding) {
        write_to_stderr(text);
        return;
    }
    forwarding = true;
    try {
        switch (static_cast<int>(level)) {
        case 0:
            qz_error() << "[corvix]" << text;
            break;
        case 1:
            qz_warning() << "[corvix]" << text;
            break;
        case 2:
        case 3:
            qz_debug_info() << "[corvix]" << text;
            break;
        default:
            break;
        }
    } catch (...) {
        write_to_stderr(text);
    }
    forwarding = false;
}

void remove_log_route()
{
    const corvix::Log_callback_pair previous = log_route().previous;
    corvix::set_log_callback(previous.callback ? previous.callback : corvix::detail::default_log_callback,
                             previous.user_data);
}

} // namespace

void install_log_route()
{
    static std::once_flag once;
    std::call_once(once, [] {
        log_route().previous = corvix::log_callback();
        corvix::set_log_callback(forward_corvix_log, nullptr);
        std::atexit(remove_log_route);
    });
}

} // namespace qvx::remote_runtime

void qvx::QVX_RemoteRuntime::install_logging()
{
    QVX_logger::instance();
    remote_runtime::install_log_route();
}
