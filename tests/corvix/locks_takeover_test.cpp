// Every lock of the transport is taken over from a holder that is gone, at the
// next attempt: a killed holder, a zombie, one that exited holding, a holder
// whose process id now names another process, and this process's id under
// another token.

#include "support/lock_file.h"
#include "support/probe_child.h"
#include "support/process_states.h"
#include "support/spinlock_taker.h"
#include "support/temp_dir.h"

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/process_identity.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>

namespace corvix::test {
namespace {

// Brings a lock into the state that a departed holder leaves behind, then takes it once and checks
// the new owner. For a case, end_holder either starts a real child through start_holder and ends
// it, or has forge_holder write the words of a holder that never ran. Both paths leave the
// recorded PID in holder_pid, which the expected spinlock message needs. The test body runs after
// that and takes the spinlock or the mutex; for a gate case it takes the mutex whose gate names
// the departed process.
enum class Lock_kind { spinlock, mutex, recovery_gate };
// The first three end a real child; the last two write a forged holder whose PID belongs to a
// running process, so a check for the PID alone would call it alive.
enum class Holder_end { killed_and_reaped, zombie, exited_holding, reused_pid, same_pid_other_token };

using Takeover_case = std::tuple<Lock_kind, Holder_end>;

using Word = std::atomic_ref<std::uint64_t>;

// A fixed name and number, so the expected message ends in "locks_takeover_test.cpp:1" wherever
// the call stands.
const spinlock_site take_site("locks_takeover_test.cpp", 1);

const char* name_of(Lock_kind kind)
{
    // Indexed by the enumerator's value, so the order must follow Lock_kind. An enumerator added
    // without a name here would read past the end.
    static const char* const names[] = {"spinlock", "mutex", "recovery_gate"};
    return names[static_cast<int>(kind)];
}

const char* name_of(Holder_end end)
{
    // Must keep the order of Holder_end, for the same reason.
    static const char* const names[] = {"killed_and_reaped", "zombie", "exited_holding", "reused_pid",
                                        "same_pid_other_token"};
    return names[static_cast<int>(end)];
}

void PrintTo(Lock_kind kind, std::ostream* out)
{
    *out << name_of(kind);
}

void PrintTo(Holder_end end, std::ostream* out)
{
    *out << name_of(end);
}

// Joins the two names, for example "mutex_zombie", so a failing combination can be read from the
// test name and selected by it.
std::string case_name(const ::testing::TestParamInfo<Takeover_case>& info)
{
    return std::string(name_of(std::get<0>(info.param))) + "_" + name_of(std::get<1>(info.param));
}

class corvix_locks_takeover : public ::testing::TestWithParam<Takeover_case> {
protected:
    // The file "lock" holds the words under test and is mapped here. The file "other" gives a
    // child something to hold when it must not touch the lock under test.
    void SetUp() override
    {
        ASSERT_TRUE(create_lock_file(directory.file("lock")));
        ASSERT_TRUE(create_lock_file(directory.file("other")));
        file = std::make_unique<Lock_file>(directory.file("lock"));
    }

    Lock_kind kind() const { return std::get<0>(GetParam()); }
    Holder_end end() const { return std::get<1>(GetParam()); }

    // A child that holds the lock under test, or for the gate a lock of its
    // own while the test names it in the gate.
    void start_holder(bool exit_holding)
    {
        // A gate case has no child command of its own: the child takes a plain spinlock in "other"
        // and serves as a process whose instance can be named.
        std::vector<std::string> arguments{
            "lock", kind() == Lock_kind::mutex ? "mutex" : "spin", "hold",
            directory.file(kind() == Lock_kind::recovery_gate ? "other" : "lock")};
        if (exit_holding)
            arguments.push_back("--exit");
        holder = std::make_unique<Probe_child>(arguments, directory.file("holder.err"));
        // Without this output the child might be killed before it holds the lock, and the take
        // would then succeed on a free lock and prove nothing.
        ASSERT_TRUE(holder->read_json().has_value());
        holder_pid = holder->pid();
        // Written before end_holder waits for the child, while the PID still belongs to it.
        if (kind() == Lock_kind::recovery_gate)
            Word(file->mutex().recovery_gate).store(instance_of(holder_pid));
    }

    // The lock names `pid` under an earlier incarnation, or with `instance` as given.
    void forge_holder(std::uint64_t instance, std::uint64_t start_stamp)
    {
        // Taken from the instance instead of a child, since in the same-PID case no child is
        // started.
        holder_pid = static_cast<pid_t>(detail::instance_pid(instance));
        switch (kind()) {
        case Lock_kind::spinlock:
            Word(file->spin().owner).store(instance);
            // Odd, which marks the spinlock as held by the owner stored just before.
            Word(file->spin().release_counter).store(1);
            break;
        case Lock_kind::mutex:
            Word(file->mutex().owner_process_instance).store(instance);
            Word(file->mutex().owner_start_stamp).store(start_stamp);
            // A thread id that is not the taking thread's.
            Word(file->mutex().owner_word).store((instance & 0xffffffff00000000ULL) | 1);
            break;
        case Lock_kind::recovery_gate:
            // The mutex itself stays free, so the gate is the one thing that stands in the taker's
            // way.
            Word(file->mutex().recovery_gate).store(instance);
            break;
        }
    }

    void end_holder()
    {
        switch (end()) {
        case Holder_end::killed_and_reaped:
            // A failed ASSERT inside start_holder returns from that function alone. This wrapper
            // passes the failure on, so that no signal is sent to a child that never got ready.
            ASSERT_NO_FATAL_FAILURE(start_holder(false));
            holder->send(SIGKILL);
            // Waiting also reaps the child, so its PID no longer names a process when the lock is
            // tried.
            ASSERT_TRUE(holder->wait().has_value());
            break;
        case Holder_end::zombie:
            ASSERT_NO_FATAL_FAILURE(start_holder(false));
            // The dead child is left unreaped, so its PID still exists and signalling it would
            // succeed. The taker has to recognize state Z as gone.
            holder->kill_unreaped();
            ASSERT_TRUE(wait_for_process_state(holder_pid, 'Z'));
            break;
        case Holder_end::exited_holding: {
            ASSERT_NO_FATAL_FAILURE(start_holder(true));
            const std::optional<int> status = holder->wait();
            ASSERT_TRUE(status.has_value());
            // Makes sure that the child ended by itself while holding, and not by a signal, which
            // would repeat the killed case.
            ASSERT_TRUE(WIFEXITED(*status));
            break;
        }
        case Holder_end::reused_pid: {
            // The stranger that now has the id lives on through the take.
            holder = std::make_unique<Probe_child>(
                std::vector<std::string>{"lock", "spin", "hold", directory.file("other")},
                directory.file("holder.err"));
            ASSERT_TRUE(holder->read_json().has_value());
            // Combines the stranger's PID with an earlier instance and a smaller start stamp, so
            // the running process does not match the recorded one.
            forge_holder(earlier_instance_of(holder->pid()), start_stamp_of(holder->pid()) - 1000000000ULL);
            break;
        }
        case Holder_end::same_pid_other_token: {
            const std::uint64_t me = detail::current_process_instance();
            // Keeps the upper half and flips the lowest bit of the lower half: 6 becomes 7 and 7
            // becomes 6, so the token always differs from the real one. The start stamp is the
            // true one, which leaves the token as the sole difference.
            forge_holder((me & 0xffffffff00000000ULL) | (static_cast<std::uint32_t>(me) ^ 1),
                         current_process_start_stamp().stamp);
            break;
        }
        }
    }

    Temp_dir directory;
    std::unique_ptr<Lock_file> file;
    // Kept in the fixture so that the child outlives end_holder; the stranger in the reused-PID
    // case must still run during the take.
    std::unique_ptr<Probe_child> holder;
    pid_t holder_pid = 0;
};

// A single attempt must succeed in all cases: there is no loop around either take, so a lock that
// recovers on the second try fails the test.
TEST_P(corvix_locks_takeover, is_taken_at_the_next_attempt)
{
    ASSERT_NO_FATAL_FAILURE(end_holder());
    ASSERT_FALSE(HasFatalFailure());
    const std::uint64_t me = detail::current_process_instance();
    if (kind() == Lock_kind::spinlock) {
        const Spinlock_take take = take_spinlock(file->spin(), take_site);
        ASSERT_TRUE(take.taken);
        EXPECT_EQ(take.owner, me);
        EXPECT_EQ(take.counter % 2, 1u);
        // Compared as a whole, so a second message or a repeated line fails as well as a missing
        // one.
        EXPECT_EQ(take.diagnostics,
                  "[corvix][spinlock] Exited owner PID " + std::to_string(holder_pid) +
                      "; attempting shared-lock recovery. Waiter at locks_takeover_test.cpp:1.\n");
        // The take has released the lock again by the time it returns, so the owner word must be
        // back to 0.
        EXPECT_EQ(Word(file->spin().owner).load(), 0u);
        return;
    }
    detail::interprocess_mutex& mutex = file->mutex();
    std::uint64_t owner = 0;
    bool acquired = false;
    std::error_code error;
    ASSERT_TRUE(mutex.try_lock_cleanup(owner, acquired, &error));
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(error);
    EXPECT_EQ(Word(mutex.owner_word).load(), owner);
    // Owner word, instance and start stamp must all describe the new holder. A leftover from the
    // old one would make a later waiter judge this live hold by a departed process.
    EXPECT_EQ(Word(mutex.owner_process_instance).load(), me);
    EXPECT_EQ(Word(mutex.owner_start_stamp).load(), current_process_start_stamp().stamp);
    // Must be clear after the take in both the mutex and the gate cases, or the gate would go on
    // naming a process that is no longer recovering anything.
    EXPECT_EQ(Word(mutex.recovery_gate).load(), 0u);
    EXPECT_TRUE(release_mutex(mutex, owner));
}

// Three locks times five endings give 15 cases.
INSTANTIATE_TEST_SUITE_P(
    table, corvix_locks_takeover,
    ::testing::Combine(::testing::Values(Lock_kind::spinlock, Lock_kind::mutex, Lock_kind::recovery_gate),
                       ::testing::Values(Holder_end::killed_and_reaped, Holder_end::zombie,
                                         Holder_end::exited_holding, Holder_end::reused_pid,
                                         Holder_end::same_pid_other_token)),
    case_name);

} // namespace
} // namespace corvix::test
