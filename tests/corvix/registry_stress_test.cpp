// Threads of the coordinator's process publish, resolve, wait for and
// unpublish names while they activate and deactivate handlers that its
// reader thread is dispatching announcements to, or while the coordinator
// tears down; a ThreadSanitizer build runs the same tests.

#include "support/coordinator_alone.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_handlers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// One lookup a thread makes while the coordinator may be going, and what it must answer for a name that
// the same thread has just published (published) or that was refused (not published).
struct Racing_lookup {
    const char* what;
    std::function<std::uint64_t(const std::string& name)> ask;
    std::function<bool(std::uint64_t answer, std::uint64_t published)> sound;
};

// How the call layer refuses a lookup or a withdrawal on a coordinator that is going.
bool is_call_refusal(const rpc_unavailable& refusal)
{
    const std::string text = refusal.what();
    return text == "Attempted to call an RPC on a target that is shutting down." ||
           text == "Local RPC target no longer available - it may have been shut down.";
}

TEST(corvix_registry_stress, publications_and_lookups_racing_the_coordinator_s_teardown_are_answered_or_refused)
{
    constexpr int racing_threads = 8;
    constexpr int rounds = 200;
    const std::vector<Racing_lookup> lookups = {
        {"name map", [](const std::string& name) { return get_instance_id(name); },
         [](std::uint64_t answer, std::uint64_t published) { return answer == published; }},
        {"resolve_instance", [](const std::string& name) { return detail::resolve_instance_at_coordinator(name); },
         [](std::uint64_t answer, std::uint64_t published) { return answer == published; }},
        {"resolve_type", [](const std::string& name) { return detail::resolve_type_at_coordinator("type " + name); },
         [](std::uint64_t answer, std::uint64_t) { return answer >= 0x80000003; }},
    };

    for (int round = 0; round < rounds; ++round) {
        Coordinator_alone alone;
        std::atomic<int> started{0};
        std::atomic<std::size_t> publications{0};
        std::vector<std::string> faults[racing_threads];
        std::vector<std::thread> workers;
        for (int worker = 0; worker < racing_threads; ++worker) {
            workers.emplace_back([&, worker] {
                std::vector<std::string>& found = faults[worker];
                for (int call = 0;; ++call) {
                    const std::string name = "r" + std::to_string(worker) + "-" + std::to_string(call);
                    const std::uint64_t id = make_instance_id();
                    std::uint64_t published = 0;
                    bool refused = false;
                    try {
                        // A fresh name under a fresh id: a live coordinator takes it.
                        published = detail::publish_at_coordinator(type, id, name);
                        ++publications;
                        if (published != id)
                            found.push_back("publication answered " + std::to_string(published));
                    } catch (const rpc_unavailable& refusal) {
                        refused = true;
                        if (std::string(refusal.what()) != "The local publication coordinator is shutting down.")
                            found.push_back(std::string("publication refused with ") + refusal.what());
                    }
                    for (const Racing_lookup& lookup : lookups) {
                        try {
                            const std::uint64_t answer = lookup.ask(name);
                            if (!lookup.sound(answer, published))
                                found.push_back(std::string(lookup.what) + " answered " + std::to_string(answer));
                        } catch (const rpc_unavailable& refusal) {
                            if (!is_call_refusal(refusal))
                                found.push_back(std::string(lookup.what) + " refused with " + refusal.what());
                        }
                    }
                    // Withdrawn again, as a transceiver's end does: a process holds only so many names at once.
                    if (published != 0) {
                        try {
                            if (detail::unpublish_at_coordinator(published) != detail::Unpublication::withdrawn)
                                found.push_back("withdrawal of a published name refused");
                        } catch (const rpc_unavailable& refusal) {
                            if (!is_call_refusal(refusal))
                                found.push_back(std::string("withdrawal refused with ") + refusal.what());
                        }
                    }
                    // All threads race the teardown together, none far ahead of it.
                    if (call == 0) {
                        ++started;
                        while (started.load() < racing_threads)
                            std::this_thread::yield();
                    }
                    // Once refused, the coordinator is going: every later call is refused too.
                    if (refused)
                        return;
                }
            });
        }
        while (started.load() < racing_threads)
            std::this_thread::yield();
        // Once, the teardown comes only after more publications than a process may hold at a time, as when
        // a loaded machine keeps it from running.
        if (round == 0) {
            while (publications.load() <= detail::Name_table_coordinator::max_publications_per_process)
                std::this_thread::yield();
        }
        alone.end_coordinator();
        for (std::thread& worker : workers)
            worker.join();
        for (int worker = 0; worker < racing_threads; ++worker)
            EXPECT_TRUE(faults[worker].empty()) << "round " << round << ", thread " << worker << ": "
                                                << faults[worker].front();
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace corvix::test
