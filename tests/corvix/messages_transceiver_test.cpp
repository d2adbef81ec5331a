// Transceivers: construction, publication through the coordinator, what
// their withdrawal sends, and the wait for their running exported methods.

#include "support/endpoint.h"
#include "support/log_capture.h"
#include "support/process_fixture.h"
#include "support/ring_place.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

class corvix_messages_transceiver : public Ring_test {
protected:
    corvix_messages_transceiver()
    {
        threads_used = true;
        runtime.emplace();
        Managed_process& process = runtime->process();
        process.request_ring = std::make_unique<Ring_W<char>>(
            place.path(), get_base_filename("req", own_process_id, 0, 0), Message_ring_R::ring_size,
            ring_directory_policy::private_directory);
        // A reader of the coordinator's process: the transport is connected.
        process.peer_readers[process_id_of(coordinator_id)] = nullptr;
    }

    void TearDown() override
    {
        runtime.reset();
        Ring_test::TearDown();
    }

    Managed_process& process() { return runtime->process(); }
    std::uint64_t published_head() { return detail::shared(process().request_ring->control()->leading_sequence).load(); }

    std::optional<Process_fixture> runtime;
};

TEST_F(corvix_messages_transceiver, withdrawing_a_published_name_while_paused_writes_one_notification)
{
    process().communication_state = Managed_process::paused;
    std::optional<Endpoint> named(std::in_place, "named");
    const std::uint64_t id = named->instance_id();
    EXPECT_TRUE(named->published());
    EXPECT_EQ(get_instance_id("named"), id);
    EXPECT_TRUE(process().instance_map.contains_key(id));
    named.reset();
    EXPECT_FALSE(process().instance_map.contains_key(id));
    ASSERT_EQ(published_head(), 80u);
    const auto& notify = *reinterpret_cast<const Managed_process::sm_body_type_unpublish_transceiver_notify*>(
        process().request_ring->base());
    EXPECT_EQ(notify.prefix.message_type_id, 16u);
    EXPECT_EQ(notify.prefix.bytes_to_next_message, 80u);
    EXPECT_EQ(notify.prefix.sender_instance_id, own_process_id);
    EXPECT_EQ(notify.prefix.receiver_instance_id, wildcard_remote);
    EXPECT_EQ(notify.prefix.function_instance_id, 0u);
    EXPECT_EQ(notify.body.instance_id, id);
    EXPECT_EQ(runtime->coordinator.unpublish_calls, 0);

    // Nameless, it is never published and its end sends nothing.
    std::optional<Endpoint> nameless(std::in_place);
    EXPECT_FALSE(nameless->published());
    nameless.reset();
    EXPECT_EQ(published_head(), 80u);
}

TEST_F(corvix_messages_transceiver, withdrawing_while_running_asks_the_coordinator_and_forgets_the_cached_name)
{
    process().communication_state = Managed_process::running;
    std::optional<Endpoint> named(std::in_place, "running");
    EXPECT_EQ(get_instance_id("running"), named->instance_id());
    const int asked = runtime->coordinator.instance_calls;
    named->destroy();
    EXPECT_FALSE(named->published());
    EXPECT_EQ(runtime->coordinator.unpublish_calls, 1);
    EXPECT_EQ(published_head(), 0u);
    EXPECT_EQ(get_instance_id("running"), 0u);
    EXPECT_EQ(runtime->coordinator.instance_calls, asked + 1);
    named.reset();
    EXPECT_EQ(runtime->coordinator.unpublish_calls, 1);
}

TEST_F(corvix_messages_transceiver, construction_needs_a_runtime_and_a_free_name)
{
    const Endpoint first("taken");
    try {
        const Endpoint second("taken");
        ADD_FAILURE() << "a taken name was published twice";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Transceiver name assignment failed.");
    }
    Managed_process* const saved = s_mproc;
    s_mproc = nullptr;
    try {
        const Endpoint orphan;
        ADD_FAILURE() << "a transceiver was made without a runtime";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to create a Transceiver. Corvix is possibly not initialized.");
    }
    s_mproc = saved;
}

TEST_F(corvix_messages_transceiver, a_second_shutdown_waits_for_the_first_and_neither_logs)
{
    const Log_capture log;
    Endpoint target;
    std::promise<void> release;
    std::promise<void> running;
    auto method = std::async(std::launch::async, [&] {
        const Rpc_execution_guard guard(target);
        running.set_value();
        release.get_future().wait();
    });
    running.get_future().wait();
    auto first = std::async(std::launch::async, [&] { target.ensure_rpc_shutdown(); });
    auto second = std::async(std::launch::async, [&] { target.ensure_rpc_shutdown(); });
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    // No new method starts once shutdown began.
    EXPECT_FALSE(Rpc_execution_guard(target));
    release.set_value();
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    method.get();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(corvix_messages_transceiver, destroying_a_transceiver_from_its_own_method_is_refused)
{
    const Log_capture log;
    Endpoint target;
    {
        const Rpc_execution_guard guard(target);
        try {
            target.destroy();
            ADD_FAILURE() << "the destruction waited for itself";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Transceiver instance " + std::to_string(target.instance_id()) +
                                                          " was destroyed from inside one of its own RPC handlers.",
                                                      0),
                      0u);
        }
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, log_level::error);
}

} // namespace
} // namespace corvix::test
