// Four threads of the coordinator's process publish, resolve, wait for and
// unpublish names while they activate and deactivate handlers that its
// reader thread is dispatching announcements to; a ThreadSanitizer build
// runs the same test.

#include "support/coordinator_alone.h"

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_handlers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

constexpr std::uint64_t type = 0x80000010;
constexpr int threads = 4;
constexpr int rounds_per_thread = 2500;
constexpr int names_per_thread = 8;

TEST(corvix_registry_stress,
     publications_waits_and_handler_changes_of_four_threads_leave_a_consistent_registry)
{
    Coordinator_alone alone;
    Managed_process& process = alone.process();
    Stand_in_coordinator& coordinator = alone.coordinator();
    detail::activate_runtime_handlers(process);
    std::atomic<int> announced{0};
    const auto counting = [&announced](const Message_prefix&) { ++announced; };
    process.activate_impl(detail::Name_table_coordinator::sm_body_type_instance_published::id(), counting,
                          s_coord_id);

    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker) {
        workers.emplace_back([&, worker] {
            const std::uint64_t waiter = (static_cast<std::uint64_t>(3 + worker) << 56) | 1;
            Message_prefix request{};
            request.sender_instance_id = waiter;
            request.receiver_instance_id = s_coord_id;
            for (int round = 0; round < rounds_per_thread; ++round) {
                const int slot = round % names_per_thread;
                const std::string name = "w" + std::to_string(worker) + "-" + std::to_string(slot);
                const std::uint64_t id = s_mproc_id + 5000 + worker * names_per_thread + slot;
                const std::function<void()> deactivate = process.activate_impl(
                    detail::Name_table_coordinator::sm_body_type_instance_published::id(), counting,
                    s_coord_id);

                request.function_instance_id = waiter + round;
                s_tl_current_message = &request;
                const std::uint64_t waited = coordinator.wait_for_instance(name);
                s_tl_current_message = nullptr;
                s_tl_rpc_reply_deferred = false;
                const bool published = coordinator.publish_local_transceiver(type, id, name) == id;
                const bool resolved = coordinator.resolve_instance(name) == id;
                const bool unpublished = coordinator.unpublish_transceiver(id);
                deactivate();
                if (waited != 0 || !published || !resolved || !unpublished)
                    ++failures;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(coordinator.waiting_callers(), 0u);
    for (int worker = 0; worker < threads; ++worker) {
        for (int slot = 0; slot < names_per_thread; ++slot)
            EXPECT_EQ(coordinator.resolve_instance("w" + std::to_string(worker) + "-" + std::to_string(slot)),
                      0u);
    }
    EXPECT_GT(announced.load(), 0);
}

} // namespace
} // namespace corvix::test
