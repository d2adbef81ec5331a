// External invitations: the token comparison, the claims an invitation
// admits or refuses and what a refusal does to it, the clean-up that expires
// it, the standard groups an admission makes or rolls back, the announcements
// of an admitted process, the cancellation at teardown and the joining side
// of a process started outside the runtime.

#include "support/attach_process.h"
#include "support/launch_scenario.h"
#include "support/log_capture.h"
#include "support/swarm_node_run.h"
#include "support/test_seed.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/external_attach_token.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Record = Coordinator::External_process_invitation_record;

// The occurrence each invitation is made for. Claims and publications meant to mismatch use
// occurrence + 1, that is 4.
constexpr std::uint32_t occurrence = 3;
const std::string token = "a-token-of-the-invitation";
constexpr std::uint64_t published_type = 0x80000099;

// Converts to the unit and clock of an invitation record's deadline, so that the two can be
// compared as plain integers.
std::int64_t steady_ns(std::chrono::steady_clock::time_point point)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
}

// Needs a founded coordinator. The reference cast throws std::bad_cast if the coordinator is of
// another type, rather than giving a null to dereference.
detail::Name_table_coordinator& registry()
{
    return dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
}

// The default deadline is evaluated at each call, so it lies 60 s after that call. The result is
// the invited process id, and the tests take 0 as a failure to invite.
std::uint64_t invite(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 60s)
{
    return s_coord->invite_external_process(token, occurrence, deadline);
}

// A claim as the coordinator's reader of the sender relays it.
struct Claim {
    std::uint64_t sender = 0;
    std::uint64_t custody = 0;
    std::uint32_t occurrence = 0;
};

// The coordinator is called directly, with no message sent. The claimant's identity travels in the
// current message's prefix and not in the arguments, so a test can pair any claimed id with any
// sender.
bool claim(std::uint64_t piid, const std::string& presented, const Claim& as)
{
    Message_prefix request{};
    request.sender_instance_id = as.sender;
    request.receiver_instance_id = s_coord_id;
    request.reader_custody_identity = as.custody;
    request.reader_occurrence = as.occurrence;
    s_tl_current_message = &request;
    const bool admitted = s_coord->claim_external_process_invitation(piid, presented);
    // The prefix lives on this stack frame, so the pointer to it must be dropped before returning.
    s_tl_current_message = nullptr;
    return admitted;
}

// The one claim that matches in every respect: the invited process as its own sender, no custody,
// the invited occurrence and the token. It succeeds only while the invitation is open, which also
// makes it a probe for that state.
bool claim_rightly(std::uint64_t piid)
{
    return claim(piid, token, {piid, 0, occurrence});
}

// The map of readers is changed by other threads, the clean-up among them, so even this look-up
// takes the shared lock.
bool reader_prepared(std::uint64_t piid)
{
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(s_mproc->peer_readers_mutex);
    return s_mproc->peer_readers.contains(piid);
}

// After each sleep the condition is tested again before the clock, so a result that arrived during
// a late wake-up still counts. The condition is tested at least once, even with a limit of zero.
template <typename Condition> bool eventually(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Independent random strings would almost never be equal or nearly equal, so three of every four
// pairs are derived from the first string and only the fourth is drawn afresh.
TEST(corvix_recovery_tokens, the_comparison_agrees_with_memcmp_on_random_pairs)
{
    std::mt19937_64 random(announced_test_seed());
    for (int pair = 0; pair < 20000; ++pair) {
        // Lengths run from 0 to 39, so empty strings occur in every kind of pair.
        std::string a(random() % 40, '\0');
        for (char& byte : a)
            byte = static_cast<char>(random());
        std::string b = a;
        switch (pair % 4) {
        case 0: // equal
            break;
        case 1: // one byte differs, wherever it is
            // The mask is between 1 and 255, never 0, so the chosen byte surely changes. An empty
            // string has no byte to change and the pair stays equal, which the expected value
            // below takes into account.
            if (!b.empty())
                b[random() % b.size()] ^= static_cast<char>(1 + random() % 255);
            break;
        case 2: // a prefix of the other
            // The added byte may be zero. The strings then differ in nothing but their length, and
            // must still compare unequal.
            b.push_back(static_cast<char>(random()));
            break;
        default:
            // The length is drawn anew, so this pair usually differs in size as well as in
            // content.
            b.resize(random() % 40);
            for (char& byte : b)
                byte = static_cast<char>(random());
        }
        // The sizes are compared first, so memcmp never reads past the end of the shorter string.
        const bool expected = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
        ASSERT_EQ(detail::external_attach_tokens_equal(a, b), expected) << "pair " << pair;
    }
    EXPECT_TRUE(detail::external_attach_tokens_equal("", ""));
}

// Each row makes its own invitation, claims it once and checks what became of the record. A wrong
// token or a late claim costs the invitation, while a claim from the wrong sender, occurrence or
// custody leaves it open, so a stranger cannot use up somebody else's invitation.
TEST(corvix_recovery_invitations, a_claim_is_admitted_only_from_the_invited_process_with_the_token_in_time)
{
    // An admission erases the record, a refusal either leaves it open or revokes it. A revoked
    // record may linger until the clean-up erases it.
    enum After { stays_open, revoked, erased };
    const struct {
        const char* name;
        std::string presented;
        Claim as; // sender 0: the invited process itself
        bool past_deadline;
        bool admitted;
        After after;
        bool grace; // revoked for the 2 s grace rather than at once
    } rows[] = {
        {"the right token", token, {0, 0, occurrence}, false, true, erased, false},
        {"a wrong token", "a-token-of-the-invitatioN", {0, 0, occurrence}, false, false, revoked, false},
        {"the token and one byte more", token + "!", {0, 0, occurrence}, false, false, revoked, false},
        {"an empty token", "", {0, 0, occurrence}, false, false, stays_open, false},
        {"another sender",
         token,
         {std::uint64_t{90} << 56 | 1, 0, occurrence},
         false,
         false,
         stays_open,
         false},
        {"another occurrence", token, {0, 0, occurrence + 1}, false, false, stays_open, false},
        {"a managed child's reader", token, {0, 7, occurrence}, false, false, stays_open, false},
        {"at the deadline", token, {0, 0, occurrence}, true, false, revoked, true},
    };
    expect_scenario_passed(run_launch_scenario([&rows](Launch_scenario& scenario) {
        found_scenario_coordinator();
        for (const auto& row : rows) {
            // With the present moment as the deadline, it has been reached by the time the claim
            // is made, so the row needs no sleep.
            const auto deadline =
                row.past_deadline ? std::chrono::steady_clock::now() : std::chrono::steady_clock::now() + 60s;
            const std::uint64_t piid = invite(deadline);
            if (!scenario.check(piid != 0, std::string(row.name) + ": no invitation"))
                return;
            // The invited id is known only now, so the rows write 0 for it and it is filled in
            // here. The row with another sender keeps its own value.
            Claim as = row.as;
            if (as.sender == 0)
                as.sender = piid;
            // Taken before the claim to tell the two revocations apart. With a grace of 2 s, a
            // record revoked at once has a deadline close to this time, while one given the grace
            // would end at least 2 s after it. The limit of half the grace, 1 s, lies between them
            // and tolerates a slow machine.
            const std::int64_t claimed = steady_ns(std::chrono::steady_clock::now());
            constexpr std::int64_t grace = Coordinator::invitation_revocation_grace_ns;
            scenario.check(claim(piid, row.presented, as) == row.admitted,
                           std::string(row.name) + ": the claim");
            const auto record = s_coord->external_process_invitation(piid);
            switch (row.after) {
            case erased:
                // The missing record alone would not prove an admission, since an expired
                // invitation loses its record too. The registry must also list the process as
                // admitted and know it.
                scenario.check(!record && registry().is_admitted_external_process(piid) &&
                                   registry().knows_process(piid),
                               std::string(row.name) + ": not admitted");
                break;
            case stays_open:
                scenario.check(record && record->state == Record::open, std::string(row.name) + ": not open");
                break;
            case revoked:
                // Revoking moves the record's deadline to the end of the grace. Whether the
                // clean-up or the claim did it, it happened no earlier than the original deadline,
                // so that deadline plus 2 s is a lower bound in both cases.
                if (row.grace) {
                    // The clean-up may have revoked it at the deadline before the claim came: the same grace.
                    scenario.check(record && record->state == Record::revoked &&
                                       record->deadline >= steady_ns(deadline) + grace,
                                   std::string(row.name) + ": no grace");
                } else {
                    // Expired at once; the clean-up may already have erased it.
                    scenario.check(
                        !record || (record->state != Record::open && record->deadline <= claimed + grace / 2),
                        std::string(row.name) + ": not revoked at once");
                }
                break;
            }
            if (row.admitted)
                continue;
            // After a refusal the right claim succeeds only while the invitation is open.
            scenario.check(claim_rightly(piid) == (row.after == stays_open),
                           std::string(row.name) + ": the right claim after it");
        }
    }));
}

// The test never starts the clean-up itself but polls for its effects. One invitation is revoked
// at once by a wrong token, the other is left to run out, so both ways to expiry are seen side by
// side.
TEST(corvix_recovery_invitations,
     the_clean_up_expires_a_revoked_invitation_and_an_unclaimed_one_after_its_grace)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // This one has the default deadline of 60 s, so its disappearance within 5 s can only
        // follow from the refused claim.
        const std::uint64_t wrong = invite();
        const std::uint64_t unclaimed = invite(std::chrono::steady_clock::now() + 100ms);
        // The readers must be there now, or finding them gone later would prove nothing.
        scenario.check(wrong != 0 && unclaimed != 0 && reader_prepared(wrong) && reader_prepared(unclaimed),
                       "no invitations with readers");
        scenario.check(!claim(wrong, "guessed", {wrong, 0, occurrence}), "a wrong token admitted");
        // The next pass marks the process draining, removes its reader and erases the record.
        scenario.check(
            eventually([&] { return !s_coord->external_process_invitation_exists(wrong); }, 5000ms),
            "the revoked invitation stayed");
        // No polling is needed here: the record is erased last, so once it is gone the draining
        // mark and the removal of the reader must already show.
        scenario.check(s_coord->draining(process_index_of(wrong)) && !reader_prepared(wrong),
                       "the expired invitation's process is not draining or kept its reader");
        // The unclaimed one is revoked at its deadline and stays for the grace.
        scenario.check(eventually(
                           [&] {
                               // A record that is already gone does not count. The revoked state
                               // lasts for the grace of 2 s and is polled every 5 ms, so it is not
                               // easily missed.
                               const auto record = s_coord->external_process_invitation(unclaimed);
                               return record && record->state == Record::revoked;
                           },
                           5000ms),
                       "the unclaimed invitation was not revoked");
        // Must follow the sighting of the revoked state directly, while the grace still runs.
        // During it the process keeps its reader and is not yet draining.
        scenario.check(reader_prepared(unclaimed) && !s_coord->draining(process_index_of(unclaimed)),
                       "the revoked invitation ended before its grace");
        // The limit of 10 s leaves room for the 2 s grace and the clean-up pass that comes after
        // it.
        scenario.check(
            eventually([&] { return !s_coord->external_process_invitation_exists(unclaimed); }, 10000ms),
            "the unclaimed invitation stayed after its grace");
        scenario.check(s_coord->draining(process_index_of(unclaimed)) && !reader_prepared(unclaimed),
                       "the unclaimed invitation's process is not draining or kept its reader");
    }));
}

// The refusal must come before the spawn touches the reader map. Replacing or removing the reader
// would cut off the invited process although its invitation still stands.
TEST(corvix_recovery_invitations, a_spawn_onto_an_invited_id_is_refused_and_the_invitation_keeps_its_reader)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::uint64_t piid = invite();
        // Returns a shared pointer, so the reader stays alive after the lock is released. Null
        // means that the process has no reader.
        const auto reader_of = [piid]() -> std::shared_ptr<Process_message_reader> {
            const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(s_mproc->peer_readers_mutex);
            const auto found = s_mproc->peer_readers.find(piid);
            return found == s_mproc->peer_readers.end() ? nullptr : found->second;
        };
        // Holding this pointer for the whole test keeps the first reader's address from being
        // reused, so the equality below proves that it is the same reader and not a replacement.
        const std::shared_ptr<Process_message_reader> invited = reader_of();
        if (!scenario.check(piid != 0 && invited && invited->occurrence() == occurrence, "no invitation"))
            return;
        Spawn_options options;
        options.binary_path = CORVIX_SWARM_NODE;
        options.args = {CORVIX_SWARM_NODE, "child", "--index=0"};
        // The conflict under test: this id already belongs to the open invitation.
        options.process_instance_id = piid;
        // Has to exist before the spawn, or the warning would be logged unseen.
        const Log_capture log;
        const Managed_child_custody custody = spawn_swarm_process(options);
        scenario.check(!custody.record(), "the spawn was not refused");
        scenario.check(reader_of() == invited && s_coord->external_process_invitation_exists(piid),
                       "the invitation lost its reader");
        const std::string warning = "spawn_swarm_process: process instance id " + std::to_string(piid) +
                                    " is reserved by a pending external-process invitation\n";
        const auto lines = log.lines();
        // Other lines may have been logged as well, so the warning is searched for among them.
        // Level, text and closing newline must all match.
        scenario.check(std::find(lines.begin(), lines.end(), std::pair{log_level::warning, warning}) != lines.end(),
                       "no warning");
    }));
}

// Half of the 2000 requests name the invited process and half a random one. Each must be refused
// for its claimant, because a wrong token from the rightful claimant would revoke the invitation
// and end the run early.
TEST(corvix_recovery_invitations, seeded_claims_are_refused_and_leave_the_invitation_open)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::uint64_t piid = invite();
        std::mt19937_64 random(announced_test_seed());
        int admitted = 0;
        for (int request = 0; request < 2000; ++request) {
            // Lengths run from 0 to 47, on both sides of the real token's 25 characters.
            std::string presented(random() % 48, '\0');
            for (char& byte : presented)
                byte = static_cast<char>(random());
            // Anything, or the invited id from a reader that cannot be the invited process's own.
            const bool invited = request % 2 == 0;
            const std::uint64_t claimed = invited ? piid : random();
            // A braced list evaluates its draws from left to right, so the same seed gives the
            // same claims. About a third have custody 0, which lets them past a check of the
            // custody alone.
            Claim as{random(), random() % 3 == 0 ? 0 : random(), static_cast<std::uint32_t>(random())};
            // Should the draws happen to describe the rightful claimant, the occurrence becomes 4
            // instead of 3. The claim is then still refused, but for a reason that leaves the
            // invitation open.
            if (invited && process_id_of(as.sender) == piid && as.custody == 0 && as.occurrence == occurrence)
                as.occurrence = occurrence + 1;
            admitted += claim(claimed, presented, as);
        }
        const auto record = s_coord->external_process_invitation(piid);
        scenario.check(admitted == 0, std::to_string(admitted) + " random claims admitted");
        scenario.check(record && record->state == Record::open, "a random claim changed the invitation");
        // Shows that the invitation is not merely marked open but can still be used after all the
        // refusals.
        scenario.check(claim_rightly(piid), "the right claim after them was refused");
    }));
}

// Which standard groups exist before the admission, and whether another transceiver holds the name of
// "_corvix_external_processes" so that publishing that group fails.
TEST(corvix_recovery_invitations,
     an_admission_makes_and_publishes_missing_groups_and_a_failed_one_rolls_both_back)
{
    // The first three rows vary which groups exist while the external group's name is free. The
    // last two have that name held by another, once with the group of all processes there
    // beforehand, which must survive, and once without it, when it must not remain either.
    const struct {
        const char* name;
        bool all_exists;
        bool external_exists;
        bool external_name_held;
        bool admitted;
    } rows[] = {
        {"both exist", true, true, false, true},
        {"the external group is missing", true, false, false, true},
        {"both are missing", false, false, false, true},
        {"the external group cannot be published", true, false, true, false},
        {"neither can be kept", false, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_scenario_passed(run_launch_scenario([&row](Launch_scenario& scenario) {
            found_scenario_coordinator();
            const std::uint64_t coordinator_process = process_id_of(s_mproc_id);
            // The coordinator's process is a member from the start. When this step is skipped, the
            // admission has to make the group with the coordinator in it, since the members
            // expected below are the same in both cases.
            if (row.all_exists)
                s_coord->make_process_group(all_processes_group_name, {coordinator_process});
            // Starts empty, because the coordinator's process is not an external one.
            if (row.external_exists)
                s_coord->make_process_group(external_processes_group_name, {});
            // Takes the group's name for another instance id, the coordinator's process id plus
            // 41. The checks after the failure recognise the holder by that id.
            if (row.external_name_held)
                registry().publish_transceiver_with_reader_identity(published_type, coordinator_process + 41,
                                                                    external_processes_group_name, {});
            const std::uint64_t piid = invite();
            scenario.check(claim_rightly(piid) == row.admitted, "the claim");
            const auto all = s_coord->process_group_members(all_processes_group_name);
            const auto external = s_coord->process_group_members(external_processes_group_name);
            // A group's name resolves to 0 while the group is not published, so this tells a group
            // that is merely made from one that can also be found by name.
            const std::uint64_t all_name = registry().resolve_instance(all_processes_group_name);
            if (row.admitted) {
                scenario.check(all && *all == std::unordered_set<std::uint64_t>{coordinator_process, piid},
                               "the members of all processes");
                scenario.check(external && *external == std::unordered_set<std::uint64_t>{piid},
                               "the members of the external processes");
                scenario.check(all_name != 0 &&
                                   registry().resolve_instance(external_processes_group_name) != 0,
                               "a group was not published");
                // The two standard groups and no other, with neither counted twice.
                scenario.check(s_coord->groups_of_process(piid).size() == 2, "the groups of the process");
                return;
            }
            // Nothing of the admission is left, and the invitation may still be claimed.
            scenario.check(row.all_exists
                               ? all && *all == std::unordered_set<std::uint64_t>{coordinator_process}
                               : !all && all_name == 0,
                           "all processes was not rolled back");
            // The group must be gone while its name still resolves to the earlier holder. A
            // rollback that withdrew the name without regard to who holds it would break that
            // holder's publication.
            scenario.check(!external && registry().resolve_instance(external_processes_group_name) ==
                                            coordinator_process + 41,
                           "the external group was left");
            // The coordinator's own membership is checked too: it keeps 1 group if that group
            // existed before, and has 0 if the failed admission would have made it.
            scenario.check(s_coord->groups_of_process(piid).empty() &&
                               s_coord->groups_of_process(coordinator_process).size() ==
                                   (row.all_exists ? 1u : 0u),
                           "memberships were left");
            scenario.check(!registry().is_admitted_external_process(piid) && !registry().knows_process(piid),
                           "the process stayed admitted");
            // Unlike a wrong token, a failure on the coordinator's side does not cost the
            // invitation.
            const auto record = s_coord->external_process_invitation(piid);
            scenario.check(record && record->state == Record::open, "the invitation is not open");
        }));
    }
}

// An admitted process has no initialisation that would release held announcements, so its
// publications must be announced at once, even while another process is still initialising.
TEST(corvix_recovery_invitations, an_admitted_process_publishes_as_its_admitted_occurrence_without_being_held)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::uint64_t piid = invite();
        // Invited but never claimed, to show that an invitation alone gives no right to publish.
        const std::uint64_t stranger = invite();
        // A process still initialising holds every first announcement.
        registry().reserve_initialization(std::uint64_t{100} << 56 | 1);
        scenario.check(claim_rightly(piid), "not admitted");
        // Atomic because the waiter may run on another thread while this one polls.
        std::atomic<bool> announced{false};
        {
            Managed_process& process = *s_mproc;
            const std::lock_guard<std::mutex> lock(process.publication_waiters_mutex);
            // The waiter locks the same mutex that guards its registration, so it relies on being
            // called with that mutex released. It removes itself from the front of the queue,
            // where it is the only entry.
            process.publication_waiters[{published_type, "attached"}].push_back([&process, &announced] {
                announced = true;
                const std::lock_guard<std::mutex> inner(process.publication_waiters_mutex);
                process.publication_waiters[{published_type, "attached"}].pop_front();
            });
        }
        // All rows publish the same name, so the one that succeeds comes last. Earlier, it would
        // hold the name and the refusals could no longer be put down to the publisher's identity.
        const struct {
            const char* name;
            std::uint64_t instance;
            std::uint32_t occurrence;
            bool published;
        } rows[] = {
            {"another incarnation", piid + 4, occurrence + 1, false},
            {"a process never admitted", stranger + 4, occurrence, false},
            // Its first publication need not be its process transceiver.
            {"the admitted incarnation", piid + 4, occurrence, true},
        };
        for (const auto& row : rows) {
            // The identity names the process that the instance belongs to, so only the occurrence
            // or the missing admission is wrong in the refused rows. A result of 0 means refused.
            const std::uint64_t result = registry().publish_transceiver_with_reader_identity(
                published_type, row.instance, "attached", {0, process_id_of(row.instance), row.occurrence});
            scenario.check((result != 0) == row.published, std::string(row.name) + ": the publication");
        }
        scenario.check(eventually([&] { return announced.load(); }, 5000ms), "the announcement was held");
        // Whatever waiters are left are dropped under the lock, as they refer to the local flag
        // that is about to go out of scope.
        const std::lock_guard<std::mutex> lock(s_mproc->publication_waiters_mutex);
        s_mproc->publication_waiters.clear();
    }));
}

// Cancels first by a direct call, then through finalisation. None of the invited or admitted ids
// has a running process behind it, so a wait for one of them could end only by timing out.
TEST(corvix_recovery_invitations,
     teardown_cancels_every_invitation_and_waits_neither_for_the_invited_nor_the_admitted)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::uint64_t open = invite();
        const std::uint64_t revoked = invite();
        // The clean-up may erase this invitation before the cancellation reaches it. The checks
        // below hold either way.
        scenario.check(!claim(revoked, "guessed", {revoked, 0, occurrence}), "a wrong token admitted");
        s_coord->cancel_all_external_process_invitations();
        for (const std::uint64_t piid : {open, revoked}) {
            // Checked without polling, so the cancellation must have done all of this by the time
            // it returns.
            scenario.check(!s_coord->external_process_invitation_exists(piid) && !reader_prepared(piid) &&
                               s_coord->draining(process_index_of(piid)),
                           "an invitation outlived the cancellation");
        }
        // Finalisation cancels the invitations made since and counts admitted processes as draining; their
        // readers and entries would else hold its draining wait.
        invite();
        scenario.check(claim_rightly(invite()), "not admitted");
        // A wait for a process that never answers would show as lost time or as a timeout in the
        // error text, so both are checked.
        const auto began = std::chrono::steady_clock::now();
        scenario.check(detail::finalize_impl(), "not finalised");
        scenario.check(std::chrono::steady_clock::now() - began < 10s, "finalisation waited for the invited");
        scenario.check(scenario.error_text().find("timed out") == std::string::npos,
                       "a timed-out teardown: " + scenario.error_text());
    }));
}

// Each round lets four threads race with the clean-up over four invitations. Whoever wins, each
// invitation must end in exactly one of two ways: admitted once and not draining, or never
// admitted and draining.
TEST(corvix_recovery_invitations, claims_clean_up_and_cancellation_racing_admit_each_process_at_most_once)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        std::mt19937_64 random(announced_test_seed());
        constexpr int rounds = 12;
        constexpr int invited_per_round = 4;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::uint64_t> invited;
            for (int invitation = 0; invitation < invited_per_round; ++invitation) {
                // Some expire while they are claimed.
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 4);
                // Invitations 0 and 2 expire within 0 to 3 ms, in the midst of the claims. Numbers
                // 1 and 3 last a minute longer, so only a claim or the cancellation ends them.
                invited.push_back(invite(invitation % 2 == 0 ? deadline : deadline + 60s));
            }
            // Atomics cannot be moved, so the vector gets its final size here. All claimers count
            // into it.
            std::vector<std::atomic<int>> admissions(invited.size());
            const auto claimer = [&](bool rightly) {
                for (int pass = 0; pass < 3; ++pass) {
                    for (std::size_t at = 0; at < invited.size(); ++at) {
                        const std::uint64_t piid = invited[at];
                        // The wrong claimer presents the real token, but adding 1 << 56 changes
                        // the top byte of its sender id. Only the check of the sender can refuse
                        // it.
                        if (rightly ? claim_rightly(piid)
                                    : claim(piid, token, {piid + (1ull << 56), 0, occurrence}))
                            ++admissions[at];
                    }
                }
            };
            // Between 0 and 2.999 ms, the same span as the short deadlines, so that cancellation,
            // expiry and claims overlap differently from round to round.
            const std::chrono::microseconds cancel_after(random() % 3000);
            // Two claimers make the same rightful claims three times over, so every invitation
            // sees up to six of them, of which at most one may succeed.
            std::thread right_once(claimer, true);
            std::thread right_twice(claimer, true);
            std::thread wrong_sender(claimer, false);
            std::thread canceller([cancel_after] {
                std::this_thread::sleep_for(cancel_after);
                s_coord->cancel_all_external_process_invitations();
            });
            // The threads refer to this round's vectors, and the counts are final only once all of
            // them have ended.
            for (std::thread* thread : {&right_once, &right_twice, &wrong_sender, &canceller})
                thread->join();
            for (std::size_t at = 0; at < invited.size(); ++at) {
                const std::uint64_t piid = invited[at];
                const bool admitted = admissions[at] == 1;
                scenario.check(admissions[at] <= 1, "admitted " + std::to_string(admissions[at]) + " times");
                scenario.check(!s_coord->external_process_invitation_exists(piid),
                               "an invitation outlived the cancellation");
                // Both halves must agree with the claimers' count. An admission that the
                // cancellation then marked draining, or a lost invitation not marked at all, fails
                // here.
                scenario.check(registry().is_admitted_external_process(piid) == admitted &&
                                   s_coord->draining(process_index_of(piid)) != admitted,
                               "round " + std::to_string(round) + ": admitted " + std::to_string(admitted) +
                                   " but draining " +
                                   std::to_string(s_coord->draining(process_index_of(piid))));
            }
        }
    }));
}

// Runs a whole coordinator as a separate program, which itself starts the attaching process. That
// process ends normally, and asking for its recovery must lead to a warning and not to a failure.
TEST(corvix_recovery_attach,
     a_process_started_outside_the_runtime_is_admitted_and_its_recovery_only_warned_about)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run = run_swarm_node({"coordinator", "--attach"}, 60s);
        const QJsonObject attach = run.event("attach");
        // The id comes as a string because a JSON number read as a double holds 53 bits, too few
        // for ids of the form 90 << 56 | 1. It ties the warning below to this very process.
        const std::string piid = run.event("attached_exit").value("piid").toString().toStdString();
        scenario.check(run.exit_status == 0 && attach.value("admitted").toBool() &&
                           run.event("attached_exit").value("status").toInt() == 0,
                       "attach\n" + run.standard_output + run.standard_error);
        scenario.check(run.standard_error.find("Recovery is not available for externally attached process " +
                                               piid +
                                               " because it has no Corvix-managed child custody or cached "
                                               "structured launch recipe.") != std::string::npos,
                       "no warning\n" + run.standard_error);
        scenario.check(run.standard_error.find("timed out") == std::string::npos,
                       "a timed-out teardown\n" + run.standard_error);
    }));
}

// A real child program tries to join the coordinator in this process. Whatever the cause, it must
// report the same rejection and exit with a failure, while the coordinator's record shows how far
// the claim got.
TEST(corvix_recovery_attach, the_joining_side_turns_a_refusal_or_no_answer_into_the_rejection)
{
    // A wrong token costs the invitation, as it does for a direct claim. A recovery occurrence
    // given with the right token is rejected as well, but leaves the invitation open for another
    // attempt.
    const struct {
        const char* name;
        std::string token;
        bool invited;
        const char* recovery_occurrence; // empty: none given
        bool admitted;
        bool open_after; // the invitation is still open afterwards
    } rows[] = {
        {"the right token", token, true, "", true, false},
        {"a wrong token", "not-the-token", true, "", false, false},
        {"with a recovery occurrence", token, true, "1", false, true},
        // Nobody reads a process that was not invited: no answer within 5 s.
        {"no invitation", token, false, "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_scenario_passed(run_launch_scenario([&row](Launch_scenario& scenario) {
            found_scenario_coordinator();
            // Without an invitation the child gets an id of the usual form that this coordinator
            // never invited.
            const std::uint64_t piid = row.invited ? invite() : (std::uint64_t{100} << 56 | 1);
            std::vector<std::string> arguments{"attach"};
            for (std::string& option : attach_options(piid, row.token, occurrence))
                arguments.push_back(std::move(option));
            if (*row.recovery_occurrence != '\0')
                arguments.insert(arguments.end(), {"--recovery_occurrence", row.recovery_occurrence});
            // The limit of 30 s is well above the 5 s that the child waits for an answer, so the
            // last row ends by its own rejection.
            const Swarm_node_run run = run_swarm_node(arguments, 30s);
            const QJsonObject attach = run.event("attach");
            const std::string shown = "\n" + run.standard_output + run.standard_error;
            // The printed result and the exit status must agree. A missing attach line reads as
            // not admitted, because an absent JSON value converts to false.
            scenario.check(attach.value("admitted").toBool() == row.admitted &&
                               (run.exit_status == 0) == row.admitted,
                           "the attach line" + shown);
            scenario.check(row.admitted || attach.value("error").toString() ==
                                               "Corvix external process invitation was rejected.",
                           "the error" + shown);
            // No record counts as not open, which covers the admitted row, whose record was
            // erased, and the one never invited. After the wrong token the record is revoked or
            // already erased.
            const auto record = s_coord->external_process_invitation(piid);
            scenario.check((record && record->state == Record::open) == row.open_after,
                           "the invitation" + shown);
        }));
    }
}

} // namespace
} // namespace corvix::test
