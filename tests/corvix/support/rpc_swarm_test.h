#pragma once

// A test whose process is the coordinator's of a swarm of corvix_probe nodes.

#include "echo_service.h"
#include "test_swarm.h"

#include <corvix/detail/rpc_call.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace corvix::test {

class Rpc_swarm_test : public ::testing::Test {
protected:
    void start(int children)
    {
        swarm.emplace(CORVIX_PROBE, children);
        ASSERT_TRUE(swarm->ready()) << swarm->why();
    }

    // A call that gives up after 10 s instead of hanging the test.
    template <typename Descriptor, typename... Args> auto call(std::uint64_t target, Args&&... args)
    {
        return Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
            .get_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }

    std::size_t outstanding_calls()
    {
        const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
        return s_outstanding_rpcs().size();
    }

    std::optional<Test_swarm> swarm;
};

} // namespace corvix::test
