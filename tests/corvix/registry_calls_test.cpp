// The coordinator's exported calls as its own process serves them: requests
// of other processes read from its request ring and answered in its reply
// ring, read raw; which calls travel as messages from its own process; and
// the calls whose answers depend on who asks.

#include "support/coordinator_alone.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/rpc_call.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using detail::Name_table_coordinator;

constexpr std::uint64_t type = 0x80000010;
// What begin_collective_shutdown answers when it refuses; an accepted announcement gets a position
// in the reply ring instead.
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// Builds an id with the process index in the top 8 bits and low in the 56 below: of_process(3) is
// 0x0300000000000001. With low 1 it is the id of the process itself, while of_process(3, 9) is a
// transceiver inside process 3. Nothing masks low, so a value of 2^56 or more would spill into the
// index.
constexpr std::uint64_t of_process(std::uint64_t index, std::uint64_t low = 1)
{
    return (index << 56) | low;
}

// Each test gets its own coordinator. Requests reach it in two ways: as frames sent through the
// request ring and answered in the reply ring, or as direct calls on the test's thread, with
// handling() setting up the request that the coordinator believes it is serving.
class corvix_registry_calls : public ::testing::Test {
protected:
    // handling() leaves s_tl_current_message pointing into this fixture, and these variables
    // outlive it. Clearing them here, before the members go, also covers a test that a failed
    // ASSERT ended early; otherwise the next test would start inside a request that no longer
    // exists.
    ~corvix_registry_calls() override
    {
        s_tl_current_message = nullptr;
        s_tl_rpc_reply_deferred = false;
        s_tl_additional_piids_size = 0;
        s_tl_common_function_iid = 0;
    }

    Stand_in_coordinator& coordinator() { return alone.coordinator(); }

    // The request of another process that this thread handles, as its reader thread would.
    void handling(std::uint64_t sender, std::uint64_t type_id = 0, std::uint64_t receiver = s_coord_id)
    {
        // Starting from an empty prefix keeps fields of an earlier simulated request out of this
        // one, since the same member is reused for each.
        request = Message_prefix{};
        request.message_type_id = type_id;
        // The id under which a reply to this request can be found: for of_process(3) it is
        // of_process(3) + 70, which the waiter test looks up.
        request.function_instance_id = sender + 70;
        request.sender_instance_id = sender;
        request.receiver_instance_id = receiver;
        // Stays set until the test clears it. Direct calls made meanwhile count as part of this
        // request, so a test must reset the pointer before a call meant to come from nobody.
        s_tl_current_message = &request;
    }

    Coordinator_alone alone;
    Message_prefix request{};
};

// Sends each call as process 3 would, finds the reply by its function instance id and reads the
// raw fields. The calls share one coordinator, so what an earlier entry did is the starting point
// of a later one.
TEST_F(corvix_registry_calls, every_export_answers_another_process_in_a_reply_frame_of_its_result_type)
{
    // An id inside the coordinator's own process. With "here" already published, resolve_instance
    // and wait_for_instance both find it, so the wait is answered at once instead of being
    // deferred.
    const std::uint64_t own = s_mproc_id + 4200;
    ASSERT_EQ(coordinator().publish_local_transceiver(type, own, "here"), own);
    // A group's name is made once: the call below is refused.
    ASSERT_NE(coordinator().make_process_group("group", {of_process(5)}), 0u);
    const std::uint64_t caller = of_process(3);
    struct Call {
        const char* name;
        // Takes the function instance id from the loop, so that the request and the reply looked
        // up afterwards carry the same one.
        std::function<void(Coordinator_alone&, std::uint64_t)> send;
        // Expected size of the whole reply frame. Frames end on a 16-byte boundary: a u64 at 64
        // ends at 72 and makes the frame 80 bytes, while a bool at 60 still fits into 64, the size
        // of a reply without a result.
        std::uint32_t length;
        // A u64 result at 64, a bool result at 60; neither for no result.
        std::optional<std::uint64_t> value;
        std::optional<bool> flag;
    };
    using namespace coordinator_rpc;
    // The order matters: publish_transceiver must come before the first unpublish_transceiver,
    // which answers true, and that one before the second, which finds nothing left and answers
    // false.
    const std::vector<Call> calls{
        {"resolve_instance",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<resolve_instance>(of_process(3), id, std::string("here"));
         },
         80,
         own,
         {}},
        {"wait_for_instance",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<wait_for_instance>(of_process(3), id, std::string("here"));
         },
         80,
         own,
         {}},
        {"publish_transceiver",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<publish_transceiver>(of_process(3), id, type, of_process(3), std::string("p3"));
         },
         80,
         of_process(3),
         {}},
        {"unpublish_transceiver",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<unpublish_transceiver>(of_process(3), id, of_process(3));
         },
         64,
         {},
         true},
        {"unpublish_transceiver again",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<unpublish_transceiver>(of_process(3), id, of_process(3));
         },
         64,
         {},
         false},
        {"begin_collective_shutdown for another process",
         [](Coordinator_alone& at, std::uint64_t id) {
             // The request comes from process 3 but announces process 4, and the mismatch alone
             // makes the answer all ones.
             at.send_as<begin_collective_shutdown>(of_process(3), id, of_process(4));
         },
         80,
         all_ones,
         {}},
        {"make_process_group under a name in use",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<make_process_group>(of_process(3), id, std::string("group"),
                                            std::unordered_set<std::uint64_t>{of_process(3), of_process(4)});
         },
         80,
         0u,
         {}},
        {"print",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<print>(of_process(3), id, std::string(""));
         },
         64,
         {},
         {}},
        {"enable_recovery",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<coordinator_rpc::enable_recovery>(of_process(3), id, of_process(3));
         },
         64,
         {},
         {}},
        {"mark_initialization_complete",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<mark_initialization_complete>(of_process(3), id, of_process(3));
         },
         64,
         {},
         {}},
        {"join_swarm",
         [](Coordinator_alone& at, std::uint64_t id) {
             at.send_as<join_swarm>(of_process(3), id, std::string(""), 0);
         },
         80,
         0u,
         {}},
        {"claim_external_process_invitation",
         [](Coordinator_alone& at, std::uint64_t id) {
             // No invitation was made in this test, so there is nothing for the token to match and
             // the claim is answered with false.
             at.send_as<claim_external_process_invitation>(of_process(3), id, of_process(3),
                                                           std::string("token"));
         },
         64,
         {},
         false},
    };
    // Incremented before each send, so the twelve calls use 501 to 512 and stay clear of the 601
    // and 602 used further down. A repeated id could find the reply to an earlier call.
    std::uint64_t function_instance_id = 500;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        call.send(alone, ++function_instance_id);
        const Message_prefix* reply = alone.reply_for(function_instance_id);
        // Must be an ASSERT: the checks below read through the pointer.
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->message_type_id, rpc_reply_type_id);
        EXPECT_EQ(reply->bytes_to_next_message, call.length);
        EXPECT_EQ(reply->sender_instance_id, s_coord_id);
        EXPECT_EQ(reply->receiver_instance_id, caller);
        if (call.value) {
            EXPECT_EQ(frame_field<std::uint64_t>(*reply, 64), *call.value);
        }
        if (call.flag) {
            // Read as a byte and not as a bool, so that a byte other than 0 or 1 shows up as a
            // mismatch.
            EXPECT_EQ(frame_field<std::uint8_t>(*reply, 60), *call.flag ? 1u : 0u);
        }
    }

    // Type ids: a name keeps its id, a new name takes the next one.
    alone.send_as<resolve_type>(caller, 601, std::string("corvix::test::Asked_type"));
    const Message_prefix* first = alone.reply_for(601);
    ASSERT_NE(first, nullptr);
    // Compared below with what a direct call returns, which shows that requests from the ring and
    // calls from this process use the same table of type ids.
    const std::uint64_t asked = frame_field<std::uint64_t>(*first, 64);
    EXPECT_GE(asked, 0x80000003u);
    EXPECT_EQ(coordinator().resolve_type("corvix::test::Asked_type"), asked);
    EXPECT_GT(coordinator().resolve_type("corvix::test::Next_type"), asked);

    // A process draining learns how far to read: the reply ring's head when it was answered.
    alone.send_as<begin_process_draining>(caller, 602, caller);
    const Message_prefix* draining = alone.reply_for(602);
    ASSERT_NE(draining, nullptr);
    EXPECT_EQ(draining->bytes_to_next_message, 80u);
    // The head is taken before the reply is written, so it cannot lie beyond the place where the
    // reply itself starts. For a reply 400 bytes after the ring's base, the answer may be 400 at
    // most.
    EXPECT_LE(frame_field<std::uint64_t>(*draining, 64),
              static_cast<std::uint64_t>(reinterpret_cast<const char*>(draining) -
                                         alone.process().reply_ring->base()));
    // The argument is a process index, here the top byte of caller, and not a whole id.
    EXPECT_TRUE(coordinator().draining(3));
}

// The two announcements of a publication and its withdrawal are read raw from the request ring.
// The sizes sit on both sides of each 16-byte step: a name of 16 bytes needs 96 + 16 = 112, one of
// 17 needs 96 + 32 = 128.
TEST_F(corvix_registry_calls, an_announcement_is_96_bytes_and_the_name_rounded_up_to_16)
{
    struct Size {
        std::size_t name_length;
        std::uint32_t frame_length;
    };
    // Gives each size an id of its own, 4501 to 4505 above s_mproc_id, so that no round meets the
    // id of another.
    std::uint64_t low = 4500;
    for (const Size size : {Size{1, 112}, Size{16, 112}, Size{17, 128}, Size{32, 128}, Size{33, 144}}) {
        SCOPED_TRACE(size.name_length);
        const std::string name(size.name_length, 'n');
        const std::uint64_t id = s_mproc_id + ++low;
        ASSERT_EQ(coordinator().publish_local_transceiver(type, id, name), id);
        ASSERT_TRUE(coordinator().unpublish_transceiver(id));
        // Exactly two frames are expected in each round, so the rounds rely on new_requests()
        // leaving out what an earlier round already took.
        const std::vector<const Message_prefix*> frames = alone.new_requests();
        ASSERT_EQ(frames.size(), 2u);
        // Both messages have the same layout, so one loop checks them: first the publication, type
        // 14, then the withdrawal, type 15.
        for (const auto& [frame, message_type] : {std::pair{frames[0], 14}, std::pair{frames[1], 15}}) {
            EXPECT_EQ(frame->message_type_id, static_cast<std::uint64_t>(message_type));
            EXPECT_EQ(frame->bytes_to_next_message, size.frame_length);
            EXPECT_EQ(frame_field<std::uint64_t>(*frame, 64), type);
            EXPECT_EQ(frame_field<std::uint64_t>(*frame, 72), id);
            // The count is the name's real length, not the padded one: 17 for a frame of 128
            // bytes.
            EXPECT_EQ(frame_field<std::uint64_t>(*frame, 80), size.name_length);
            // The offset counts from the buffer record itself, which starts at 80, so 16 leads to
            // byte 96, where the name is compared below.
            EXPECT_EQ(frame_field<std::int64_t>(*frame, 88), 16);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame) + 96, size.name_length), name);
        }
    }
}

// Calls made by the coordinator's process to its own coordinator fall into two kinds. Strict ones
// travel as messages and can be awaited through a handle; direct ones have no message to wait for,
// so their asynchronous form throws and only the blocking form works.
TEST_F(corvix_registry_calls,
       from_its_own_process_strict_calls_travel_its_rings_and_asynchronous_direct_ones_are_refused)
{
    using namespace coordinator_rpc;
    // Gives an answer ten seconds to arrive instead of waiting without limit. The cast turns bool
    // results into 0 or 1, so one helper serves all the strict calls here.
    const auto strict = [](auto handle) {
        return static_cast<std::uint64_t>(handle.get_until(std::chrono::steady_clock::now() + 10s));
    };
    const std::uint64_t own = s_mproc_id + 4300;
    EXPECT_EQ(
        strict(Transceiver::rpc_async_impl<publish_transceiver>(s_coord_id, type, own, std::string("mine"))),
        own);
    // Relies on the publication just above: with "mine" known, the wait has its answer at once.
    EXPECT_EQ(strict(Transceiver::rpc_async_impl<wait_for_instance>(s_coord_id, std::string("mine"))), own);
    EXPECT_NE(strict(Transceiver::rpc_async_impl<begin_process_draining>(s_coord_id, s_mproc_id)), all_ones);
    // Process and announced id are the same here, so the announcement is accepted. Only a refusal
    // would give all ones.
    EXPECT_NE(strict(Transceiver::rpc_async_impl<begin_collective_shutdown>(s_coord_id, s_mproc_id)),
              all_ones);
    EXPECT_EQ(strict(Transceiver::rpc_async_impl<join_swarm>(s_coord_id, std::string(""), 0)), 0u);
    EXPECT_EQ(strict(Transceiver::rpc_async_impl<claim_external_process_invitation>(s_coord_id, of_process(3),
                                                                                    std::string("token"))),
              0u);

    // Each call is wrapped so that the exception appears inside the try block below and not while
    // the list is being built.
    const std::vector<std::pair<const char*, std::function<void()>>> direct{
        {"resolve_type", [] { Transceiver::rpc_async_impl<resolve_type>(s_coord_id, std::string("t")); }},
        {"resolve_instance",
         [] { Transceiver::rpc_async_impl<resolve_instance>(s_coord_id, std::string("mine")); }},
        {"unpublish_transceiver",
         [] { Transceiver::rpc_async_impl<unpublish_transceiver>(s_coord_id, s_mproc_id); }},
        {"make_process_group under a name in use",
         [] {
             Transceiver::rpc_async_impl<make_process_group>(s_coord_id, std::string("g"),
                                                             std::unordered_set<std::uint64_t>{});
         }},
        {"print", [] { Transceiver::rpc_async_impl<print>(s_coord_id, std::string("text")); }},
        {"enable_recovery", [] { Transceiver::rpc_async_impl<coordinator_rpc::enable_recovery>(s_coord_id, s_mproc_id); }},
        {"mark_initialization_complete",
         [] { Transceiver::rpc_async_impl<mark_initialization_complete>(s_coord_id, s_mproc_id); }},
    };
    for (const auto& [name, call] : direct) {
        SCOPED_TRACE(name);
        try {
            call();
            // Reached only if the call did not throw. The remaining calls are still tried, as this
            // failure does not end the test.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& refusal) {
            // rfind with position 0 can match only at the start, so this tests for a prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(std::string(refusal.what()).rfind("rpc_async is not supported", 0), 0u)
                << refusal.what();
        }
    }
    // Their blocking form runs at once on this thread.
    EXPECT_EQ(Transceiver::rpc_impl<resolve_instance>(s_coord_id, std::string("mine")), own);
}

// Runs the refused announcements first, then two accepted ones, and finally shows what ends the
// state: a new publication of the same process, not of another.
TEST_F(corvix_registry_calls, only_a_process_itself_enters_the_collective_shutdown_until_its_next_incarnation)
{
    struct Case {
        const char* name;
        std::uint64_t announced;
        // The request being handled: none, or its sender, type id and receiver.
        std::optional<std::uint64_t> sender;
        // 32 is the type id of begin_collective_shutdown, so a case that leaves it alone carries
        // the right kind of request.
        std::uint64_t type_id = 32;
        // 0 stands for the coordinator itself; the loop below replaces it with s_coord_id.
        std::uint64_t receiver = 0;
    };
    // The cases with a sender are built to differ from a valid request in one respect. Index 128,
    // for example, is announced by its own process, so the sender cannot be the reason for the
    // refusal; "addressed elsewhere" has the right sender and type and only a different receiver.
    const std::vector<Case> refused{
        {"direct, for another process", of_process(3), {}},
        {"process index 0", of_process(0), {}},
        {"process index 128", of_process(128), of_process(128)},
        {"not a process id", of_process(3, 2), of_process(3)},
        {"sent by another process", of_process(3), of_process(4)},
        {"another call's request", of_process(3), of_process(3), 5},
        {"addressed elsewhere", of_process(3), of_process(3), 32, of_process(1, 9)},
    };
    for (const Case& announcement : refused) {
        SCOPED_TRACE(announcement.name);
        if (announcement.sender)
            handling(*announcement.sender, announcement.type_id,
                     announcement.receiver != 0 ? announcement.receiver : s_coord_id);
        EXPECT_EQ(coordinator().begin_collective_shutdown(announcement.announced), all_ones);
        // Without this, a following case that has no sender would still run inside the previous
        // case's request.
        s_tl_current_message = nullptr;
        // A refusal must also leave no trace: the process is still outside the shutdown
        // afterwards.
        EXPECT_FALSE(coordinator().in_collective_shutdown(process_index_of(announcement.announced)));
    }

    // Both accepted calls below must answer this same head. They are made directly on this thread
    // and no reply frame is written between them, so the head does not move.
    const std::uint64_t head = alone.process().reply_ring->published_head();
    EXPECT_EQ(coordinator().begin_collective_shutdown(s_mproc_id), head);
    EXPECT_TRUE(coordinator().in_collective_shutdown(process_index_of(s_mproc_id)));
    // Process 3 is let in because the request being handled has the right type and comes from
    // process 3 itself; the first refused case was a direct call for the same process.
    handling(of_process(3), 32);
    EXPECT_EQ(coordinator().begin_collective_shutdown(of_process(3)), head);
    s_tl_current_message = nullptr;
    EXPECT_TRUE(coordinator().in_collective_shutdown(3));

    // A new incarnation of process 3 starts outside it; another process's publication changes nothing.
    // The stand-in knows every process beforehand, so these go through the strict registry.
    Name_table_coordinator& registry = coordinator();
    ASSERT_EQ(registry.Name_table_coordinator::publish_transceiver(type, of_process(4), "p4"), of_process(4));
    EXPECT_TRUE(coordinator().in_collective_shutdown(3));
    ASSERT_EQ(registry.Name_table_coordinator::publish_transceiver(type, of_process(3), "p3"), of_process(3));
    EXPECT_FALSE(coordinator().in_collective_shutdown(3));
}

// Process 3 waits for a name that does not exist yet; then a handler working for process 4
// publishes it. The waiter must get its answer, and the list of callers which that handler was
// preparing for its own reply must come through unchanged.
TEST_F(corvix_registry_calls,
       a_local_publication_inside_a_handler_answers_the_waiters_and_keeps_the_handler_s_answers)
{
    handling(of_process(3));
    // Nobody has published "svc", so 0 is no result here: the caller is put on the waiting list
    // and a deferral is written to the reply ring.
    ASSERT_EQ(coordinator().wait_for_instance("svc"), 0u);
    s_tl_current_message = nullptr;
    // The waiting call was made directly, so the test itself ends the simulated request by
    // resetting both the message and the deferral flag.
    s_tl_rpc_reply_deferred = false;
    const Message_prefix* deferral = alone.reply_for(of_process(3) + 70);
    ASSERT_NE(deferral, nullptr);
    // The deferral carries a second id at offset 64. The real answer comes later under that id and
    // not under the one of the request.
    const std::uint64_t common_id = frame_field<std::uint64_t>(*deferral, 64);

    // A handler of process 4's request that completes waiters of its own names a transceiver.
    handling(of_process(4));
    // Arbitrary values standing for a handler that already has one deferred caller, process 5, to
    // answer under 0x77. Completing the waiters of "svc" works with such a list too, which is how
    // the publication could overwrite this one.
    s_tl_common_function_iid = 0x77;
    s_tl_additional_piids[0] = of_process(5);
    s_tl_additional_piids_size = 1;
    const std::uint64_t own = s_mproc_id + 4400;
    EXPECT_EQ(detail::publish_at_coordinator(type, own, "svc"), own);
    EXPECT_EQ(s_tl_common_function_iid, 0x77u);
    ASSERT_EQ(s_tl_additional_piids_size, 1u);
    EXPECT_EQ(s_tl_additional_piids[0], of_process(5));

    // One answer under the common id, addressed to process 3: the process that waited, not process
    // 4, whose request was being handled.
    const Message_prefix* answer = alone.reply_for(common_id);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->message_type_id, rpc_reply_type_id);
    EXPECT_EQ(answer->receiver_instance_id, of_process(3));
    EXPECT_EQ(answer->sender_instance_id, s_coord_id);
    EXPECT_EQ(frame_field<std::uint64_t>(*answer, 64), own);
    // An answered caller leaves the waiting list, so a later publication does not answer it again.
    EXPECT_EQ(coordinator().waiting_callers(), 0u);

    // Another process's transceiver is not published from here.
    EXPECT_EQ(coordinator().publish_local_transceiver(type, of_process(3, 9), "theirs"), 0u);
    EXPECT_EQ(coordinator().resolve_instance("theirs"), 0u);
}

// Known processes are those the wait for draining has to count. The test moves the answer back and
// forth: the own process makes it false until it drains, then a newly published process 3 makes it
// false again until it leaves.
TEST_F(corvix_registry_calls, every_process_with_a_publication_is_known_also_without_a_reader)
{
    std::vector<std::uint64_t> known;
    coordinator().collect_known_process_candidates_unlocked(known);
    EXPECT_NE(std::find(known.begin(), known.end(), s_mproc_id), known.end());
    EXPECT_FALSE(coordinator().all_known_processes_draining_unlocked());
    coordinator().begin_process_draining(s_mproc_id);
    EXPECT_TRUE(coordinator().all_known_processes_draining_unlocked());

    ASSERT_EQ(coordinator().publish_transceiver(type, of_process(3), "p3"), of_process(3));
    coordinator().collect_known_process_candidates_unlocked(known);
    EXPECT_NE(std::find(known.begin(), known.end(), of_process(3)), known.end());
    // Draining is judged for each process: the own one still drains, but process 3 has just
    // arrived and does not.
    EXPECT_FALSE(coordinator().all_known_processes_draining_unlocked());
    // Its departure marks it drained.
    ASSERT_TRUE(coordinator().unpublish_transceiver(of_process(3)));
    EXPECT_TRUE(coordinator().all_known_processes_draining_unlocked());
}

// Three ways for a process to be mentioned to the coordinator. Two make it known, so the wait for
// draining must include it; an invitation alone does not, since the invited process may never
// come.
TEST_F(corvix_registry_calls, a_process_initialising_or_of_all_processes_is_known_and_one_only_invited_is_not)
{
    // With the own process already draining, the result below depends only on the process each
    // entry adds.
    coordinator().begin_process_draining(s_mproc_id);
    // Looks under the shared lock whether a reader exists for the process. The result appears only
    // in the failure message; the expectation does not depend on it.
    const auto reads = [this](std::uint64_t piid) {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(alone.process().peer_readers_mutex);
        return alone.process().peer_readers.contains(piid);
    };
    const struct {
        const char* name;
        // Returns the id of the process it made, because an invitation picks the id itself while
        // the other two use fixed ones.
        std::function<std::uint64_t(Stand_in_coordinator&)> make;
        bool known;
    } ways[] = {
        {"initialising",
         [](Stand_in_coordinator& registry) {
             registry.reserve_initialization(of_process(20));
             return of_process(20);
         },
         true},
        {"a member of _corvix_all_processes",
         [](Stand_in_coordinator& registry) {
             registry.make_process_group("_corvix_all_processes", {s_mproc_id, of_process(21)});
             return of_process(21);
         },
         true},
        {"invited, with its reader prepared",
         [](Stand_in_coordinator& registry) {
             return registry.invite_external_process("token", 1, std::chrono::steady_clock::now() + 60s);
         },
         false},
    };
    for (const auto& way : ways) {
        const std::uint64_t piid = way.make(coordinator());
        // An invitation that failed would give 0, and the checks below would then pass for a
        // process that does not exist.
        ASSERT_NE(piid, 0u) << way.name;
        std::vector<std::uint64_t> candidates;
        coordinator().collect_known_process_candidates_unlocked(candidates);
        EXPECT_EQ(std::find(candidates.begin(), candidates.end(), piid) != candidates.end(), way.known)
            << way.name << (reads(piid) ? ", read" : ", not read");
        // A known process holds up the wait for draining processes until it drains.
        EXPECT_EQ(coordinator().all_known_processes_draining_unlocked(), !way.known) << way.name;
        // Drains the process even if it was not known, so that the next entry starts again with
        // nobody holding up the wait.
        coordinator().begin_process_draining(piid);
        EXPECT_TRUE(coordinator().all_known_processes_draining_unlocked()) << way.name;
    }
}

// A launch reserves the initialisation in two places, at the coordinator and in the custody record
// of the child. Completing it at the coordinator must clear both.
TEST_F(corvix_registry_calls, a_child_that_ends_its_initialisation_gives_back_its_custodys_reservation)
{
    Managed_process& process = alone.process();
    const auto record = process.accept_child_custody();
    const std::uint64_t piid = of_process(22);
    detail::Managed_child_launch_attempt attempt = process.admit_child_custody_occurrence(record, piid, 0);
    ASSERT_TRUE(attempt.acquire_initialization_reservation(&coordinator()));
    // Takes the record's mutex, which the _locked lookup expects its caller to hold. The result is
    // used without a null check because the occurrence with this id and number 0 was admitted just
    // above.
    const auto reserved = [&record, piid] {
        const std::lock_guard<std::mutex> lock(record->mutex);
        return detail::find_occurrence_locked(*record, piid, 0)->initialization_reserved;
    };
    // Both reservations have to exist first, or the two checks after the completion would show
    // nothing.
    ASSERT_TRUE(reserved() && coordinator().initializing(piid));
    coordinator().mark_initialization_complete(piid);
    EXPECT_FALSE(coordinator().initializing(piid));
    // Otherwise the release would wait for the child to leave the swarm.
    EXPECT_FALSE(reserved());
}

} // namespace
} // namespace corvix::test
