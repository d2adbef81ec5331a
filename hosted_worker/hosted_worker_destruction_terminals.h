#pragma once

// What a session being destroyed still owes its callers, taken from its delivery registry in one critical
// section. Fixed capacities, the bounds the registry's admission keeps, so that taking it never allocates.

#include "hosted_worker/qvx_hosted_worker_provider_requests.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace qvx {

struct Hosted_worker_lifecycle_terminal_state;

struct Hosted_worker_destruction_terminals {
    // No more provider requests are live at once, and no more terminals of a kind are held.
    static constexpr std::size_t provider_capacity = 8;
    static constexpr std::size_t terminal_capacity = 2;

    std::array<std::optional<QVX_Hosted_worker_provider_request_result>, provider_capacity> provider_results;
    std::size_t provider_result_count = 0;
    // Each in ascending request id order.
    std::array<std::shared_ptr<Hosted_worker_lifecycle_terminal_state>, terminal_capacity> start_terminals;
    std::size_t start_terminal_count = 0;
    std::array<std::shared_ptr<Hosted_worker_lifecycle_terminal_state>, terminal_capacity> close_terminals;
    std::size_t close_terminal_count = 0;
};

}
