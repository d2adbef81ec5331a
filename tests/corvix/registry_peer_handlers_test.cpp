// The handlers of the runtime's own messages in a process outside the
// coordinator's (announcements of publications and withdrawals, the
// coordinator's process dying) and the keys every process activates them
// under, the coordinator's process widening "any remote" to "any sender".

#include "support/coordinator_alone.h"
#include "support/process_fixture.h"

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/messaging/reader_shared.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_handlers.h>
#include <corvix/detail/rpc_call.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

// Feeds hand-built frames to the handlers for publications, withdrawals and termination reports,
// then looks at what changed in one process object: its cached names, waiting callbacks,
// outstanding calls and communication state. The fixture enters calls into a process-wide set and
// takes them out again, so one test does not affect the next. Stopping has two steps: the handler
// cancels calls and stops the transport, and the work it queues, run by hand here, moves the state
// to stopped. Two further tests read the handler registry to see under which type and sender keys
// handlers end up.
constexpr std::uint64_t type = 0x80000010;
constexpr std::uint64_t coordinator_process = (std::uint64_t{1} << 56) | 1;

// The process index sits in the top byte and the low part names a transceiver inside it:
// of_process(3, 5) is 0x0300000000000005. The default low part 1 is the process's own id, and
// of_process(1) equals coordinator_process.
constexpr std::uint64_t of_process(std::uint64_t index, std::uint64_t low = 1)
{
    return (index << 56) | low;
}

// An announcement frame as the coordinator writes it: 96 bytes and the name, rounded to 16.
std::vector<std::uint64_t> announcement(std::uint64_t message_type, std::uint64_t instance_id,
                                        const std::string& name)
{
    // For the name "n" this gives (96 + 1 + 15) / 16 * 16 = 112 bytes, so 14 words.
    const std::size_t length = (96 + name.size() + 15) / 16 * 16;
    // Eight-byte words give the frame the alignment its prefix needs, and the vector's zero fill
    // covers the padding after the name.
    std::vector<std::uint64_t> words(length / 8);
    auto* frame = reinterpret_cast<char*>(words.data());
    Message_prefix prefix{};
    prefix.magic = message_magic;
    prefix.bytes_to_next_message = static_cast<std::uint32_t>(length);
    prefix.message_type_id = message_type;
    prefix.sender_instance_id = coordinator_id;
    prefix.receiver_instance_id = wildcard_all;
    std::memcpy(frame, &prefix, sizeof prefix);
    // Four words from offset 64 end at 64 + 32 = 96, exactly where the name's bytes begin.
    const std::uint64_t fields[] = {type, instance_id, name.size(), 16};
    std::memcpy(frame + 64, fields, sizeof fields);
    std::memcpy(frame + 96, name.data(), name.size());
    return words;
}

// The reference points into the vector's storage. A temporary from announcement() lives until the
// end of the full expression, long enough for a handler call but not for a reference kept beyond
// that statement.
const Message_prefix& as_frame(const std::vector<std::uint64_t>& words)
{
    return *reinterpret_cast<const Message_prefix*>(words.data());
}

class corvix_registry_peer_handlers : public ::testing::Test {
protected:
    // The set of outstanding calls outlives the fixture and holds bare addresses, so they must
    // leave it before the members, and with them the call records, are destroyed.
    ~corvix_registry_peer_handlers() override
    {
        for (const auto& call : calls) {
            const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
            s_outstanding_rpcs().erase(call.get());
        }
        // A test that fails before its queued work has run would otherwise leave that work, or the
        // reader flag, to the next test.
        tl_is_req_thread = false;
        tl_post_handler_function = nullptr;
    }

    // A call of this process waiting for an answer from the target.
    Outstanding_rpc_control& pending_call(std::uint64_t target)
    {
        // Each record is allocated on its own, so its address in the set stays valid when the
        // vector grows. The target is filled in before the record is inserted, where other code
        // can find it.
        calls.push_back(std::make_unique<Outstanding_rpc_control>());
        calls.back()->target_instance_id = target;
        const std::lock_guard<std::mutex> lock(s_outstanding_rpcs_mutex());
        s_outstanding_rpcs().insert(calls.back().get());
        return *calls.back();
    }

    // Serves both to fill the cache and to probe it. A name still cached returns its old id; a
    // forgotten one asks the lambda and returns the answer passed here, so the result tells which
    // of the two happened.
    std::uint64_t cached(const std::string& name, std::uint64_t answer)
    {
        return runtime.process().instance_name_cache.resolve(name,
                                                             [answer](const std::string&) { return answer; });
    }

    // On a reader thread, as the handlers run: what they queue runs after them.
    template <typename Handler> void handle_on_reader(Handler&& handler, const Message_prefix& frame)
    {
        // The flag is lowered again after the handler, but queued work stays until
        // run_post_handler is called, which lets a test look at the state in between.
        tl_is_req_thread = true;
        handler(runtime.process(), frame);
        tl_is_req_thread = false;
    }

    Process_fixture runtime;
    std::vector<std::unique_ptr<Outstanding_rpc_control>> calls;
};

TEST_F(corvix_registry_peer_handlers,
       an_announced_publication_forgets_the_cached_name_and_runs_its_waiting_callbacks)
{
    Managed_process& process = runtime.process();
    ASSERT_EQ(cached("n", 5), 5u);
    std::vector<std::string> ran;
    // Each callback removes itself, as one that waits must.
    const auto waiting = [&](const std::string& label) {
        // The label is copied because the callback outlives this call. The callback takes the
        // waiters' mutex, which is not recursive, so the handler must not hold it while calling.
        // Popping the front removes the callback's own entry only if callbacks run in list order.
        return [&process, &ran, label] {
            ran.push_back(label);
            const std::lock_guard<std::mutex> lock(process.publication_waiters_mutex);
            process.publication_waiters[{type, "n"}].pop_front();
        };
    };
    process.publication_waiters[{type, "n"}] = {waiting("first"), waiting("second")};
    // A key with an empty list has nothing to run, yet the announcement must still remove it.
    process.publication_waiters[{type, "empty"}] = {};
    // The same name under another type must neither run nor disappear.
    process.publication_waiters[{type + 1, "n"}] = {[&ran] { ran.push_back("other type"); }};

    using Published = detail::Name_table_coordinator::sm_body_type_instance_published;
    detail::handle_instance_published(process, as_frame(announcement(Published::id(), 7, "n")));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(cached("n", 6), 6u);
    detail::handle_instance_published(process, as_frame(announcement(Published::id(), 8, "empty")));
    detail::handle_instance_published(process, as_frame(announcement(Published::id(), 9, "nobody")));
    // Keys are written as type offset and name, so "1:n" is the waiter of type + 1. A leftover
    // "0:nobody" would show that merely looking up a name without waiters had created an entry.
    std::set<std::string> left;
    for (const auto& entry : process.publication_waiters)
        left.insert(std::to_string(entry.first.first - type) + ":" + entry.first.second);
    EXPECT_EQ(left, (std::set<std::string>{"1:n"}));
}

TEST_F(
    corvix_registry_peer_handlers,
    a_withdrawn_process_loses_its_names_and_calls_and_the_coordinator_s_stops_this_process_after_the_handler)
{
    using Unpublished = detail::Name_table_coordinator::sm_body_type_instance_unpublished;
    Managed_process& process = runtime.process();
    // Starting from running makes the later change to stopped visible.
    process.communication_state = Managed_process::running;
    cached("a", of_process(3, 5));
    cached("b", of_process(3, 6));
    cached("c", of_process(4, 5));
    const Outstanding_rpc_control& to_three = pending_call(of_process(3, 5));
    const Outstanding_rpc_control& to_four = pending_call(of_process(4, 5));
    const Outstanding_rpc_control& to_coordinator = pending_call(coordinator_id);

    // One transceiver: its name only, if it still names it.
    detail::handle_instance_unpublished(process,
                                        as_frame(announcement(Unpublished::id(), of_process(4, 6), "c")));
    // The announcement withdraws id (4, 6) under the name "c", but the cache holds (4, 5) for it,
    // so the entry stays. A forgotten entry would have answered 0.
    EXPECT_EQ(cached("c", 0), of_process(4, 5));
    detail::handle_instance_unpublished(process,
                                        as_frame(announcement(Unpublished::id(), of_process(3, 5), "a")));
    EXPECT_EQ(cached("a", 0), 0u);
    // Even a call to the very id just withdrawn goes on waiting; only the departure of a whole
    // process cancels calls.
    EXPECT_TRUE(to_three.pending);

    // A whole process: every name it held and the calls waiting on it.
    detail::handle_instance_unpublished(process,
                                        as_frame(announcement(Unpublished::id(), of_process(3), "p3")));
    // The low part 1 marks the whole process, so "b" goes although it was cached under (3, 6) and
    // the announcement names "p3".
    EXPECT_EQ(cached("b", 0), 0u);
    EXPECT_EQ(cached("c", 0), of_process(4, 5));
    EXPECT_TRUE(to_three.cancelled);
    EXPECT_TRUE(to_four.pending);
    EXPECT_FALSE(process.transport_stopped.load());

    handle_on_reader(detail::handle_instance_unpublished,
                     as_frame(announcement(Unpublished::id(), coordinator_process, "coordinator")));
    EXPECT_TRUE(to_coordinator.cancelled);
    EXPECT_TRUE(to_four.pending);
    EXPECT_TRUE(process.transport_stopped.load());
    // The handler has stopped the transport and cancelled the calls, but the state changes only
    // when the queued work runs below.
    EXPECT_EQ(process.communication_state.load(), Managed_process::running);
    try {
        // The target's process has not been withdrawn, so the refusal comes from the stopped
        // transport. It is thrown by the call itself, not by waiting on its result.
        Transceiver::rpc_async_impl<coordinator_rpc::wait_for_instance>(of_process(4, 5), std::string("x"));
        ADD_FAILURE() << "a call started";
    } catch (const rpc_cancelled& refusal) {
        EXPECT_STREQ(refusal.what(), "RPC transport has stopped.");
    }
    detail::run_post_handler();
    EXPECT_EQ(process.communication_state.load(), Managed_process::stopped);
}

TEST_F(corvix_registry_peer_handlers, only_the_coordinator_s_process_dying_stops_this_process)
{
    Managed_process& process = runtime.process();
    process.communication_state = Managed_process::running;
    const Outstanding_rpc_control& to_three = pending_call(of_process(3, 5));
    const Outstanding_rpc_control& to_coordinator = pending_call(coordinator_id);
    Managed_process::sm_body_type_terminated_abnormally report{};
    report.prefix.magic = message_magic;
    report.prefix.bytes_to_next_message = sizeof report;
    report.prefix.message_type_id = Managed_process::sm_body_type_terminated_abnormally::id();
    report.prefix.receiver_instance_id = wildcard_remote;
    report.body.signal_number = 11;

    // Another process, one of the coordinator's services, the coordinator's process itself.
    for (const std::uint64_t other : {of_process(3), coordinator_id}) {
        // The report counts by its exact sender: coordinator_id does not stop this process, only
        // coordinator_process does.
        report.prefix.sender_instance_id = other;
        handle_on_reader(detail::handle_coordinator_termination_report, report.prefix);
        EXPECT_FALSE(process.transport_stopped.load());
        EXPECT_TRUE(to_three.pending);
        EXPECT_TRUE(to_coordinator.pending);
        EXPECT_FALSE(tl_post_handler_function);
    }
    report.prefix.sender_instance_id = coordinator_process;
    handle_on_reader(detail::handle_coordinator_termination_report, report.prefix);
    EXPECT_TRUE(process.transport_stopped.load());
    EXPECT_TRUE(to_coordinator.cancelled);
    // A termination report of the coordinator's process cancels the calls to that process and
    // leaves those to others waiting.
    EXPECT_TRUE(to_three.pending);
    EXPECT_EQ(process.communication_state.load(), Managed_process::running);
    detail::run_post_handler();
    EXPECT_EQ(process.communication_state.load(), Managed_process::stopped);
}

// Type id → sender keys with handlers.
std::map<std::uint64_t, std::set<std::uint64_t>> handler_keys(Managed_process& process)
{
    std::map<std::uint64_t, std::set<std::uint64_t>> keys;
    const std::lock_guard<std::recursive_mutex> lock(process.handler_mutex);
    for (const auto& [type_id, senders] : process.handler_registry) {
        for (const auto& [sender, slots] : senders) {
            // A key whose handler list is empty counts as absent, so the tests do not depend on
            // whether deactivation also removes the key.
            if (!slots.empty())
                keys[type_id].insert(sender);
        }
    }
    return keys;
}

TEST(corvix_registry_peer_handler_keys,
     a_process_outside_the_coordinator_s_hears_the_coordinator_and_any_remote_sender)
{
    Process_fixture runtime;
    detail::activate_runtime_handlers(runtime.process());
    EXPECT_EQ(handler_keys(runtime.process()), (std::map<std::uint64_t, std::set<std::uint64_t>>{
                                                   {14, {coordinator_id}},
                                                   {15, {coordinator_id}},
                                                   {0x80000001, {wildcard_remote}},
                                               }));
}

// The handler is activated for wildcard_remote but must be found under wildcard_all. Its
// deactivation is called three times, twice from inside the handler, and must take effect once and
// do no harm afterwards.
TEST(corvix_registry_peer_handler_keys,
     the_coordinator_s_process_widens_any_remote_to_any_sender_and_deactivations_return)
{
    Coordinator_alone alone;
    Managed_process& process = alone.process();
    detail::activate_runtime_handlers(process);
    EXPECT_EQ(handler_keys(process), (std::map<std::uint64_t, std::set<std::uint64_t>>{
                                         {14, {s_coord_id}},
                                         {16, {wildcard_all}},
                                         {0x80000001, {wildcard_all}},
                                     }));

    // A handler that deactivates itself twice while it runs; once more from outside.
    constexpr std::uint64_t event = (std::uint64_t{1} << 63) + 41;
    int runs = 0;
    std::function<void()> deactivate;
    // The handler captures the function object by reference, so it can call what activate_impl
    // returns although that value is assigned only after the handler has been built.
    deactivate = process.activate_impl(
        event,
        [&](const Message_prefix&) {
            ++runs;
            deactivate();
            deactivate();
        },
        wildcard_remote);
    EXPECT_EQ(handler_keys(process)[event], std::set<std::uint64_t>{wildcard_all});
    Message_prefix frame{};
    frame.message_type_id = event;
    frame.sender_instance_id = of_process(3, 9);
    frame.receiver_instance_id = wildcard_remote;
    // All three keys are offered but only wildcard_all has a handler, so the first dispatch runs
    // it once. The second finds it gone, which keeps runs at 1.
    dispatch_event_handlers(frame, {frame.sender_instance_id, wildcard_remote, wildcard_all});
    dispatch_event_handlers(frame, {frame.sender_instance_id, wildcard_remote, wildcard_all});
    deactivate();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(handler_keys(process).count(event), 0u);
}

} // namespace
} // namespace corvix::test
