#pragma once

#include <chrono>
#include <optional>

namespace qvx::remote_control_internal {

// One request's time, shared out over the enumerator calls it makes; 0 means no deadline.
struct QVX_control_deadline_budget {
    unsigned long long remaining_ns = 0;
    std::optional<std::chrono::steady_clock::time_point> last_grant;

    bool grant_next_page_deadline(unsigned long long* deadline_ns);
    // The same grant at a given moment, so the charging can be checked without waiting.
    bool grant_next_page_deadline_at(std::chrono::steady_clock::time_point now,
                                     unsigned long long* deadline_ns);
};

}
