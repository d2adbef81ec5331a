/*
 * Holds the non-template part of the Qt dispatch helpers: it turns error codes into Dispatch_error
 * exceptions and reports exceptions from posted work as Qt warnings.
 */
#include "logging/qt_dispatch.h"

#include <QtGlobal>

namespace qvx::qt {

Dispatch_error::Dispatch_error(Dispatch_errc code, const char* message)
    : std::runtime_error(message), m_code(code)
{
}

void throw_dispatch_error(Dispatch_errc code)
{
    switch (code) {
    case Dispatch_errc::null_receiver:
        throw Dispatch_error(code, "Qt dispatch receiver is null.");
    case Dispatch_errc::no_thread:
        throw Dispatch_error(code, "Qt dispatch receiver has no thread affinity.");
    case Dispatch_errc::rejected:
        throw Dispatch_error(code, "Qt rejected the blocking dispatch.");
    case Dispatch_errc::cancelled:
        // Leaves the switch for the throw below, which also catches values outside the
        // enumeration, so the function cannot return.
        break;
    }
    throw Dispatch_error(Dispatch_errc::cancelled, "Qt dispatch was cancelled before execution.");
}

namespace detail {

void Qt_warning_reporter::operator()(std::exception_ptr error) const noexcept
{
    try {
        // A null pointer is ignored, since std::rethrow_exception must not be given one.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        qWarning("qvx::qt::post: Queued target threw an exception: %s", exception.what());
    } catch (...) {
        qWarning("qvx::qt::post: Queued target threw an unknown exception.");
    }
}

}

}
