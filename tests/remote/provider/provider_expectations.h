#pragma once

// What the tests expect of the calls that reached the provider of the tests' router.

#include "control/control_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qvx::test {

struct Expected_call {
    const char* name;
    std::uint64_t deadline_ns;
};

// The provider saw these calls, in order, each with the bridge's worker as the caller and request "r1".
inline void expect_worker_calls(const std::vector<QVX_control_call>& calls, const std::vector<Expected_call>& expected)
{
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const QVX_control_call& call = calls[at];
        EXPECT_EQ(call.name, expected[at].name);
        EXPECT_EQ(call.deadline_ns_from_now, expected[at].deadline_ns) << expected[at].name;
        EXPECT_EQ(call.context.caller_session_id, "s1");
        EXPECT_EQ(call.context.caller_package_id, "p");
        EXPECT_EQ(call.context.caller_family_id, "f");
        EXPECT_EQ(call.context.caller_worker_generation, 1u);
        EXPECT_EQ(call.request_id, "r1");
        EXPECT_EQ(call.provider_namespace, "t");
    }
}

} // namespace qvx::test
