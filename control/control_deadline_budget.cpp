#include "control/control_deadline_budget.h"

namespace qvx::remote_control_internal {

bool QVX_control_deadline_budget::grant_next_page_deadline(unsigned long long* deadline_ns)
{
    return grant_next_page_deadline_at(std::chrono::steady_clock::now(), deadline_ns);
}

bool QVX_control_deadline_budget::grant_next_page_deadline_at(std::chrono::steady_clock::time_point now,
                                                              unsigned long long* deadline_ns)
{
    if (!last_grant || remaining_ns == 0) {
        last_grant = now;
        if (deadline_ns)
            *deadline_ns = remaining_ns;
        return true;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last_grant).count();
    const unsigned long long spent = elapsed > 0 ? static_cast<unsigned long long>(elapsed) : 0;
    if (remaining_ns <= spent) {
        if (deadline_ns)
            *deadline_ns = 0;
        return false;
    }
    remaining_ns -= spent;
    last_grant = now;
    if (deadline_ns)
        *deadline_ns = remaining_ns;
    return true;
}

}
