#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace qvx::filesystem_observation::detail {

// The registry's shared byte budget for directory expansion.
struct Plan_budget {
    std::atomic<unsigned long long> used{0};
    unsigned long long limit = 0;
};

// Bytes held on a plan budget; they return to it when the last reference goes, on any thread.
struct Plan_charge {
    explicit Plan_charge(std::shared_ptr<Plan_budget> owner) : budget(std::move(owner)) {}
    ~Plan_charge();
    Plan_charge(const Plan_charge&) = delete;
    Plan_charge& operator=(const Plan_charge&) = delete;

    std::shared_ptr<Plan_budget> budget;
    unsigned long long bytes = 0;
};

// Null when refused: an overflow or an allocation failure writes its text into error, a refused
// budget (only with enforce) leaves error as the caller set it.
std::shared_ptr<Plan_charge> reserve_plan(const std::shared_ptr<Plan_budget>& budget,
                                          unsigned long long bytes, bool enforce, QString& error);

}
