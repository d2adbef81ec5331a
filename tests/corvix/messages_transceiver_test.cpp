// Transceivers: construction, publication through the coordinator, what
// their withdrawal sends, and the wait for their running exported methods,
// also when those methods call each other directly or race the destruction.

#include "support/endpoint.h"
#include "support/log_capture.h"
#include "support/process_fixture.h"
#include "support/ring_place.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// A transceiver whose exported methods are called directly from its own process.
class Exporting : public Derived_transceiver<Exporting> {
public:
    Exporting();
    ~Exporting() override;

    // Its own instance id while it lives; 0 once its destruction got past the wait for running methods.
    std::uint64_t identify(std::uint64_t) { return m_self.load(); }
    // Calls identify() on `nested` first when it is not 0, then tries to destroy this object from inside
    // this method: 1 when that was refused with std::logic_error.
    std::uint64_t destroy_inside(std::uint64_t nested);

private:
    // Atomic because identify() may read it on a calling thread while the constructor or
    // destructor stores to it on another.
    std::atomic<std::uint64_t> m_self{0};
    // One callable per exported method, as returned by export_rpc_impl(). The destructor runs them
    // after destroy().
    std::vector<std::function<void()>> m_withdrawals;
};

// Base of the method ids: identify() takes +1 and destroy_inside() +2. A further exported method
// needs an offset of its own.
constexpr std::uint64_t exporting_ids = (std::uint64_t{1} << 63) + 0x7e570000;
using identify_call =
    Transceiver::RPCTC_d<decltype(&Exporting::identify), &Exporting::identify, exporting_ids + 1, true, false>;
using destroy_inside_call = Transceiver::RPCTC_d<decltype(&Exporting::destroy_inside), &Exporting::destroy_inside,
                                                 exporting_ids + 2, true, false>;

// The id is stored last, so a call that got in before that line would read 0 from identify(). The
// tests pass the id on only after construction has finished.
Exporting::Exporting()
{
    construct("", 0);
    m_withdrawals.push_back(export_rpc_impl<identify_call>());
    m_withdrawals.push_back(export_rpc_impl<destroy_inside_call>());
    m_self = instance_id();
}

// destroy() has to be called here and not left to the base destructor: the members are gone by the
// time that one runs, while a method still running needs m_self. Storing 0 straight after the wait
// makes a method that slipped past it visible, since identify() then returns 0 and not the id its
// caller asked for.
Exporting::~Exporting()
{
    destroy();
    m_self = 0;
    for (const std::function<void()>& withdraw : m_withdrawals)
        withdraw();
}

std::uint64_t Exporting::destroy_inside(std::uint64_t nested)
{
    // The nested call goes through the same direct dispatch as the outer one and has returned
    // before destroy() is tried. With this object's own id, the method is thus entered twice and
    // left once, and the outer call must still count as running.
    if (nested != 0)
        rpc_dispatcher<identify_call>::sync(nested, 0);
    try {
        destroy();
    } catch (const std::logic_error&) {
        return 1;
    }
    // Reached only when destroy() returned normally, so 0 tells the caller that the destruction
    // was not refused. An exception of another type passes through to the caller.
    return 0;
}

// Fixture with a runtime whose process has a request ring and a connected coordinator. A
// withdrawal can then take either of two ways, a message in the ring or a call to the coordinator,
// and tests choose between them through communication_state.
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

    // The runtime owns the request ring, which lies under place.path(), so it is ended before the
    // base class tears down.
    void TearDown() override
    {
        runtime.reset();
        Ring_test::TearDown();
    }

    Managed_process& process() { return runtime->process(); }
    // Position up to which the request ring has been published, in bytes because the ring holds
    // chars. It is 0 while nothing was sent and 80 after one 80-byte message.
    std::uint64_t published_head() { return detail::shared(process().request_ring->control()->leading_sequence).load(); }

    std::optional<Process_fixture> runtime;
};

TEST_F(corvix_messages_transceiver, withdrawing_a_published_name_while_paused_writes_one_notification)
{
    // In this state the withdrawal is announced through the ring, and the coordinator's unpublish
    // function must stay uncalled, as checked below.
    process().communication_state = Managed_process::paused;
    std::optional<Endpoint> named(std::in_place, "named");
    const std::uint64_t id = named->instance_id();
    EXPECT_TRUE(named->published());
    EXPECT_EQ(get_instance_id("named"), id);
    EXPECT_TRUE(process().instance_map.contains_key(id));
    named.reset();
    EXPECT_FALSE(process().instance_map.contains_key(id));
    // Fatal on failure, because the checks after it read a message from the ring's memory, which
    // is there only if one was written.
    ASSERT_EQ(published_head(), 80u);
    // The ring was empty before, so its first message starts at the base address.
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
    // Still the 80 bytes of the first notification, so the nameless one added none.
    EXPECT_EQ(published_head(), 80u);
}

TEST_F(corvix_messages_transceiver, withdrawing_while_running_asks_the_coordinator_and_forgets_the_cached_name)
{
    process().communication_state = Managed_process::running;
    std::optional<Endpoint> named(std::in_place, "running");
    EXPECT_EQ(get_instance_id("running"), named->instance_id());
    // Taken after the lookup above, so that the count checked below covers only the lookup that
    // follows the withdrawal.
    const int asked = runtime->coordinator.instance_calls;
    // Called directly and not through the destructor, so that the object can still be asked
    // whether it is published.
    named->destroy();
    EXPECT_FALSE(named->published());
    EXPECT_EQ(runtime->coordinator.unpublish_calls, 1);
    EXPECT_EQ(published_head(), 0u);
    EXPECT_EQ(get_instance_id("running"), 0u);
    // One more question to the coordinator shows that the name was no longer answered from the
    // cache. A stale entry would have left the count unchanged and returned the old id.
    EXPECT_EQ(runtime->coordinator.instance_calls, asked + 1);
    // The destructor runs after an explicit destroy() and must not withdraw a second time.
    named.reset();
    EXPECT_EQ(runtime->coordinator.unpublish_calls, 1);
}

TEST_F(corvix_messages_transceiver, a_refused_withdrawal_and_an_unanswered_one_are_logged_apart)
{
    process().communication_state = Managed_process::running;
    const std::uint64_t silent_coordinator = (std::uint64_t{3} << 56) | 2;
    const struct {
        const char* coordinator;
        std::function<bool(std::uint64_t)> unpublish; // empty: a real call to a coordinator that never answers
        std::string line;                             // after "Unpublishing transceiver instance <id>"
    } rows[] = {
        {"withdraws it", [](std::uint64_t) { return true; }, ""},
        {"holds no such publication", [](std::uint64_t) { return false; },
         " was refused: the coordinator held no such publication.\n"},
        {"never answers", {},
         " gave up after waiting 5 seconds for the coordinator's reply. The coordinator drops the publication "
         "when it detects this process' disconnect.\n"},
    };
    for (const auto& row : rows) {
        // Each row has a name of its own, so a publication left over from a refused or unanswered
        // withdrawal cannot block the next row's construction.
        Endpoint named(std::string("withdrawn-") + row.coordinator);
        const Log_capture log;
        detail::coordinator_calls().unpublish_transceiver = row.unpublish;
        // Switched only after the endpoint was constructed, since its name is published through
        // the working coordinator.
        if (!row.unpublish)
            s_coord_id = silent_coordinator;
        named.destroy();
        // Put back before the checks, because a failing ASSERT leaves the test at once.
        s_coord_id = coordinator_id;
        // Holds for all three rows: the transceiver counts as unpublished whatever the coordinator
        // said, or if it said nothing.
        EXPECT_FALSE(named.published()) << "the coordinator " << row.coordinator;
        const auto lines = log.lines();
        if (row.line.empty()) {
            EXPECT_TRUE(lines.empty()) << "the coordinator " << row.coordinator;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << "the coordinator " << row.coordinator;
        EXPECT_EQ(lines[0].first, log_level::warning);
        EXPECT_EQ(lines[0].second, "Unpublishing transceiver instance " + std::to_string(named.instance_id()) + row.line)
            << "the coordinator " << row.coordinator;
    }
}

TEST_F(corvix_messages_transceiver, construction_needs_a_runtime_and_a_free_name)
{
    // Keeps the name occupied until the test ends, so the second endpoint must fail.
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
    // Restored before `first` and the fixture are destroyed, as both were set up with this
    // runtime.
    s_mproc = saved;
}

TEST_F(corvix_messages_transceiver, a_second_shutdown_waits_for_the_first_and_neither_logs)
{
    const Log_capture log;
    Endpoint target;
    std::promise<void> release;
    std::promise<void> running;
    // Stands in for a running method. It needs a thread of its own, because a shutdown from the
    // thread that holds the guard is a different case, tested below.
    auto method = std::async(std::launch::async, [&] {
        const Rpc_execution_guard guard(target);
        running.set_value();
        release.get_future().wait();
    });
    // Without this wait a shutdown could begin before the guard is taken, and the guard would then
    // be refused.
    running.get_future().wait();
    auto first = std::async(std::launch::async, [&] { target.ensure_rpc_shutdown(); });
    auto second = std::async(std::launch::async, [&] { target.ensure_rpc_shutdown(); });
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    // No further waiting is needed, as the second shutdown was started before the 50 ms wait on
    // the first.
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
        // Makes this thread look like one that is inside a method of `target`, which is what
        // destroy() has to detect.
        const Rpc_execution_guard guard(target);
        try {
            target.destroy();
            ADD_FAILURE() << "the destruction waited for itself";
        } catch (const std::logic_error& error) {
            // rfind() limited to position 0 returns 0 only when the message starts with this text,
            // so whatever follows is left open.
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

TEST_F(corvix_messages_transceiver, an_exported_method_destroying_its_own_object_is_refused_whatever_it_called_first)
{
    enum class Nested { nothing, own_object, other_object };
    const struct {
        const char* before;
        Nested nested;
    } cases[] = {
        {"no call", Nested::nothing},
        {"a direct call on its own object", Nested::own_object},
        {"a direct call on another object", Nested::other_object},
    };
    for (const auto& row : cases) {
        const Log_capture log;
        Exporting target;
        const Exporting other;
        // 0 tells destroy_inside() to skip the nested call.
        const std::uint64_t nested = row.nested == Nested::own_object     ? target.instance_id()
                                     : row.nested == Nested::other_object ? other.instance_id()
                                                                          : 0;
        // Refused at once; a wait for the running method itself would end the process after 30 s.
        EXPECT_EQ(Transceiver::rpc_dispatcher<destroy_inside_call>::sync(target.instance_id(), nested), 1u)
            << "after " << row.before;
        const auto lines = log.lines();
        // The refusal is logged exactly once, and the nested call adds no line of its own.
        ASSERT_EQ(lines.size(), 1u) << "after " << row.before;
        EXPECT_EQ(lines[0].first, log_level::error);
        // Outside its methods it goes as usual.
        target.destroy();
        // m_withdrawals has not run yet, as only the destructor runs it, so destroy() alone must
        // be enough to have calls refused.
        EXPECT_THROW(Transceiver::rpc_dispatcher<identify_call>::sync(target.instance_id(), 0), rpc_unavailable);
    }
}

TEST_F(corvix_messages_transceiver, a_direct_call_racing_its_target_s_destruction_runs_on_that_live_target_or_is_refused)
{
    constexpr int callers = 4;
    constexpr int targets = 2000;
    std::atomic<std::uint64_t> current{0};
    std::atomic<std::uint64_t> answered{0};
    std::atomic<bool> done{false};
    std::atomic<int> misdirected{0};
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&] {
            while (!done.load()) {
                const std::uint64_t id = current.load();
                // No target has been announced yet, so the caller spins until the first id
                // appears.
                if (id == 0)
                    continue;
                try {
                    // A mismatch means either 0, when the method ran after the destructor's wait,
                    // or the id of another object.
                    if (Transceiver::rpc_dispatcher<identify_call>::sync(id, 0) != id)
                        ++misdirected;
                    ++answered;
                } catch (const rpc_unavailable&) {
                }
            }
        });
    }
    for (int made = 0; made < targets; ++made) {
        auto target = std::make_unique<Exporting>();
        // Read before the new id is announced, so that an answer from this target cannot be missed
        // by the loop below. The deadline keeps the test from hanging when no answer comes.
        const std::uint64_t before = answered.load();
        current = target->instance_id();
        // Destroyed while the callers are in the middle of their calls.
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             answered.load() == before && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::yield();
        // `current` keeps the old id until the next round, so callers also go on calling a target
        // that is being destroyed or already gone. They are then refused with rpc_unavailable,
        // which is not counted.
        target.reset();
    }
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(misdirected.load(), 0);
    // Each round that ended before its deadline added at least one answer, so 2000 rounds give at
    // least 2000. This keeps the test from passing when the calls were merely refused.
    EXPECT_GE(answered.load(), static_cast<std::uint64_t>(targets));
}

TEST_F(corvix_messages_transceiver, finding_a_target_does_not_wait_for_its_guard_mutex)
{
    // A caller that waited for this mutex would wait inside the method's target table lock: the other
    // callers of the method would stall behind it and the process would end after 2 s of their effort.
    Exporting held;
    Exporting other;
    std::unique_lock<std::mutex> hold = held.hold_rpc_execution_mutex();
    const auto call = [](const Exporting& target) {
        // The id is copied before the thread starts, so the thread reaches the object only through
        // the dispatcher.
        return std::async(std::launch::async, [id = target.instance_id()] {
            return Transceiver::rpc_dispatcher<identify_call>::sync(id, 0);
        });
    };
    auto on_held = call(held);
    auto on_other = call(other);
    const bool held_answered = on_held.wait_for(10s) == std::future_status::ready;
    const bool other_answered = on_other.wait_for(10s) == std::future_status::ready;
    // Released before the results are checked and fetched: a call that did wait for the mutex can
    // then finish, and the test reports a failure instead of blocking in get().
    hold.unlock();
    EXPECT_TRUE(held_answered);
    EXPECT_TRUE(other_answered);
    EXPECT_EQ(on_held.get(), held.instance_id());
    EXPECT_EQ(on_other.get(), other.instance_id());
}

} // namespace
} // namespace corvix::test
