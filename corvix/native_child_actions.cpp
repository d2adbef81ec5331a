// Native actions end the process of one exact occurrence: at once with
// SIGKILL for a caller's termination, or with the release's graceful ladder
// (wait 6 s, SIGTERM, wait 250 ms, SIGKILL, wait 5 s). A signal goes only to
// a pid that still carries the occurrence's start stamp; every step is
// recorded on the occurrence under its action id, which a newer action
// replaces.

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/teardown_state.h>

#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

namespace corvix {

namespace detail {

// Opens a new action on the occurrence and returns its id, with the record's mutex held by the
// caller. Once the id has changed, record_step ignores writes made for the previous one.
std::uint64_t begin_child_native_action_locked(Managed_child_occurrence_record& occurrence)
{
    // Id 0 is left to mean that no action has begun, so both 0 and the largest value are followed
    // by 1, while 7 is followed by 8.
    occurrence.action_id =
        occurrence.action_id == 0 || occurrence.action_id == ~std::uint64_t{0} ? 1 : occurrence.action_id + 1;
    occurrence.stage = native_stage_begun;
    occurrence.outcome = native_outcome_pending;
    occurrence.error = {};
    return occurrence.action_id;
}

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using detail::Managed_child_custody_record;
using detail::Managed_child_occurrence_token;

// Upper limit for a whole action. The graceful waits add up to 6 + 0.25 + 5 = 11.25 s, and each of
// them is cut short where this budget ends first.
constexpr auto action_budget = detail::cleanup_release_bound;

// Kind 1 marks an error found by this code's own checks and carries no system error number. Kind
// 3, built elsewhere in this file, does carry one, and kind 0 means no error.
Managed_child_native_error refusal(const char* message)
{
    return {1, 0, message};
}

// Writes a step of the action while it is still the occurrence's latest one.
template <typename Change>
void record_step(const Managed_child_occurrence_token& token, std::uint64_t action_id, Change change)
{
    // The token does not keep the record alive, so a step for a record that is already gone is
    // dropped silently.
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        // A late write for action 4 must not overwrite the state of action 5, so a differing id
        // ends the step without a change or a wake-up.
        if (!occurrence || occurrence->action_id != action_id)
            return;
        change(*occurrence);
    }
    // Wakes wait_for_child_native_exit and cleanup_child_native, which sleep on this condition.
    // The mutex is already free here, so a woken thread can take it at once.
    record->change.notify_all();
}

// Records progress while the outcome stays pending, even when an error is passed. While it is
// pending, a further termination request joins this action and cleanup waits for it.
void record_stage(const Managed_child_occurrence_token& token, std::uint64_t action_id,
                  Managed_child_native_stage stage, const Managed_child_native_error& error = {})
{
    record_step(token, action_id, [stage, &error](detail::Managed_child_occurrence_record& occurrence) {
        occurrence.stage = stage;
        occurrence.outcome = native_outcome_pending;
        occurrence.error = error;
    });
}

} // namespace

Managed_child_native_termination_request
Managed_child_custody::request_native_termination(const Managed_child_occurrence_identity& identity,
                                                  std::chrono::steady_clock::time_point deadline) const
{
    const std::shared_ptr<detail::Managed_process_lifetime> lifetime =
        m_record ? m_record->lifetime.lock() : nullptr;
    if (!lifetime)
        return {0, 0, refusal("Native action runtime unavailable")};
    // The runtime cannot be torn down while the request is answered.
    const std::lock_guard<std::mutex> lock(lifetime->mutex);
    // The lifetime object can outlive the process it points to, so a null process is refused
    // separately from a lifetime that is gone.
    if (!lifetime->process)
        return {0, 0, refusal("Native action runtime retired")};
    // This runs under the lifetime mutex, which is why the kill and its waits are handed to a
    // worker and the answer does not wait for the exit.
    return lifetime->process->request_child_native_termination(m_record, identity, deadline);
}

// No path here succeeds, and the identity and deadline are not read. The runtime is checked first,
// so a caller can tell a missing runtime from a platform without elevation.
Managed_child_native_elevation_request
Managed_child_custody::request_native_elevation(const Managed_child_occurrence_identity&,
                                                std::chrono::steady_clock::time_point) const
{
    const std::shared_ptr<detail::Managed_process_lifetime> lifetime =
        m_record ? m_record->lifetime.lock() : nullptr;
    if (!lifetime)
        return {0, 0, refusal("Native elevation runtime unavailable")};
    const std::lock_guard<std::mutex> lock(lifetime->mutex);
    if (!lifetime->process)
        return {0, 0, refusal("Native elevation runtime unavailable")};
    return {0, 0, refusal("Native elevation is unavailable on this platform")};
}

// The answer's first number is 0 for a refusal or a worker that could not start, 1 for a new
// action, 2 for joining the action already pending and 3 for a child that has already exited.
Managed_child_native_termination_request
Managed_process::request_child_native_termination(const std::shared_ptr<Managed_child_custody_record>& record,
                                                  const Managed_child_occurrence_identity& identity,
                                                  Clock::time_point deadline)
{
    const Clock::time_point now = Clock::now();
    // A deadline equal to the current time is already too late, and the clock's maximum is refused
    // because it stands for waiting without end.
    if (deadline <= now || deadline == Clock::time_point::max())
        return {0, 0, refusal("Native action requires a finite future deadline")};
    std::uint64_t generation = 0;
    std::uint64_t action_id = 0;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, identity.process_instance_id, identity.occurrence);
        // The instance id and occurrence number alone could match an identity taken from another
        // custody, so the custody identity has to agree as well.
        if (!occurrence || identity.custody_identity != record->custody_identity)
            return {0, 0, refusal("Native action occurrence mismatch")};
        // A native value of 2 means the exit is recorded. It is tested before the readiness check,
        // so an exited child is reported as such and no signal is prepared.
        if (occurrence->native == 2)
            return {3, occurrence->action_id, {}};
        if (occurrence->native != 1 || occurrence->setup != 2)
            return {0, 0, refusal("Native child ownership is not ready")};
        // Set before the pending test, so it also sticks when the request merely joins a running
        // action. cleanup_child_native then starts no action of its own after that one settles.
        occurrence->termination_requested = true;
        // The running action keeps its own deadline, and the caller receives its id instead of
        // causing a second one.
        if (occurrence->outcome == native_outcome_pending)
            return {2, occurrence->action_id, {}};
        // The release request and the new action are made under one lock, so a thread that locks
        // the record sees both or neither.
        generation = record->release.request(detail::Release_mode::cleanup);
        record->release_requested.store(true);
        action_id = detail::begin_child_native_action_locked(*occurrence);
    }
    record->change.notify_all();
    const Managed_child_occurrence_token token{record, identity.process_instance_id, identity.occurrence};
    Managed_child_native_termination_request answer{1, action_id, {}};
    try {
        // The budget counts from entry to this method. A caller's deadline 2 s ahead wins over a
        // longer budget, and a deadline an hour ahead is cut down to the budget.
        const Clock::time_point action_deadline = std::min(now + action_budget, deadline);
        // The worker captures this, so the Managed_process has to stay alive until the worker is
        // done. Its token holds the record only weakly.
        start_owned_lifecycle_worker(
            [this, token, action_id, action_deadline] {
                execute_child_native_action(token, action_id, action_deadline, false);
            },
            nullptr, 0, 0);
    } catch (const std::exception& failure) {
        // The action is already marked pending at this point. Without settling it here, waiters
        // would sit until their deadline for an outcome that no worker will deliver.
        answer = {0, action_id, refusal(failure.what())};
        record_step(token, action_id, [&answer](detail::Managed_child_occurrence_record& occurrence) {
            occurrence.stage = native_stage_settled;
            occurrence.outcome = native_outcome_failed;
            occurrence.error = answer.error;
        });
    }
    // Runs even if the action's worker failed to start, because the release has already been
    // requested on the record.
    if (generation != 0)
        start_child_custody_release_worker(record, generation);
    return answer;
}

// Carries out one action: on a worker for a termination, on the calling thread for cleanup. Unless
// the record is gone at entry, each path ends in settle, which moves the outcome away from
// pending.
void Managed_process::execute_child_native_action(const Managed_child_occurrence_token& token,
                                                  std::uint64_t action_id, Clock::time_point deadline,
                                                  bool graceful)
{
    if (token.record.expired())
        return;
    // The recorded exit overrides the outcome passed in. If SIGKILL fails because the child has
    // just exited and that exit is recorded, the result is exited with no error; a claimed exit
    // that is not recorded becomes a failure.
    const auto settle = [this, &token, action_id](Managed_child_native_outcome outcome,
                                                  Managed_child_native_error error) {
        if (wait_for_child_native_exit(token, Clock::now())) {
            outcome = native_outcome_exited;
            error = {};
        } else if (outcome == native_outcome_exited) {
            outcome = native_outcome_failed;
            error = refusal("Exact native exit publication incomplete");
        }
        record_step(token, action_id, [outcome, &error](detail::Managed_child_occurrence_record& occurrence) {
            occurrence.stage = native_stage_settled;
            occurrence.outcome = outcome;
            occurrence.error = error;
        });
    };
    // With 3 s left before the action's deadline, a 6 s wait ends after 3 s.
    const auto wait_at_most = [this, &token, deadline](Clock::duration span) {
        return wait_for_child_native_exit(token, std::min(Clock::now() + span, deadline));
    };
    try {
        // A deadline of now turns the wait into a plain check. It comes before the deadline test,
        // so a child that is already gone counts as exited even when time has run out.
        if (wait_for_child_native_exit(token, Clock::now()))
            return settle(native_outcome_exited, {});
        if (Clock::now() >= deadline)
            return settle(native_outcome_deadline, {});
        if (graceful) {
            record_stage(token, action_id, native_stage_waiting);
            if (wait_at_most(std::chrono::seconds(6)))
                return settle(native_outcome_exited, {});
            if (Clock::now() >= deadline)
                return settle(native_outcome_deadline, {});
            record_stage(token, action_id, native_stage_sending_term);
            const Managed_child_native_error term = signal_child_native_exact(token, SIGTERM);
            // A failed SIGTERM is recorded but not yet final: the child may be exiting by itself,
            // so the short wait still runs. If it remains, the action settles as failed without
            // going on to SIGKILL.
            record_stage(token, action_id, native_stage_term_sent, term);
            if (wait_at_most(std::chrono::milliseconds(250)))
                return settle(native_outcome_exited, {});
            if (term.kind != 0)
                return settle(native_outcome_failed, term);
        }
        if (Clock::now() >= deadline)
            return settle(native_outcome_deadline, {});
        record_stage(token, action_id, native_stage_sending_kill);
        // Recording the stage takes the record's mutex and may use up the remaining time, so the
        // deadline is tested again right before the kill.
        if (Clock::now() >= deadline)
            return settle(native_outcome_deadline, {});
        const Managed_child_native_error kill_error = signal_child_native_exact(token, SIGKILL);
        if (kill_error.kind != 0)
            return settle(native_outcome_failed, kill_error);
        record_stage(token, action_id, native_stage_kill_sent);
        // A successful kill says only that the signal was sent. The action counts as exited once
        // the exit is recorded on the occurrence.
        settle(wait_at_most(std::chrono::seconds(5)) ? native_outcome_exited : native_outcome_deadline, {});
    } catch (const std::system_error& failure) {
        // Comes before the std::exception handler, which would also match this type and lose the
        // error code.
        settle(native_outcome_failed, {3, failure.code().value(), failure.what()});
    } catch (const std::exception& failure) {
        settle(native_outcome_failed, refusal(failure.what()));
    } catch (...) {
        settle(native_outcome_failed, refusal("Unknown native action exception"));
    }
}

bool Managed_process::wait_for_child_native_exit(const Managed_child_occurrence_token& token,
                                                 Clock::time_point deadline)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return false;
    std::unique_lock<std::mutex> lock(record->mutex);
    // The occurrence is looked up on each wake because the mutex is released while waiting, so a
    // kept pointer could go stale. A missing occurrence counts as not exited.
    const auto exited = [&record, &token] {
        const detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        return occurrence && occurrence->native == 2;
    };
    return record->change.changed.wait_until(lock, deadline, exited);
}

// Sends the signal to the child in the matching reap slot and returns kind 0 on success. It does
// not wait for any effect.
Managed_child_native_error Managed_process::signal_child_native_exact(const Managed_child_occurrence_token& token,
                                                                      int signal_number)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return refusal("Native custody unavailable");
    // The check and the signal happen under the reap slots' lock, so the pid cannot be reaped between.
    const std::lock_guard<std::mutex> lock(spawned_children_mutex);
    const auto slot = std::find_if(
        spawned_child_reap_slots.begin(), spawned_child_reap_slots.end(), [&record, &token](const auto& entry) {
            // The pid must be positive because kill treats 0 and negative values as process
            // groups.
            return entry.pid >= 1 && entry.token.record.lock() == record &&
                   entry.token.process_instance_id == token.process_instance_id &&
                   entry.token.occurrence == token.occurrence;
        });
    if (slot == spawned_child_reap_slots.end() || !slot->start_stamp_valid)
        return refusal("Exact native reap slot unavailable");
    std::uint64_t stamp = 0;
    // A pid can be reused by an unrelated process, so the start stamp is read again and must equal
    // the one stored in the slot. An unreadable stamp also stops the signal.
    if (!detail::read_process_start_stamp(slot->pid, &stamp, nullptr) || stamp != slot->start_stamp)
        return refusal("Native process creation identity mismatch");
    int error = 0;
    if (!qvx::platform::signal_recorded_process(slot->pid, signal_number, &error))
        return {3, error, signal_number == SIGKILL ? "kill(SIGKILL)" : "kill(SIGTERM)"};
    return {};
}

// Runs the graceful ladder on the calling thread, or waits for an action already under way, and
// returns true only when the exit is recorded.
bool Managed_process::cleanup_child_native(const Managed_child_occurrence_token& token)
{
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return false;
    const Clock::time_point deadline = Clock::now() + action_budget;
    std::uint64_t action_id = 0;
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        const auto occurrence = [&record, &token] {
            return detail::find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        };
        if (!occurrence())
            return false;
        if (occurrence()->native == 2)
            return true;
        if (occurrence()->outcome == native_outcome_pending) {
            // The wait also ends if the occurrence disappears or the action settles without an
            // exit. In both cases the result is false and no second action begins.
            record->change.changed.wait_until(lock, deadline, [&occurrence] {
                const auto* found = occurrence();
                return !found || found->native == 2 || found->outcome != native_outcome_pending;
            });
            return occurrence() && occurrence()->native == 2;
        }
        // A caller's termination owns the native side.
        if (occurrence()->termination_requested)
            return false;
        action_id = detail::begin_child_native_action_locked(*occurrence());
    }
    record->change.notify_all();
    execute_child_native_action(token, action_id, deadline, true);
    return wait_for_child_native_exit(token, Clock::now());
}

} // namespace corvix
