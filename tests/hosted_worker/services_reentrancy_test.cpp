#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/gate_fixture.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::Qvx_neutral_wake_dispatch_result;
using qvx::Qvx_neutral_worker_host_services;

const QString drain_skipped = QStringLiteral(
    "begin_teardown was reached from a plugin entrypoint or a provider event callback; the provider event "
    "deliveries in flight on other threads are left running instead of drained");

// An entry point calls services on its own thread and returns: only the recursive entry-point lock is held
// while the plug-in runs.
TEST(hosted_worker_services_reentrancy, entry_point_calls_services_on_its_thread)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();
    auto codes = std::async(std::launch::async, [&] {
        return services.run_entrypoint([&] {
            EXPECT_TRUE(services.holds_entrypoint_lock_on_this_thread());
            const int logged = table.log(table.context, 1, "inside");
            const int woken = table.request_wake_after(table.context, 0, 5);
            const int nested = services.run_entrypoint([&] { return table.cancel_wake(table.context, 5); });
            return std::vector<int>{logged, woken, nested};
        });
    });
    EXPECT_EQ(wait_or_abort(codes, "the entry point"), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(services.holds_entrypoint_lock_on_this_thread());
    EXPECT_EQ(services.pending_wake_count(), 0u);
}

// Teardown from inside an entry point while another thread waits to deliver a wake: it skips the drain with
// one log line and returns at once; the waiting delivery then finds the services torn down.
TEST(hosted_worker_services_reentrancy, teardown_inside_entry_point_does_not_wait)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    ASSERT_EQ(services.request_wake_after(0, 11), 0);
    std::atomic<int> wakes_run{0};
    struct Counter {
        static int on_wake(void* instance, uint64_t)
        {
            ++*static_cast<std::atomic<int>*>(instance);
            return 0;
        }
    };
    Log_capture capture;
    std::promise<void> inside;
    std::promise<void> leave;
    auto leave_signal = leave.get_future().share();
    auto entry_point = std::async(std::launch::async, [&] {
        return services.run_entrypoint([&] {
            inside.set_value();
            leave_signal.wait();
            const auto start = std::chrono::steady_clock::now();
            services.begin_teardown();
            return std::chrono::steady_clock::now() - start;
        });
    });
    auto entered = inside.get_future();
    wait_or_abort(entered, "the entry point");
    std::vector<Qvx_neutral_wake_dispatch_result> results;
    auto delivery = std::async(std::launch::async, [&] {
        return services.dispatch_due_wakes(std::chrono::steady_clock::now() + std::chrono::hours(1), &wakes_run,
                                           Counter::on_wake, &results);
    });
    wait_until_or_abort([&] { return services.pending_wake_count() == 0; }, "the delivery taking the wake");
    leave.set_value();
    // A teardown that waited for the delivery would never return, the delivery waiting for this entry point:
    // the bound only has to lie well inside the watchdog's 5 s.
    EXPECT_LT(wait_or_abort(entry_point, "the teardown"), std::chrono::seconds(2));
    EXPECT_EQ(wait_or_abort(delivery, "the delivery"), 5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].result, 5);
    EXPECT_EQ(wakes_run, 0);
    services.begin_teardown();
    EXPECT_EQ(capture.count_containing(drain_skipped), 1);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// Teardown from outside waits until an entry point running on another thread has returned.
TEST(hosted_worker_services_reentrancy, teardown_outside_waits_for_running_entry_point)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    Log_capture capture;
    std::promise<void> inside;
    std::promise<void> leave;
    auto leave_signal = leave.get_future().share();
    std::atomic<bool> returned{false};
    auto entry_point = std::async(std::launch::async, [&] {
        services.run_entrypoint([&] {
            inside.set_value();
            leave_signal.wait();
            returned = true;
        });
    });
    auto entered = inside.get_future();
    wait_or_abort(entered, "the entry point");
    auto teardown = std::async(std::launch::async, [&] {
        services.begin_teardown();
        return returned.load();
    });
    EXPECT_EQ(teardown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    leave.set_value();
    EXPECT_TRUE(wait_or_abort(teardown, "the teardown"));
    wait_or_abort(entry_point, "the entry point's return");
    EXPECT_EQ(capture.count_containing(drain_skipped), 0);
}

}
}
