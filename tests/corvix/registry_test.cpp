// The coordinator's registry on its own: which publications it refuses,
// what a whole process's departure removes, and how callers waiting for a
// name are answered or forgotten.

#include "support/coordinator_alone.h"
#include "support/log_capture.h"
#include "support/process_fixture.h"
#include "support/swarm_member.h"
#include "support/swarm_node_run.h"
#include "support/temp_dir.h"

#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/coordinator_handlers.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/enclosure.h>
#include <corvix/detail/rpc_call.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using detail::Name_table_coordinator;
using detail::Process_reader_identity;

// Checks a name table called directly, through relayed notices and reports, through calls over the
// rings, and in a separate program run. Publishing ties a name to an id and answers 0 when
// refused; an id carries its process in the top byte, and withdrawing a process's own id takes its
// other names along. Where the caller matters, a fixture points s_tl_current_message at a request
// before the call and clears it afterwards. The later groups follow callers waiting for a name and
// read the announcement and reply frames raw from the rings.
constexpr std::uint64_t type = 0x80000010;

// of_process(3, 5) is 0x0300000000000005. Low part 1, the default, is the process's own
// transceiver; other values are transceivers within the process.
constexpr std::uint64_t of_process(std::uint64_t index, std::uint64_t low = 1)
{
    return (index << 56) | low;
}

class corvix_registry_table : public ::testing::Test {
protected:
    // The coordinator's process holds the custody of exactly this occurrence of a managed child.
    std::shared_ptr<detail::Managed_child_custody_record> hold_custody(const Process_reader_identity& reader)
    {
        // The next identity is set first so that the record accepted on the following line carries
        // the custody number the reader claims.
        s_mproc->next_custody_identity = reader.custody_identity;
        auto record = s_mproc->accept_child_custody();
        // A process id and an occurrence number tie the record to one incarnation of the child;
        // the remaining fields keep their defaults.
        detail::Managed_child_occurrence_record occurrence;
        occurrence.process_instance_id = reader.process_iid;
        occurrence.occurrence = reader.occurrence;
        const std::lock_guard<std::mutex> lock(record->mutex);
        record->occurrences.push_back(occurrence);
        return record;
    }

    // Declared before the coordinator, so the process object exists before the table is built and
    // until after it is destroyed.
    Process_fixture runtime;
    Name_table_coordinator coordinator;
};

TEST_F(corvix_registry_table, a_name_held_under_another_id_is_refused_and_free_again_after_its_unpublication)
{
    // Both processes publish their own transceivers first, so the refusals below cannot come from
    // the rule about a process's first publication.
    ASSERT_EQ(coordinator.publish_transceiver(type, of_process(3), "p3"), of_process(3));
    ASSERT_EQ(coordinator.publish_transceiver(type, of_process(4), "p4"), of_process(4));
    ASSERT_EQ(coordinator.publish_transceiver(type, of_process(3, 5), "shared"), of_process(3, 5));

    struct Refused {
        std::uint64_t id;
        const char* name;
    };
    // Another process, another id of the holder, the holder's id again, an empty name.
    for (const Refused refused : {Refused{of_process(4, 6), "shared"}, Refused{of_process(3, 7), "shared"},
                                  Refused{of_process(3, 5), "other"}, Refused{of_process(4, 8), ""}}) {
        SCOPED_TRACE(std::string(refused.name) + " " + std::to_string(refused.id));
        EXPECT_EQ(coordinator.publish_transceiver(type, refused.id, refused.name), 0u);
    }
    // The refused attempts must leave the holder's entry as it was and must not enter "other" as a
    // second name for the same id.
    EXPECT_EQ(coordinator.resolve_instance("shared"), of_process(3, 5));
    EXPECT_EQ(coordinator.resolve_instance("other"), 0u);

    EXPECT_TRUE(coordinator.unpublish_transceiver(of_process(3, 5)));
    // The result tells whether something was removed, so withdrawing the same id again answers
    // false.
    EXPECT_FALSE(coordinator.unpublish_transceiver(of_process(3, 5)));
    EXPECT_EQ(coordinator.resolve_instance("shared"), 0u);
    // This pair of id and name was refused above. That it is taken now shows that the refusal
    // recorded nothing and that the name is free for another process.
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(4, 6), "shared"), of_process(4, 6));
    EXPECT_EQ(coordinator.resolve_instance("shared"), of_process(4, 6));
}

TEST_F(corvix_registry_table, a_process_s_first_publication_must_be_its_process_transceiver)
{
    // Process 5 is unknown so far and 9 is not its own transceiver's low part, so the publication
    // is refused. The same call succeeds once of_process(5) is in the table.
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(5, 9), "early"), 0u);
    EXPECT_EQ(coordinator.resolve_instance("early"), 0u);
    ASSERT_EQ(coordinator.publish_transceiver(type, of_process(5), "p5"), of_process(5));
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(5, 9), "early"), of_process(5, 9));
    // The coordinator's own process is known from the start.
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(2, 9), "own"), of_process(2, 9));
}

TEST_F(corvix_registry_table, the_65536th_publication_of_a_process_is_refused)
{
    ASSERT_EQ(coordinator.publish_transceiver(type, of_process(3), "p3"), of_process(3));
    // The process's own transceiver already takes one place, so the low parts from 2 up to the
    // limit fill the table exactly to the limit.
    for (std::uint64_t low = 2; low <= Name_table_coordinator::max_publications_per_process; ++low)
        ASSERT_EQ(coordinator.publish_transceiver(type, of_process(3, low), "n" + std::to_string(low)),
                  of_process(3, low));
    // One past the limit: this id and name are both new, so only the count can be the reason for
    // the refusal.
    const std::uint64_t next = of_process(3, Name_table_coordinator::max_publications_per_process + 1);
    EXPECT_EQ(coordinator.publish_transceiver(type, next, "last"), 0u);
    EXPECT_EQ(coordinator.resolve_instance("last"), 0u);
    // Another process is not limited by it, and a freed place can be taken again.
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(4), "p4"), of_process(4));
    // Giving back one place brings the process one below its limit, and the publication refused
    // before is now accepted unchanged.
    ASSERT_TRUE(coordinator.unpublish_transceiver(of_process(3, 2)));
    EXPECT_EQ(coordinator.publish_transceiver(type, next, "last"), next);
}

TEST_F(corvix_registry_table,
       an_exact_unpublication_with_a_stale_reader_identity_is_refused_and_changes_nothing)
{
    // Custody 7, process 3, occurrence 1. The table keeps this identity with the publication and
    // compares later withdrawals with it.
    const Process_reader_identity reader{7, of_process(3), 1};
    ASSERT_EQ(coordinator.publish_transceiver_with_reader_identity(type, of_process(3), "p3", reader),
              of_process(3));
    // Until this process holds the custody of that very occurrence, the process may not leave.
    EXPECT_FALSE(coordinator.unpublish_transceiver_exact(of_process(3), reader));
    // The identity matched, but without custody the refusal must leave the name resolvable.
    EXPECT_EQ(coordinator.resolve_instance("p3"), of_process(3));
    const auto custody = hold_custody(reader);
    // The service is published under the same reader, so it can be tested against the stale
    // identities too and later leaves with its process.
    ASSERT_EQ(coordinator.publish_transceiver_with_reader_identity(type, of_process(3, 5), "svc", reader),
              of_process(3, 5));

    // An earlier occurrence, another custody, another process.
    for (const Process_reader_identity stale :
         {Process_reader_identity{7, of_process(3), 2}, Process_reader_identity{8, of_process(3), 1},
          Process_reader_identity{7, of_process(4), 1}}) {
        // Each identity differs from the recorded one in a single field, so every field has to
        // take part in the comparison.
        SCOPED_TRACE(std::to_string(stale.custody_identity) + "/" + std::to_string(stale.occurrence));
        EXPECT_FALSE(coordinator.unpublish_transceiver_exact(of_process(3), stale));
        EXPECT_FALSE(coordinator.unpublish_transceiver_exact(of_process(3, 5), stale));
        EXPECT_EQ(coordinator.resolve_instance("p3"), of_process(3));
        EXPECT_EQ(coordinator.resolve_instance("svc"), of_process(3, 5));
    }

    // The whole process goes with every name it held; its services may not come back first.
    EXPECT_TRUE(coordinator.unpublish_transceiver_exact(of_process(3), reader));
    EXPECT_EQ(coordinator.resolve_instance("p3"), 0u);
    EXPECT_EQ(coordinator.resolve_instance("svc"), 0u);
    // No identity is given here, so nothing can mismatch; the answer is false because the service
    // already left with its process.
    EXPECT_FALSE(coordinator.unpublish_transceiver_exact(of_process(3, 5), std::nullopt));
    // With its process gone, process 3 counts as unknown again, and its first publication has to
    // be its own transceiver.
    EXPECT_EQ(coordinator.publish_transceiver(type, of_process(3, 5), "svc"), 0u);
}

// The argument of draining is the process index, not an id. The answer goes from false to true
// when the process leaves and back to false when the same id publishes again.
TEST_F(corvix_registry_table, a_departed_process_counts_as_drained_until_its_next_incarnation_publishes)
{
    ASSERT_NE(coordinator.publish_transceiver(type, of_process(3), "p3"), 0u);
    EXPECT_FALSE(coordinator.draining(3));
    // A refused unpublication leaves it running.
    EXPECT_FALSE(
        coordinator.unpublish_transceiver_exact(of_process(3), Process_reader_identity{1, of_process(3), 1}));
    // The process was published without a reader identity, so the one offered did not fit, and a
    // refused withdrawal must not start the draining.
    EXPECT_FALSE(coordinator.draining(3));
    ASSERT_TRUE(coordinator.unpublish_transceiver(of_process(3)));
    EXPECT_TRUE(coordinator.draining(3));
    ASSERT_NE(coordinator.publish_transceiver(type, of_process(3), "p3"), 0u);
    EXPECT_FALSE(coordinator.draining(3));
}

// Messages of other processes as the coordinator's reader of that process relays them.
class corvix_registry_handlers : public corvix_registry_table {
protected:
    // The helpers point this at a message on their own stack. If a handler throws, their reset is
    // skipped, and the next test would find a dangling pointer.
    ~corvix_registry_handlers() override { s_tl_current_message = nullptr; }

    // Fills the prefix as it looks after relaying. Custody and occurrence describe the reader that
    // passed the message on, not something the sender claims; the tests pass 0 and 0 for a message
    // without a reader identity.
    template <typename M>
    static void stamp(M& message, std::uint64_t sender, std::uint64_t custody, std::uint32_t occurrence)
    {
        message.prefix.magic = message_magic;
        message.prefix.bytes_to_next_message = sizeof(M);
        message.prefix.message_type_id = M::id();
        message.prefix.sender_instance_id = sender;
        message.prefix.receiver_instance_id = wildcard_remote;
        message.prefix.reader_custody_identity = custody;
        message.prefix.reader_occurrence = occurrence;
    }

    void report(std::uint64_t sender, std::uint64_t custody, std::uint32_t occurrence)
    {
        Managed_process::sm_body_type_terminated_abnormally message{};
        stamp(message, sender, custody, occurrence);
        message.body.signal_number = 11;
        // Handler and current message refer to the same prefix, as during real dispatch. The
        // pointer is cleared before the message goes out of scope.
        s_tl_current_message = &message.prefix;
        detail::handle_termination_report(message.prefix);
        s_tl_current_message = nullptr;
    }

    // The sender and the withdrawn id are separate arguments because a notice can come from a
    // process other than the one whose transceiver it withdraws.
    void notice(std::uint64_t sender, std::uint64_t withdrawn, std::uint64_t custody,
                std::uint32_t occurrence)
    {
        Managed_process::sm_body_type_unpublish_transceiver_notify message{};
        stamp(message, sender, custody, occurrence);
        message.body.instance_id = withdrawn;
        s_tl_current_message = &message.prefix;
        detail::handle_unpublish_notice(message.prefix);
        s_tl_current_message = nullptr;
    }

    // For index 3 this publishes "p3" as of_process(3) and "s3" as of_process(3, 5), both under
    // the same reader. It returns nothing because ASSERT macros need a void function, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void publish_process(std::uint64_t index, const Process_reader_identity& reader)
    {
        ASSERT_NE(coordinator.publish_transceiver_with_reader_identity(type, of_process(index),
                                                                       "p" + std::to_string(index), reader),
                  0u);
        ASSERT_NE(coordinator.publish_transceiver_with_reader_identity(type, of_process(index, 5),
                                                                       "s" + std::to_string(index), reader),
                  0u);
    }
};

TEST_F(corvix_registry_handlers, a_termination_report_removes_only_the_incarnation_whose_reader_relayed_it)
{
    ASSERT_NO_FATAL_FAILURE(publish_process(3, {7, of_process(3), 1}));
    // Custody is held from the beginning, so the refusals that follow come from the reports
    // themselves and not from missing custody.
    const auto custody = hold_custody({7, of_process(3), 1});
    // No reader identity, an earlier occurrence, another custody, a report about another process's service.
    report(of_process(3), 0, 0);
    report(of_process(3), 7, 2);
    report(of_process(3), 8, 1);
    // The reader identity fits here, but the sender is a service's id and not the process's own,
    // so the report removes nothing.
    report(of_process(3, 5), 7, 1);
    EXPECT_EQ(coordinator.resolve_instance("p3"), of_process(3));
    EXPECT_EQ(coordinator.resolve_instance("s3"), of_process(3, 5));
    EXPECT_FALSE(coordinator.draining(3));

    // Sender, custody and occurrence all fit, so the process leaves along with its service.
    report(of_process(3), 7, 1);
    EXPECT_EQ(coordinator.resolve_instance("p3"), 0u);
    EXPECT_EQ(coordinator.resolve_instance("s3"), 0u);
    EXPECT_TRUE(coordinator.draining(3));
}

TEST_F(corvix_registry_handlers, a_withdrawal_notice_is_checked_against_its_own_process_s_reader_only)
{
    ASSERT_NO_FATAL_FAILURE(publish_process(4, {9, of_process(4), 1}));
    // Process 4 sends this itself, so the reader's occurrence 2 is compared with the recorded 1
    // and the notice is refused.
    notice(of_process(4), of_process(4, 5), 9, 2);
    EXPECT_EQ(coordinator.resolve_instance("s4"), of_process(4, 5));
    // No custody is held in this test: withdrawing a single service needs only the matching
    // identity, unlike withdrawing the whole process.
    notice(of_process(4), of_process(4, 5), 9, 1);
    EXPECT_EQ(coordinator.resolve_instance("s4"), 0u);
    // Relayed without a reader identity, or from another process, nothing is compared.
    ASSERT_NE(coordinator.publish_transceiver_with_reader_identity(type, of_process(4, 6), "t4",
                                                                   {9, of_process(4), 1}),
              0u);
    // The identity 1/1 does not fit the recorded 9/1, yet the withdrawal goes through because the
    // sender belongs to process 6 and not to the owner, process 4.
    notice(of_process(6), of_process(4, 6), 1, 1);
    EXPECT_EQ(coordinator.resolve_instance("t4"), 0u);
    EXPECT_EQ(coordinator.resolve_instance("p4"), of_process(4));
}

// The coordinator handles requests of other processes here as its reader thread would.
class corvix_registry_waiters : public ::testing::Test {
protected:
    ~corvix_registry_waiters() override
    {
        // This state outlives the fixture. A test that stops midway must not leave its request or
        // its list of waiters to the next one.
        s_tl_current_message = nullptr;
        s_tl_rpc_reply_deferred = false;
        s_tl_additional_piids_size = 0;
        s_tl_common_function_iid = 0;
    }

    // Answers 0 when the name is not there yet and the reply has been deferred, or the id when it
    // is already published. No reader thread sends the deferral here, so the flag is cleared by
    // hand.
    std::uint64_t wait_from(std::uint64_t process_index, const std::string& name)
    {
        handling_from(process_index);
        const std::uint64_t id = coordinator().wait_for_instance(name);
        s_tl_current_message = nullptr;
        s_tl_rpc_reply_deferred = false;
        return id;
    }

    // Publishes inside a request of another process; the processes the handler would answer.
    std::vector<std::uint64_t> publish_from(std::uint64_t process_index, std::uint64_t low,
                                            const std::string& name)
    {
        handling_from(process_index);
        // The return value covers only the publisher. The processes whose waits this publication
        // ends, and the id under which they are all answered, are left in the s_tl variables read
        // below.
        published = coordinator().publish_transceiver(type, of_process(process_index, low), name);
        s_tl_current_message = nullptr;
        // The list must be copied before its size is reset; sorting then frees the expectations
        // from the order in which the table lists the waiters.
        std::vector<std::uint64_t> answered(s_tl_additional_piids,
                                            s_tl_additional_piids + s_tl_additional_piids_size);
        std::sort(answered.begin(), answered.end());
        common_id = s_tl_common_function_iid;
        s_tl_additional_piids_size = 0;
        s_tl_common_function_iid = 0;
        return answered;
    }

    Stand_in_coordinator& coordinator() { return *member.coordinator(); }

    // The directory comes before the member that works in it, so it is removed only after the
    // member has ended.
    Temp_dir directory;
    Swarm_member member{directory.path(), swarm_process_id(1), 0};
    // These two hold the results of the latest publish_from call and are overwritten by the next
    // one.
    std::uint64_t published = 0;
    std::uint64_t common_id = 0;

private:
    void handling_from(std::uint64_t process_index)
    {
        // The request is a member because the pointer to it must stay valid after this function
        // returns. It starts afresh each time, so no field of an earlier request remains.
        request = Message_prefix{};
        request.function_instance_id = of_process(process_index, 77);
        request.sender_instance_id = of_process(process_index);
        request.receiver_instance_id = coordinator().instance_id();
        s_tl_current_message = &request;
    }

    Message_prefix request{};
};

TEST_F(corvix_registry_waiters,
       three_processes_share_one_common_id_and_one_publication_and_a_fourth_is_answered_directly)
{
    // Process 3 asks twice. That makes four deferrals and four waiting callers, but only three
    // processes to answer below, since one reply under the common id serves both of its calls.
    for (const std::uint64_t index : {3, 4, 5, 3})
        EXPECT_EQ(wait_from(index, "n"), 0u);
    EXPECT_EQ(coordinator().deferrals, 4);
    EXPECT_EQ(coordinator().waiting_callers(), 4u);

    EXPECT_EQ(publish_from(6, 1, "n"),
              (std::vector<std::uint64_t>{of_process(3), of_process(4), of_process(5)}));
    EXPECT_EQ(published, of_process(6));
    EXPECT_NE(common_id, 0u);
    EXPECT_EQ(coordinator().waiting_callers(), 0u);

    // The name is known by now, so the id comes back at once and the number of deferrals stays at
    // 4.
    EXPECT_EQ(wait_from(7, "n"), of_process(6));
    EXPECT_EQ(coordinator().deferrals, 4);
}

TEST_F(corvix_registry_waiters,
       a_departed_process_is_no_longer_waited_for_and_a_name_nobody_waits_for_is_forgotten)
{
    // Both processes have to be in the table before one of them can leave it. Nobody waits for
    // their names, so the list of answered processes is empty.
    ASSERT_EQ(publish_from(3, 1, "p3"), std::vector<std::uint64_t>{});
    ASSERT_EQ(publish_from(4, 1, "p4"), std::vector<std::uint64_t>{});
    // Process 3 waits for "a" and "b", process 4 for "b" only: three waits, of which two go when
    // process 3 leaves.
    wait_from(3, "a");
    wait_from(3, "b");
    wait_from(4, "b");
    ASSERT_EQ(coordinator().waiting_callers(), 3u);

    ASSERT_TRUE(coordinator().unpublish_transceiver(of_process(3)));
    EXPECT_EQ(coordinator().waiting_callers(), 1u);
    // The only process waiting for "a" has left, so the publication answers nobody and no common
    // id is handed out.
    EXPECT_EQ(publish_from(6, 1, "a"), std::vector<std::uint64_t>{});
    EXPECT_EQ(common_id, 0u);
    EXPECT_EQ(publish_from(6, 2, "b"), std::vector<std::uint64_t>{of_process(4)});
}

// The coordinator's process as the swarm's first: its announcements go to its request ring.
class corvix_registry_announcements : public ::testing::Test {
protected:
    using Published = Name_table_coordinator::sm_body_type_instance_published;

    struct Announcement {
        std::uint64_t message_type;
        std::uint64_t type_id;
        std::uint64_t instance_id;
        std::string name;
        bool operator==(const Announcement&) const = default;
    };

    // The announcements written since the last call, read raw from the ring.
    std::vector<Announcement> announced()
    {
        // Reading uses up the new frames, so each call covers only what was written since the one
        // before; an empty result shows that a step announced nothing.
        std::vector<Announcement> seen;
        for (const Message_prefix* written : alone.new_requests()) {
            const Message_prefix& frame = *written;
            EXPECT_EQ(frame.receiver_instance_id, wildcard_all);
            EXPECT_EQ(frame.sender_instance_id, coordinator().instance_id());
            EXPECT_EQ(frame.function_instance_id, 0u);
            const auto& message = message_cast<Published>(frame);
            // The name "p4" gives (96 + 2 + 15) / 16 * 16 = 112 bytes; one of 29 letters gives
            // 128.
            EXPECT_EQ(frame.bytes_to_next_message, (96 + message.body.name.length + 15) / 16 * 16);
            seen.push_back({frame.message_type_id, message.body.type_id, message.body.instance_id,
                            std::string(payload(frame, message.body.name))});
        }
        return seen;
    }

    // The frames of the reply ring written since the last call.
    std::vector<const Message_prefix*> replies() { return alone.new_replies(); }

    // Message type 14 announces a publication and 15 a withdrawal. Both helpers describe a
    // process's own transceiver, so other ids have to be written out.
    static Announcement published(std::uint64_t index, const std::string& name)
    {
        return {14, type, of_process(index), name};
    }
    static Announcement unpublished(std::uint64_t index, const std::string& name)
    {
        return {15, type, of_process(index), name};
    }

    Stand_in_coordinator& coordinator() { return alone.coordinator(); }

    Coordinator_alone alone;
};

TEST_F(corvix_registry_announcements, first_publications_wait_for_the_last_initialising_process)
{
    Name_table_coordinator& registry = coordinator();
    // While a reserved process is still initialising, the first publications of such processes are
    // entered in the table but their announcements are held back.
    registry.reserve_initialization(of_process(3));
    registry.reserve_initialization(of_process(4));
    // The stand-in knows every process beforehand, so these go through the strict registry.
    ASSERT_EQ(registry.Name_table_coordinator::publish_transceiver(type, of_process(4), "p4"), of_process(4));
    ASSERT_EQ(registry.Name_table_coordinator::publish_transceiver(type, of_process(3), "p3"), of_process(3));
    // Only the announcement waits; the names can be resolved straight away.
    EXPECT_EQ(registry.resolve_instance("p3"), of_process(3));
    EXPECT_EQ(registry.resolve_instance("p4"), of_process(4));
    EXPECT_EQ(announced(), std::vector<Announcement>{});

    registry.mark_initialization_complete(of_process(3));
    // Completing process 3 twice must not be taken for the completion of process 4, which is still
    // outstanding.
    registry.mark_initialization_complete(of_process(3));
    EXPECT_EQ(announced(), std::vector<Announcement>{});
    registry.mark_initialization_complete(of_process(4));
    // The held announcements come out in the order of publication, 4 before 3, although process 3
    // completed first.
    EXPECT_EQ(announced(), (std::vector<Announcement>{published(4, "p4"), published(3, "p3")}));

    // Later publications are announced at once, even while another process initialises.
    registry.reserve_initialization(of_process(5));
    ASSERT_EQ(registry.publish_transceiver(type, of_process(3, 2), "a name of twenty-nine letters"),
              of_process(3, 2));
    EXPECT_EQ(announced(),
              (std::vector<Announcement>{{14, type, of_process(3, 2), "a name of twenty-nine letters"}}));
}

TEST_F(corvix_registry_announcements,
       the_last_initialising_process_leaving_drops_only_its_own_held_announcement)
{
    Name_table_coordinator& registry = coordinator();
    registry.reserve_initialization(of_process(3));
    registry.reserve_initialization(of_process(4));
    ASSERT_NE(registry.Name_table_coordinator::publish_transceiver(type, of_process(3), "p3"), 0u);
    ASSERT_NE(registry.Name_table_coordinator::publish_transceiver(type, of_process(4), "p4"), 0u);
    registry.mark_initialization_complete(of_process(3));
    ASSERT_EQ(announced(), std::vector<Announcement>{});

    // Process 4 is the last one still initialising, so its departure ends the wait just as its
    // completion would have.
    ASSERT_TRUE(registry.unpublish_transceiver(of_process(4)));
    // The withdrawal is announced first, then the held publication of process 3. The held
    // publication of "p4" never appears, so no process hears of a name that is already gone.
    EXPECT_EQ(announced(), (std::vector<Announcement>{unpublished(4, "p4"), published(3, "p3")}));
    EXPECT_EQ(registry.resolve_instance("p4"), 0u);
}

TEST_F(corvix_registry_announcements, print_and_the_end_of_initialisation_are_calls_of_the_coordinator)
{
    const Log_capture log;
    Transceiver::rpc_impl<coordinator_rpc::print>(s_coord_id, std::string("two lines\nwithout an end"));
    // The text arrives as one log entry: the line break inside it does not split it, and no line
    // end is added.
    EXPECT_EQ(log.lines(), (std::vector<std::pair<log_level, std::string>>{
                               {log_level::info, "two lines\nwithout an end"}}));

    // The same holding back as in the direct tests, but here the completion arrives as a call,
    // which must release the announcement just as well.
    coordinator().reserve_initialization(of_process(3));
    ASSERT_NE(coordinator().Name_table_coordinator::publish_transceiver(type, of_process(3), "p3"), 0u);
    EXPECT_EQ(announced(), std::vector<Announcement>{});
    Transceiver::rpc_impl<coordinator_rpc::mark_initialization_complete>(s_coord_id, of_process(3));
    EXPECT_EQ(announced(), std::vector<Announcement>{published(3, "p3")});
}

TEST_F(corvix_registry_announcements,
       strict_calls_through_the_own_rings_are_deferred_then_answered_in_reply_frames)
{
    using namespace std::chrono_literals;
    // Nobody has published "later" yet, so the coordinator can only defer its answer. The call is
    // asynchronous because this same thread publishes the name below; a blocking call would never
    // get there.
    auto waiting =
        Transceiver::rpc_async_impl<coordinator_rpc::wait_for_instance>(s_coord_id, std::string("later"));
    // The coordinator's reader thread handles the request.
    std::vector<const Message_prefix*> frames;
    // Another thread writes the reply, so the ring is polled for up to ten seconds. Each read uses
    // up its frames, and the loop therefore ends on the first read that returns any.
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         frames.empty() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
        frames = replies();
    }
    ASSERT_EQ(frames.size(), 1u);
    const Message_prefix& deferral = *frames[0];
    // A deferral has its own message type, different from a reply's. Its first word after the
    // 64-byte prefix is the common id under which the real answer will come.
    EXPECT_EQ(deferral.message_type_id, 18u);
    EXPECT_EQ(deferral.bytes_to_next_message, 80u);
    EXPECT_EQ(deferral.sender_instance_id, s_coord_id);
    EXPECT_EQ(deferral.receiver_instance_id, s_mproc_id);
    std::uint64_t common_id = 0;
    std::memcpy(&common_id, reinterpret_cast<const char*>(&deferral) + 64, 8);
    EXPECT_NE(common_id, 0u);

    // The publisher is a caller of its own and gets its own reply, even though it lives in the
    // same process as the waiter.
    EXPECT_EQ(Transceiver::rpc_impl<coordinator_rpc::publish_transceiver>(s_coord_id, type, of_process(3),
                                                                          std::string("later")),
              of_process(3));
    // The wait is bounded, so an answer that gets lost fails the test after ten seconds instead of
    // hanging it.
    EXPECT_EQ(waiting.get_until(std::chrono::steady_clock::now() + 10s), of_process(3));
    // The waiter under the common id, then the publisher under its own call's id.
    frames = replies();
    // Both calls have returned, so both replies are already in the ring and no polling is needed.
    ASSERT_EQ(frames.size(), 2u);
    for (const Message_prefix* reply : frames) {
        EXPECT_EQ(reply->message_type_id, rpc_reply_type_id);
        EXPECT_EQ(reply->bytes_to_next_message, 80u);
        EXPECT_EQ(reply->receiver_instance_id, s_mproc_id);
        std::uint64_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char*>(reply) + 64, 8);
        EXPECT_EQ(value, of_process(3));
    }
    // The waiter learned the common id only from the deferral, so its reply has to carry exactly
    // that value. The publisher was never deferred and keeps its own id.
    EXPECT_EQ(frames[0]->function_instance_id, common_id);
    EXPECT_NE(frames[1]->function_instance_id, common_id);
}

TEST(corvix_registry_solo, a_lone_coordinator_publishes_and_unpublishes_in_command_line_order)
{
    // The options run one after another in the order given, so the second --publish=alpha finds
    // the name free again after the withdrawal.
    const Swarm_node_run run = run_swarm_node(
        {"solo", "--publish=alpha,beta,alpha", "--unpublish=alpha,alpha,none", "--publish=alpha"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    std::vector<std::string> steps;
    std::vector<std::string> ids;
    // The events are gathered in output order, the ids in a separate list, because their values
    // differ and only their relations can be compared.
    for (const QJsonObject& line : run.lines) {
        const QString event = line.value("event").toString();
        if (event == "publish") {
            steps.push_back("publish " + line.value("name").toString().toStdString());
            ids.push_back(line.value("iid").toString().toStdString());
        } else if (event == "unpublish") {
            steps.push_back("unpublish " + line.value("name").toString().toStdString() + " " +
                            (line.value("removed").toBool() ? "true" : "false"));
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"publish alpha", "publish beta", "publish alpha",
                                               "unpublish alpha true", "unpublish alpha false",
                                               "unpublish none false", "publish alpha"}));
    // The later checks index this list directly, so the count has to be right before they run.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_NE(ids[0], "0");
    EXPECT_NE(ids[1], "0");
    EXPECT_NE(ids[0], ids[1]);
    // The second "alpha" comes while the first still holds the name, so it is refused and its id
    // is 0.
    EXPECT_EQ(ids[2], "0");
    EXPECT_NE(ids[3], "0");
    // Publishing the freed name again yields a new id; the withdrawn one is not handed out again.
    EXPECT_NE(ids[3], ids[0]);
}

TEST(corvix_registry_solo,
     every_kind_of_failure_of_a_strict_call_through_the_own_rings_keeps_its_class_and_text)
{
    const Swarm_node_run run = run_swarm_node({"solo", "--exceptions"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    struct Expected {
        const char* thrown;
        const char* caught;
        const char* what;
    };
    // Most types come back as they were thrown. std::future_error arrives as its base
    // std::logic_error, while rpc_timeout and std::bad_alloc arrive as std::runtime_error with
    // their text kept. An int has no text, so a fixed sentence takes its place.
    const std::vector<Expected> expected{
        {"std::invalid_argument", "std::invalid_argument", "invalid argument"},
        {"std::domain_error", "std::domain_error", "domain error"},
        {"std::length_error", "std::length_error", "length error"},
        {"std::out_of_range", "std::out_of_range", "out of range"},
        {"std::range_error", "std::range_error", "range error"},
        {"std::overflow_error", "std::overflow_error", "overflow error"},
        {"std::underflow_error", "std::underflow_error", "underflow error"},
        // The library appends the category's text to a stream failure's own, once more when it is rebuilt.
        {"std::ios_base::failure", "std::ios_base::failure",
         "stream failure: iostream error: iostream error"},
        {"std::future_error", "std::logic_error", "std::future_error: No associated state"},
        {"corvix::rpc_unavailable", "corvix::rpc_unavailable", "unavailable"},
        {"corvix::rpc_timeout", "std::runtime_error", "rpc timed out"},
        {"std::bad_alloc", "std::runtime_error", "std::bad_alloc"},
        {"int", "std::runtime_error", "An exception was thrown whose type is not serialized by corvix"},
    };
    // The pointers refer to the lines in run, which is constant and lives to the end of the test.
    std::vector<const QJsonObject*> rows;
    for (const QJsonObject& line : run.lines) {
        if (line.value("event").toString() == "exception")
            rows.push_back(&line);
    }
    // Rows are matched by position, so the program must throw in the order of this table. A
    // differing count ends the test before the loop could read past either list.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(expected[row].thrown);
        EXPECT_EQ(rows[row]->value("thrown").toString().toStdString(), expected[row].thrown);
        EXPECT_EQ(rows[row]->value("caught").toString().toStdString(), expected[row].caught);
        EXPECT_EQ(rows[row]->value("what").toString().toStdString(), expected[row].what);
    }
}

} // namespace
} // namespace corvix::test
