/*
 * Handles a crashed worker host: calls the observers in a fixed order, then either arranges a
 * restart or reports that none will follow. A crash enters at handle_host_crashed, is judged by
 * should_auto_restart and goes to schedule_restart, which waits out what is left of the cool-down
 * on a Qt timer before run_due_restart starts the spawn thread. With no cool-down left, that last
 * step runs inside the caller's own call. The callbacks are moved from step to step, so the
 * pending timer ends up owning them.
 */
#include "hosted_worker/hosted_worker_restart_supervision.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace qvx {

namespace {

constexpr std::int64_t max_delay_ms = std::numeric_limits<std::uint32_t>::max();
// Longer delays need no precision.
constexpr std::int64_t longest_precise_delay_ms = 1999;

}

Worker_supervision_restart_policy QVX_hosted_worker_supervision::make_worker_restart_policy(
    const Session_restart_policy& policy)
{
    // The clamp comes before the cast: a cool-down of -1 becomes 0, where the cast alone would
    // give 4294967295.
    return {policy.enabled, policy.restart_count, policy.max_auto_restarts,
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(policy.restart_cooldown_ms, 0, max_delay_ms))};
}

bool QVX_hosted_worker_supervision::should_auto_restart(const Worker_supervision_restart_policy& policy) const
{
    return policy.restart_count < policy.max_auto_restarts && policy.enabled;
}

bool QVX_hosted_worker_supervision::should_auto_restart(const Session_restart_policy& policy) const
{
    return should_auto_restart(make_worker_restart_policy(policy));
}

void QVX_hosted_worker_supervision::handle_host_crashed(int code, Session_restart_policy policy,
                                                        Session_restart_callbacks callbacks,
                                                        Session_crash_observer_callbacks observers)
{
    // An intercept that returns true ends the handling: no other observer is called and no restart
    // is made.
    if (observers.intercept && observers.intercept(code))
        return;
    if (observers.on_crash)
        observers.on_crash(code);
    if (observers.pre_decision_first)
        observers.pre_decision_first();
    if (observers.pre_decision_second)
        observers.pre_decision_second();
    // The policy is this call's own copy, so nothing the observers did to the session's counters
    // changes the decision.
    if (should_auto_restart(policy)) {
        if (observers.on_restart_scheduled)
            observers.on_restart_scheduled();
        schedule_restart(policy, std::move(callbacks));
        return;
    }
    if (policy.enabled && policy.restart_count >= policy.max_auto_restarts && observers.on_restarts_exhausted)
        observers.on_restarts_exhausted();
    if (observers.on_terminal)
        observers.on_terminal(code);
}

void QVX_hosted_worker_supervision::schedule_restart(Session_restart_policy policy,
                                                     Session_restart_callbacks callbacks)
{
    // Elapsed time is cut to whole milliseconds, so the wait never comes out short: 400.9 ms into
    // a cool-down of 1000 leaves 600.
    const std::int64_t elapsed_ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - policy.crash_time)
            .count()
        / 1000000;
    const std::int64_t remaining_ms = policy.restart_cooldown_ms - elapsed_ms;
    std::int64_t delay_ms = 0;
    if (remaining_ms > 0) {
        delay_ms = std::min(remaining_ms, max_delay_ms);
        // A delayed restart needs a context to own the timer; this is settled before any callback
        // announces a schedule.
        if (!callbacks.context) {
            if (callbacks.restart_not_started)
                callbacks.restart_not_started();
            return;
        }
    }
    if (callbacks.before_schedule)
        callbacks.before_schedule();
    if (callbacks.on_scheduled)
        callbacks.on_scheduled(static_cast<std::uint32_t>(delay_ms));
    if (delay_ms == 0) {
        run_due_restart(std::move(callbacks));
        return;
    }
    QObject* context = callbacks.context;
    // The context is the timer's parent, so this must run on the context's thread, and destroying
    // the context drops the pending restart.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(delay_ms > longest_precise_delay_ms ? Qt::CoarseTimer : Qt::PreciseTimer);
    // Qt's timers take int milliseconds: a longer cool-down is armed in steps.
    auto unarmed_ms = std::make_shared<std::int64_t>(delay_ms);
    // The lambda is copied into the timeout handler, so the remainder is shared. A delay of
    // 3000000000 ms runs as 2147483647 and then 852516353.
    const auto arm_step = [timer, unarmed_ms] {
        const int step = static_cast<int>(std::min<std::int64_t>(*unarmed_ms, std::numeric_limits<int>::max()));
        *unarmed_ms -= step;
        timer->start(step);
    };
    QObject::connect(timer, &QTimer::timeout, context,
                     [this, alive = std::weak_ptr<const int>(lifetime), timer, unarmed_ms, arm_step,
                      callbacks = std::move(callbacks)]() mutable {
                         if (*unarmed_ms > 0) {
                             arm_step();
                             return;
                         }
                         // Deletion is deferred because this handler runs inside the timer's own
                         // signal.
                         timer->deleteLater();
                         if (!alive.expired())
                             run_due_restart(std::move(callbacks));
                     });
    arm_step();
}

void QVX_hosted_worker_supervision::run_due_restart(Session_restart_callbacks callbacks)
{
    // Asked only once the cool-down is over. Abandoning is silent: restart_not_started is not
    // called.
    if (callbacks.should_abandon && callbacks.should_abandon())
        return;
    if (callbacks.before_restart)
        callbacks.before_restart();
    bool started = false;
    if (callbacks.restart_completion && callbacks.context)
        started = start_spawn_thread(std::move(callbacks.restart), callbacks.context,
                                     std::move(callbacks.restart_completion));
    else
        started = start_spawn_thread(std::move(callbacks.restart));
    // Only restart and restart_completion were moved from above, so this callback is still intact.
    if (!started && callbacks.restart_not_started)
        callbacks.restart_not_started();
}

}
