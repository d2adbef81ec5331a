#pragma once

// What the reply reader runs for one outstanding call: a reply, a failure
// or a deferral to another function-instance id.

#include <corvix/detail/message_frame.h>

#include <cstdint>
#include <functional>

namespace corvix {

struct Return_handler {
    std::function<void(const Message_prefix&)> on_return;
    std::function<void(const Message_prefix&)> on_exception;
    std::function<void(const Message_prefix&)> on_deferral;
    // The target the call was made to.
    std::uint64_t instance_id = 0;
    // The call this handler completes: several calls of one process may wait under one common id.
    const void* call = nullptr;
};

} // namespace corvix
