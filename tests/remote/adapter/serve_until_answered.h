#pragma once

#include <corvix/detail/rpc_call.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>

namespace qvx::test {

// Serves the owner's event loop until the call answered, for calls that the bridge hands to this thread
// (surface creation blocks the host's call until the owner handled it); nothing after 30 s or on a failure.
template <typename Handle> std::optional<std::string> answer_while_serving(Handle handle)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (handle.wait_until(std::chrono::steady_clock::now() + 5ms) == corvix::detail::Rpc_wait_status::timed_out) {
        if (std::chrono::steady_clock::now() > until)
            return std::nullopt;
        QCoreApplication::processEvents();
    }
    try {
        return handle.get();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}
