// Process groups as the coordinator's process serves them: barrier requests
// of other processes written into its request ring, the deferrals and
// completions read raw from its reply ring, and the processes that drain,
// enter the collective shutdown or depart while a cycle is open.

#include "support/coordinator_alone.h"
#include "support/test_seed.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// Plays several processes against one coordinator living in the test's own process: requests are
// written into a ring on their behalf, and the replies are examined as raw frames. A barrier call
// is first looked up by its caller and its own function instance id, which finds an answer, a
// failure or a deferral. A deferral carries a common id at byte 64, and the later completion
// arrives under that id instead. A table of scenarios drives the barrier cycles step by step; the
// other tests cover flush targets, group tables, members draining on another thread and the rule
// for internal names.
constexpr std::uint64_t type = 0x80000010;
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// The process index sits in the top eight bits, so of_process(3) is 0x0300000000000001. low must
// stay below 2^56, or it would change the index.
constexpr std::uint64_t of_process(std::uint64_t index, std::uint64_t low = 1)
{
    return (index << 56) | low;
}

// Collects the reply frames in the order they were read and searches them from the oldest. Frames
// are never dropped after a match, so the same one can be found again. What is stored are pointers
// and not copies, so they are good only while the coordinator's reply memory stays in place.
class Group_frames {
public:
    explicit Group_frames(Coordinator_alone& alone) : m_alone(alone) {}

    // The first reply frame that matches, waiting for it up to 10 s; null when none came.
    const Message_prefix* await(const std::function<bool(const Message_prefix&)>& matches)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;;) {
            // The search comes before the deadline check, so a frame that arrived during the last
            // sleep is still found.
            if (const Message_prefix* found = find(matches))
                return found;
            if (std::chrono::steady_clock::now() >= deadline)
                return nullptr;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Among the frames read so far.
    const Message_prefix* find(const std::function<bool(const Message_prefix&)>& matches)
    {
        // New frames are appended before the search, so a call to find also sees replies written
        // since the previous one.
        for (const Message_prefix* frame : m_alone.new_replies())
            m_frames.push_back(frame);
        for (const Message_prefix* frame : m_frames)
            if (matches(*frame))
                return frame;
        return nullptr;
    }

    // The first frame of a call: its answer, its failure or its deferral.
    const Message_prefix* first_for(std::uint64_t caller, std::uint64_t function_instance_id)
    {
        // The type is not part of the match, so callers must check message_type_id before reading
        // fields that only one kind of frame has.
        return await([&](const Message_prefix& frame) {
            return frame.receiver_instance_id == caller && frame.function_instance_id == function_instance_id;
        });
    }

    // Does not wait: null can also mean that the completion is not written yet. Call it only once
    // the frame, if there is to be one, must already be in the ring. A failure sent under the
    // common id is not reported either, since only replies match.
    const Message_prefix* completion_under(std::uint64_t caller, std::uint64_t common_function_iid)
    {
        return find([&](const Message_prefix& frame) {
            return frame.receiver_instance_id == caller &&
                   frame.function_instance_id == common_function_iid &&
                   frame.message_type_id == rpc_reply_type_id;
        });
    }

private:
    Coordinator_alone& m_alone;
    std::vector<const Message_prefix*> m_frames;
};

// Reads a failure frame: the length of the text in bytes at offset 64, the text itself from offset
// 80. The length bounds the string, so no terminating zero is needed.
std::string failure_text(const Message_prefix& frame)
{
    const auto length = frame_field<std::uint64_t>(frame, 64);
    return std::string(reinterpret_cast<const char*>(&frame) + 80, length);
}

class corvix_groups_barriers : public ::testing::Test {
protected:
    // Publishes processes 3 to 7 under the names "process 3" to "process 7". The names count too:
    // a later test tries to make a group called "process 3" and expects it to be refused.
    corvix_groups_barriers()
    {
        // Every process of the tests is known, so that it may depart.
        for (std::uint64_t index = 3; index <= 7; ++index)
            coordinator().publish_transceiver(type, of_process(index), "process " + std::to_string(index));
    }

    Stand_in_coordinator& coordinator() { return alone.coordinator(); }

    // Takes process indexes, not ids, and turns them into ids here. The result is 0 when the
    // coordinator refuses the group, which callers check before using it as a receiver.
    std::uint64_t make_group(const std::string& name, const std::vector<std::uint64_t>& indexes)
    {
        std::unordered_set<std::uint64_t> members;
        for (const std::uint64_t index : indexes)
            members.insert(of_process(index));
        return coordinator().make_process_group(name, members);
    }

    // Writes the request and returns without waiting for an answer. The caller picks the function
    // instance id and must not repeat it for the same process within a test, or first_for would
    // return the older frame.
    void arrive(std::uint64_t caller, std::uint64_t function_instance_id, std::uint64_t group,
                const std::string& barrier_name, std::int32_t mode)
    {
        write_outbound_request<process_group_rpc::barrier::request_message>(
            caller, group, function_instance_id, barrier_name, mode);
    }

    Coordinator_alone alone;
    // Holds a reference to alone, so it must stay declared after it.
    Group_frames frames{alone};
};

// What a barrier call of a process receives.
enum class Outcome { none, answered_at_once, deferred_then_answered, deferred_unanswered, refused };
// Only arrive sends a barrier request. drain and depart call the coordinator directly, while
// shut_down goes through its request ring as a call of the process.
enum class Act { arrive, drain, shut_down, depart };

// The defaults let a step without an arrival be written as {Act::drain, 5}. Outcome none is valid
// for those steps only; an arrival that keeps it fails the test.
struct Step {
    Act act;
    std::uint64_t process;
    Outcome outcome = Outcome::none;
    std::string barrier = "sync";
    std::int32_t mode = 0;
    // Compared only when the outcome is refused, and then in full.
    std::string error = {};
};

struct Scenario {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Process indexes as make_group takes them, not instance ids.
    std::vector<std::uint64_t> members;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by the argument's type and prints the scenario's name; without
// it, it would dump the object's bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// The strings from here on must stay above the scenarios table. Within one source file such
// objects are initialised in order of definition, and the table copies their values while it is
// being built.
const std::string not_member = "The caller is not a member of the process group.";
const std::string shutdown_barrier = "_corvix_shutdown";
const std::string shutdown_phase = "_corvix_processing_phase/_corvix_shutdown";

// Builds a table row and sends nothing. Inside the fixture's tests the member function of the same
// name hides it.
Step arrive(std::uint64_t process, Outcome outcome, std::string barrier = "sync", std::int32_t mode = 0,
            std::string error = {})
{
    return Step{Act::arrive, process, outcome, std::move(barrier), mode, std::move(error)};
}

// Each outcome follows from who is still expected when the step runs. With members 3, 4 and 5, the
// arrivals of 3 and 4 are deferred and that of 5 is answered at once, releasing both. If 5 drains
// or departs instead, that step completes the cycle and no caller is answered at once. A refused
// caller does not count as arrived: in the mode mismatch row, process 4 comes again with mode 2 to
// finish the cycle.
const std::vector<Scenario> scenarios{
    {"one_member_completes_without_a_deferral", {3}, {arrive(3, Outcome::answered_at_once)}},
    {"three_members_the_last_completes_all",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_then_answered), arrive(4, Outcome::deferred_then_answered),
      arrive(5, Outcome::answered_at_once)}},
    {"a_non_member_is_refused_and_the_cycle_goes_on",
     {3, 4},
     {arrive(3, Outcome::deferred_then_answered), arrive(7, Outcome::refused, "sync", 0, not_member),
      arrive(4, Outcome::answered_at_once)}},
    {"a_mode_mismatch_reaches_that_caller_only",
     {3, 4},
     {arrive(3, Outcome::deferred_then_answered, "sync", 2),
      arrive(4, Outcome::refused, "sync", 3,
             "Barrier mode mismatch for barrier 'sync'. All participants must use the same barrier mode."),
      arrive(4, Outcome::answered_at_once, "sync", 2)}},
    {"a_draining_member_is_not_expected",
     {3, 4, 5},
     {{Act::drain, 5}, arrive(3, Outcome::deferred_then_answered), arrive(4, Outcome::answered_at_once)}},
    {"a_member_draining_while_awaited_completes_the_cycle",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_then_answered),
      arrive(4, Outcome::deferred_then_answered),
      {Act::drain, 5}}},
    {"an_arrived_member_that_drains_leaves_the_cycle",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_unanswered),
      {Act::drain, 3},
      arrive(4, Outcome::deferred_then_answered),
      arrive(5, Outcome::answered_at_once)}},
    {"the_last_awaited_member_departing_completes_the_cycle",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_then_answered),
      arrive(4, Outcome::deferred_then_answered),
      {Act::depart, 5}}},
    {"a_member_in_collective_shutdown_is_not_expected_in_a_user_barrier",
     {3, 4, 5},
     {{Act::shut_down, 5}, arrive(3, Outcome::deferred_then_answered), arrive(4, Outcome::answered_at_once)}},
    {"a_member_in_collective_shutdown_is_expected_in_the_shutdown_barrier",
     {3, 4, 5},
     {{Act::shut_down, 5},
      arrive(3, Outcome::deferred_then_answered, shutdown_barrier, 2),
      arrive(4, Outcome::deferred_then_answered, shutdown_barrier, 2),
      arrive(5, Outcome::answered_at_once, shutdown_barrier, 2)}},
    {"a_member_in_collective_shutdown_is_expected_in_the_shutdown_phase",
     {3, 4, 5},
     {{Act::shut_down, 5},
      arrive(3, Outcome::deferred_then_answered, shutdown_phase, 3),
      arrive(4, Outcome::deferred_then_answered, shutdown_phase, 3),
      arrive(5, Outcome::answered_at_once, shutdown_phase, 3)}},
    {"entering_collective_shutdown_keeps_a_member_in_an_open_shutdown_cycle",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_then_answered, shutdown_barrier, 2),
      arrive(4, Outcome::deferred_then_answered, shutdown_barrier, 2),
      {Act::shut_down, 5},
      arrive(5, Outcome::answered_at_once, shutdown_barrier, 2)}},
    {"entering_collective_shutdown_drops_a_member_from_an_open_user_cycle",
     {3, 4, 5},
     {arrive(3, Outcome::deferred_then_answered),
      arrive(4, Outcome::deferred_then_answered),
      {Act::shut_down, 5}}},
};

class corvix_groups_barrier_cycles : public corvix_groups_barriers,
                                     public ::testing::WithParamInterface<Scenario> {};

// Works in two passes. The first performs the steps and checks the first frame of each arrival;
// the second looks for completions, because a deferred call may be released by a step that comes
// much later in the list.
TEST_P(corvix_groups_barrier_cycles, every_caller_receives_its_outcome)
{
    const Scenario& scenario = GetParam();
    const std::uint64_t group = make_group("group", scenario.members);
    ASSERT_NE(group, 0u);
    struct Arrival {
        std::uint64_t caller;
        std::uint64_t function_instance_id;
        Outcome outcome;
        std::uint64_t common_function_iid = 0;
    };
    std::vector<Arrival> arrivals;
    // Every step takes its own id, starting with 901, so a process that arrives twice has two
    // separate first frames. The id in the trace also tells which step failed: 903 is the third.
    std::uint64_t function_instance_id = 900;
    for (const Step& step : scenario.steps) {
        const std::uint64_t process = of_process(step.process);
        ++function_instance_id;
        SCOPED_TRACE(function_instance_id);
        switch (step.act) {
        case Act::drain:
            coordinator().begin_process_draining(process);
            continue;
        case Act::depart:
            ASSERT_TRUE(coordinator().unpublish_transceiver_exact(process, std::nullopt));
            continue;
        case Act::shut_down: {
            alone.send_as<coordinator_rpc::begin_collective_shutdown>(process, function_instance_id, process);
            // Waiting for the answer makes sure the coordinator has handled the shutdown before
            // the next step is sent.
            const Message_prefix* answer = frames.first_for(process, function_instance_id);
            ASSERT_NE(answer, nullptr);
            // An answer of all ones ends the scenario here, as the outcomes of the later steps
            // depend on this call having taken effect.
            ASSERT_NE(frame_field<std::uint64_t>(*answer, 64), all_ones);
            continue;
        }
        case Act::arrive:
            break;
        }
        arrive(process, function_instance_id, group, step.barrier, step.mode);
        // Waiting here fixes the order of the arrivals. Without it, the table could not say which
        // caller is the last one and is answered at once.
        const Message_prefix* first = frames.first_for(process, function_instance_id);
        ASSERT_NE(first, nullptr);
        Arrival arrival{process, function_instance_id, step.outcome};
        switch (step.outcome) {
        case Outcome::answered_at_once:
            EXPECT_EQ(first->message_type_id, rpc_reply_type_id);
            EXPECT_EQ(first->sender_instance_id, group);
            break;
        case Outcome::deferred_then_answered:
        case Outcome::deferred_unanswered:
            // Stops the test on a mismatch, because the field read below is a common id only in a
            // deferral.
            ASSERT_EQ(first->message_type_id, rpc_deferral_type_id);
            EXPECT_EQ(first->sender_instance_id, group);
            // Kept for the second pass: the completion carries this id and not the one the caller
            // sent.
            arrival.common_function_iid = frame_field<std::uint64_t>(*first, 64);
            EXPECT_NE(arrival.common_function_iid, 0u);
            break;
        case Outcome::refused:
            EXPECT_EQ(first->message_type_id, exception_ids::logic_error);
            EXPECT_EQ(failure_text(*first), step.error);
            break;
        case Outcome::none:
            ADD_FAILURE() << "an arrival needs an outcome";
        }
        arrivals.push_back(arrival);
    }
    // Every frame of the steps is written by now: the reader handles requests in order, drops are
    // synchronous.
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.function_instance_id);
        if (arrival.outcome == Outcome::deferred_then_answered) {
            // Matches any type, so a failure sent under the common id shows up at once as a wrong
            // type instead of as a timeout after 10 s.
            const Message_prefix* completion = frames.await([&](const Message_prefix& frame) {
                return frame.receiver_instance_id == arrival.caller &&
                       frame.function_instance_id == arrival.common_function_iid;
            });
            ASSERT_NE(completion, nullptr);
            EXPECT_EQ(completion->message_type_id, rpc_reply_type_id);
            EXPECT_EQ(completion->sender_instance_id, group);
        }
        if (arrival.outcome == Outcome::deferred_unanswered) {
            // A search without waiting is enough here and keeps the expected absence from costing
            // the full 10 s.
            EXPECT_EQ(frames.completion_under(arrival.caller, arrival.common_function_iid), nullptr);
        }
    }
}

// The last argument names each instance after its scenario instead of its position in the table.
INSTANTIATE_TEST_SUITE_P(, corvix_groups_barrier_cycles, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST_F(corvix_groups_barriers, the_earlier_arrivals_and_the_last_receive_one_flush_target)
{
    const std::uint64_t group = make_group("trio", {3, 4, 5});
    arrive(of_process(3), 11, group, "sync", 0);
    // Awaited before the next arrival is written, so process 3 is surely first in the cycle and
    // its frame lies before the others.
    const Message_prefix* first = frames.first_for(of_process(3), 11);
    arrive(of_process(4), 12, group, "sync", 0);
    const Message_prefix* second = frames.first_for(of_process(4), 12);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto common = frame_field<std::uint64_t>(*first, 64);
    // Both waiters share one common id, so the receiver is what tells their completions apart.
    EXPECT_EQ(frame_field<std::uint64_t>(*second, 64), common);
    EXPECT_EQ(process_index_of(common), process_index_of(s_mproc_id));

    arrive(of_process(5), 13, group, "sync", 0);
    const Message_prefix* last = frames.first_for(of_process(5), 13);
    ASSERT_NE(last, nullptr);
    const auto target = frame_field<std::uint64_t>(*last, 64);
    // The flush target is a head of the reply ring at the completion: the frames before the last answer.
    EXPECT_LE(target, static_cast<std::uint64_t>(reinterpret_cast<const char*>(last) -
                                                 alone.process().reply_ring->base()));
    // The lower bound is the end of the second deferral. That frame was in the ring before process
    // 5 arrived, so a target below it would be older than the completion.
    EXPECT_GE(target, static_cast<std::uint64_t>(reinterpret_cast<const char*>(second) -
                                                 alone.process().reply_ring->base()) +
                          second->bytes_to_next_message);
    for (const std::uint64_t earlier : {of_process(3), of_process(4)}) {
        const Message_prefix* completion = frames.completion_under(earlier, common);
        ASSERT_NE(completion, nullptr);
        // Both pointers lie in the same ring, where a lower address here means written earlier:
        // the waiters are released before the last caller is answered.
        EXPECT_LT(completion, last);
        EXPECT_EQ(frame_field<std::uint64_t>(*completion, 64), target);
    }

    // The name again opens a new cycle under a new common id.
    arrive(of_process(3), 14, group, "sync", 0);
    const Message_prefix* again = frames.first_for(of_process(3), 14);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->message_type_id, rpc_deferral_type_id);
    // A reused id would let a search for the new completion find the frame of the finished cycle.
    EXPECT_NE(frame_field<std::uint64_t>(*again, 64), common);
}

TEST_F(corvix_groups_barriers, two_groups_use_one_barrier_name_apart)
{
    const std::uint64_t left = make_group("left", {3, 4});
    const std::uint64_t right = make_group("right", {3});
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    arrive(of_process(3), 21, left, "sync", 0);
    // The same name with mode 2 while mode 0 is open in the other group. It is no mismatch,
    // because modes are compared within one group's cycle. right has one member, so the call
    // passes at once, while left still waits for process 4.
    arrive(of_process(3), 22, right, "sync", 2);
    const Message_prefix* waiting = frames.first_for(of_process(3), 21);
    const Message_prefix* passed = frames.first_for(of_process(3), 22);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(waiting->message_type_id, rpc_deferral_type_id);
    EXPECT_EQ(passed->message_type_id, rpc_reply_type_id);
    EXPECT_EQ(passed->sender_instance_id, right);
}

TEST_F(corvix_groups_barriers, a_group_is_made_once_under_its_name_and_answers_its_waiters)
{
    // A process waiting for the group's name is answered with the group's id.
    alone.send_as<coordinator_rpc::wait_for_instance>(of_process(6), 31, std::string("crew"));
    const Message_prefix* deferral = frames.first_for(of_process(6), 31);
    ASSERT_NE(deferral, nullptr);
    ASSERT_EQ(deferral->message_type_id, rpc_deferral_type_id);
    // The answer to the waiting process will come under this id, just as with a deferred barrier.
    const auto waited = frame_field<std::uint64_t>(*deferral, 64);

    // Making the group is what releases the waiter; no further request is sent.
    const std::uint64_t crew = make_group("crew", {3, 4});
    ASSERT_NE(crew, 0u);
    EXPECT_EQ(process_index_of(crew), process_index_of(s_mproc_id));
    EXPECT_EQ(coordinator().resolve_instance("crew"), crew);
    const Message_prefix* answer = frames.await([&](const Message_prefix& frame) {
        return frame.receiver_instance_id == of_process(6) && frame.function_instance_id == waited;
    });
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->message_type_id, rpc_reply_type_id);
    // The wait was a call to the coordinator, so the coordinator is the sender here; barrier
    // replies name the group instead.
    EXPECT_EQ(answer->sender_instance_id, s_coord_id);
    EXPECT_EQ(frame_field<std::uint64_t>(*answer, 64), crew);
    EXPECT_EQ(coordinator().groups_of_process(of_process(3)), std::unordered_set<std::uint64_t>{crew});

    // The name in use: refused, the members as they were.
    EXPECT_EQ(make_group("crew", {5}), 0u);
    EXPECT_EQ(coordinator().process_group_members("crew"),
              (std::unordered_set<std::uint64_t>{of_process(3), of_process(4)}));
    // Process 5 was named in the refused request and must not have gained a group from it.
    EXPECT_TRUE(coordinator().groups_of_process(of_process(5)).empty());

    // A name another transceiver holds: the publication is refused and no table keeps the group.
    EXPECT_EQ(make_group("process 3", {3, 5}), 0u);
    EXPECT_FALSE(coordinator().process_group_members("process 3"));
    // Process 3 was in the refused list as well, and still belongs to crew alone.
    EXPECT_EQ(coordinator().groups_of_process(of_process(3)), std::unordered_set<std::uint64_t>{crew});
    EXPECT_TRUE(coordinator().groups_of_process(of_process(5)).empty());
}

TEST_F(corvix_groups_barriers, a_departed_process_leaves_every_group)
{
    const std::uint64_t crew = make_group("crew", {3, 4});
    const std::uint64_t pair = make_group("pair", {4, 5});
    ASSERT_NE(crew, 0u);
    ASSERT_NE(pair, 0u);
    // Process 4 is in both groups, so this one call must change both member lists.
    ASSERT_TRUE(coordinator().unpublish_transceiver_exact(of_process(4), std::nullopt));
    EXPECT_EQ(coordinator().process_group_members("crew"), std::unordered_set<std::uint64_t>{of_process(3)});
    EXPECT_EQ(coordinator().process_group_members("pair"), std::unordered_set<std::uint64_t>{of_process(5)});
    EXPECT_TRUE(coordinator().groups_of_process(of_process(4)).empty());
    // After the departure pair holds process 5 alone, which is a peer for process 3 although 3 is
    // not a member. crew holds only process 3 itself, so it has no peer there, and an unknown
    // group name gives false.
    EXPECT_TRUE(coordinator().group_has_non_external_peer("pair", of_process(3)));
    EXPECT_FALSE(coordinator().group_has_non_external_peer("crew", of_process(3)));
    EXPECT_FALSE(coordinator().group_has_non_external_peer("missing", of_process(3)));

    // A process of that index published anew is expected again.
    coordinator().publish_transceiver(type, of_process(4), "process 4 again");
    arrive(of_process(3), 41, crew, "sync", 0);
    const Message_prefix* alone_in_crew = frames.first_for(of_process(3), 41);
    ASSERT_NE(alone_in_crew, nullptr);
    // Publishing process 4 anew did not put it back into crew: process 3 is still the one member,
    // so its arrival completes the cycle at once.
    EXPECT_EQ(alone_in_crew->message_type_id, rpc_reply_type_id);
}

TEST_F(corvix_groups_barriers, members_draining_while_the_others_arrive_leave_every_cycle_passable)
{
    // Sixteen members; in each round one of them begins draining on another thread while the others
    // arrive. Every member still running is answered in every round.
    std::mt19937 random(announced_test_seed());
    std::vector<std::uint64_t> indexes;
    // Indexes 3 to 18, sixteen in all. The fixture published only 3 to 7, so the others are
    // members without having been published.
    for (std::uint64_t index = 3; index < 19; ++index)
        indexes.push_back(index);
    const std::uint64_t group = make_group("sixteen", indexes);
    ASSERT_NE(group, 0u);
    std::uint64_t function_instance_id = 5000;
    // One member leaves in each round, so twelve rounds end with four still running.
    for (std::size_t round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t leaving = indexes[round];
        // A name for each round keeps its cycle apart from those of earlier rounds.
        const std::string barrier = "round " + std::to_string(round);
        // Starts at the member leaving in this round, so those that drained earlier are left out:
        // 16 entries in round 0, 5 in round 11.
        std::vector<std::uint64_t> order(indexes.begin() + static_cast<std::ptrdiff_t>(round), indexes.end());
        std::shuffle(order.begin(), order.end(), random);
        // In every other round the member leaves only once all the others wait, so that its leaving
        // completes the cycle; otherwise at a random moment among the arrivals.
        const bool last = round % 2 == 1;
        // The remainder is taken of size + 1 so that draining after the last arrival is possible
        // too: round 0 gives 0 to 16.
        const std::size_t drain_after = last ? order.size() : random() % (order.size() + 1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> awaited;
        std::thread drainer;
        // Runs one position past the last arrival, since the drain may be due there.
        for (std::size_t position = 0; position <= order.size(); ++position) {
            if (position == drain_after) {
                if (last) {
                    // A first frame for each caller shows that the coordinator has taken its
                    // arrival, so the drain really is the last event of the cycle.
                    for (const auto& [caller, id] : awaited)
                        ASSERT_NE(frames.first_for(caller, id), nullptr);
                }
                drainer = std::thread(
                    [this, leaving] { coordinator().begin_process_draining(of_process(leaving)); });
            }
            if (position == order.size())
                break;
            // If the leaving member arrived too, the arrivals would complete the cycle by
            // themselves and the drain would decide nothing.
            if (last && order[position] == leaving)
                continue;
            arrive(of_process(order[position]), ++function_instance_id, group, barrier, 0);
            // In even rounds the leaving member may arrive and then drain while it waits. Its call
            // can stay unanswered, so it is not awaited.
            if (order[position] != leaving)
                awaited.emplace_back(of_process(order[position]), function_instance_id);
        }
        // drain_after is never larger than order.size(), so the thread has been started by now;
        // joining a thread that was not would throw. After the join the drain call has returned,
        // and the checks below do not race with it.
        drainer.join();
        for (const auto& [caller, id] : awaited) {
            const Message_prefix* first = frames.first_for(caller, id);
            ASSERT_NE(first, nullptr);
            // This caller completed the cycle itself or came after the drain as the last one
            // expected, so there is no completion to look for.
            if (first->message_type_id == rpc_reply_type_id)
                continue;
            ASSERT_EQ(first->message_type_id, rpc_deferral_type_id);
            const auto common = frame_field<std::uint64_t>(*first, 64);
            const Message_prefix* completion = frames.await([&](const Message_prefix& frame) {
                return frame.receiver_instance_id == caller && frame.function_instance_id == common;
            });
            ASSERT_NE(completion, nullptr) << "process " << process_index_of(caller) << " never passed";
            EXPECT_EQ(completion->message_type_id, rpc_reply_type_id);
        }
    }
}

TEST(corvix_groups_names, internal_barrier_names_follow_the_prefix_rule)
{
    // The rows follow one rule: a leading "_corvix_processing_phase/" is removed once, then the
    // rest must begin with "_corvix_". "_corvix_processing_phase/sync" leaves "sync" and is not
    // internal. Without the slash nothing is removed and the name itself has the prefix. In the
    // last row one removal leaves "_corvix_processing_phase/sync", which still begins with it.
    const struct {
        const char* name;
        bool internal;
    } cases[] = {
        {"_corvix_shutdown", true},
        {"_corvix_", true},
        {"_corvix", false},
        {"", false},
        {"sync", false},
        {"x_corvix_shutdown", false},
        {"_corvix_processing_phase/_corvix_shutdown", true},
        {"_corvix_processing_phase/_corvix_", true},
        {"_corvix_processing_phase/sync", false},
        {"_corvix_processing_phase/", false},
        {"_corvix_processing_phase", true},
        {"_corvix_processing_phase/_corvix", false},
        {"_corvix_processing_phase/_corvix_processing_phase/sync", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_internal_barrier_name(c.name), c.internal) << c.name;
}

} // namespace
} // namespace corvix::test
