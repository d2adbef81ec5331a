#pragma once

// Whether a native receipt comes from the host process reserved for its registration: through this very
// call, into this bridge, with the registered capability.

#include <cstdint>
#include <string_view>

namespace qvx {

struct Native_receipt_request {
    // False outside a transported request; the ids below are then meaningless.
    bool transported = false;
    std::uint64_t own_process = 0;
    std::uint64_t bridge = 0;
    std::uint64_t registered_host = 0;
    std::uint64_t receiver = 0;
    std::uint64_t sender = 0;
    std::uint64_t message_type = 0;
    std::uint64_t function_instance = 0;
    std::string_view capability;
    std::string_view registered_capability;
};

bool native_receipt_provenance_matches(const Native_receipt_request& request);

} // namespace qvx
