/*
 * Reserves bytes on a shared counter with an atomic retry loop and gives them back when the charge
 * is destroyed.
 */
#include "filesystem_observation/plan_budget.h"

#include <new>

namespace qvx::filesystem_observation::detail {

Plan_charge::~Plan_charge()
{
    if (budget && bytes != 0)
        budget->used.fetch_sub(bytes);
}

std::shared_ptr<Plan_charge> reserve_plan(const std::shared_ptr<Plan_budget>& budget,
                                          unsigned long long bytes, bool enforce, QString& error)
{
    std::shared_ptr<Plan_charge> charge;
    try {
        // Allocated before anything is counted, so a failure here or a later refusal leaves
        // nothing to undo.
        charge = std::make_shared<Plan_charge>(budget);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Directory observation plan allocation failed");
        return nullptr;
    }
    unsigned long long used = budget->used.load();
    for (;;) {
        if (used + bytes < used) {
            error = QStringLiteral("Directory observation plan accounting overflow");
            return nullptr;
        }
        // Subtracting avoids overflow: with limit 100 and 30 bytes, 70 used passes and 71 is
        // refused.
        if (enforce && (bytes > budget->limit || used > budget->limit - bytes))
            return nullptr;
        // A failed exchange reloads the used count, so both checks run again.
        if (budget->used.compare_exchange_weak(used, used + bytes)) {
            charge->bytes = bytes;
            return charge;
        }
    }
}

}
