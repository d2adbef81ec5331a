#include "hosted_worker/qvx_framework_capabilities.h"

#include <QLatin1StringView>

namespace qvx {
namespace {

struct Capability {
    QLatin1StringView name;
    std::uint64_t bit;
};

constexpr Capability capabilities[] = {
    {QLatin1StringView("remote_ui"), 1},
    {QLatin1StringView("runtime_controls"), 2},
    {QLatin1StringView("wake"), 4},
    {QLatin1StringView("provider_actions_states"), 8},
    {QLatin1StringView("provider_subscriptions_events"), 16},
    {QLatin1StringView("whole_message_input"), 32},
};

}

std::uint64_t qvx_framework_capability_bit(const QString& name)
{
    for (const Capability& capability : capabilities) {
        if (name == capability.name)
            return capability.bit;
    }
    return 0;
}

std::uint64_t qvx_framework_capability_mask(const QStringList& names)
{
    std::uint64_t mask = 0;
    for (const QString& name : names)
        mask |= qvx_framework_capability_bit(name);
    return mask;
}

}
