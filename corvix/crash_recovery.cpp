#include <corvix/detail/process/crash_recovery.h>

#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

namespace corvix {
namespace detail {

std::chrono::milliseconds next_recovery_pause(std::chrono::steady_clock::duration lived,
                                              std::chrono::milliseconds previous)
{
    if (lived >= recovery_short_life)
        return std::chrono::milliseconds(0);
    if (previous <= std::chrono::milliseconds(0))
        return recovery_first_pause;
    return std::min(previous * 2, recovery_longest_pause);
}

std::chrono::steady_clock::duration recovery_life(const Managed_child_occurrence_record& occurrence,
                                                  std::chrono::steady_clock::time_point now)
{
    return now - occurrence.ready_at.value_or(occurrence.admitted_at);
}

bool wait_out_recovery_pause(std::chrono::milliseconds pause, const std::function<bool()>& should_cancel)
{
    // The teardown that cancels closes its admission without telling anyone, so the pause looks often.
    constexpr std::chrono::milliseconds look{10};
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (should_cancel())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(look, end - now));
    }
}

namespace {

std::uint32_t following(std::uint32_t occurrence)
{
    return occurrence == std::numeric_limits<std::uint32_t>::max() ? occurrence : occurrence + 1;
}

// The recipe of the crashed occurrence's launch, when no later occurrence was launched since.
bool take_exact_recipe(const Crash_info& info, const std::shared_ptr<Managed_child_custody_record>& record,
                       std::uint32_t crashed, Managed_process::Spawn_swarm_process_args& recipe)
{
    const std::lock_guard<std::mutex> lock(s_mproc->launch_recipes_mutex);
    const auto found = s_mproc->launch_recipes.find(info.process_iid);
    if (found == s_mproc->launch_recipes.end() || found->second.custody != record ||
        found->second.occurrence != following(crashed))
        return false;
    recipe = found->second;
    return true;
}

bool still_recoverable_locked(Managed_child_custody_record& record, const Managed_child_occurrence_token& token)
{
    return record.release.phase == 0 && record.recovery_enabled &&
           find_occurrence_locked(record, token.process_instance_id, token.occurrence) != nullptr;
}

} // namespace

bool Name_table_coordinator::recovery_cancelled() const
{
    return m_invitations_closing.load(std::memory_order_acquire) ||
           s_teardown_admission_closed.load(std::memory_order_acquire);
}

void Name_table_coordinator::recover_if_required(const Crash_info& info, const Managed_child_occurrence_token& token)
{
    if (s_teardown_admission_closed.load(std::memory_order_acquire) || !s_mproc ||
        token.process_instance_id != info.process_iid)
        return;
    const std::shared_ptr<Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    Managed_process::Spawn_swarm_process_args recipe;
    if (!take_exact_recipe(info, record, token.occurrence, recipe)) {
        Log_stream(log_level::warning) << "Recovery skipped for process " << info.process_iid
                                       << " because its exact managed-child custody has no cached structured "
                                          "launch recipe.\n";
        return;
    }
    std::chrono::milliseconds pause{0};
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!still_recoverable_locked(*record, token))
            return;
        // A child that crashes at once would otherwise be relaunched at full speed, for ever.
        const Managed_child_occurrence_record* const crashed =
            find_occurrence_locked(*record, token.process_instance_id, token.occurrence);
        pause = next_recovery_pause(recovery_life(*crashed, std::chrono::steady_clock::now()),
                                    record->recovery_pause);
        record->recovery_pause = pause;
    }
    std::function<bool(const Crash_info&)> policy;
    std::function<void(const Crash_info&, const Recovery_control&)> runner;
    {
        const std::lock_guard<std::mutex> lock(m_handler_lock);
        policy = m_recovery_policy;
        runner = m_recovery_runner;
    }
    if (policy) {
        try {
            if (!policy(info))
                return;
        } catch (const std::exception& failure) {
            Log_stream(log_level::warning) << "[corvix] Exception in recovery policy: " << failure.what() << "\n";
        } catch (...) {
            Log_stream(log_level::warning) << "[corvix] Unknown exception in recovery policy.\n";
        }
    }
    auto launched = std::make_shared<std::atomic<bool>>(false);
    Recovery_control control;
    control.should_cancel = [this] { return recovery_cancelled(); };
    control.spawn = [this, record, token, recipe, launched] {
        relaunch_recovered_child(record, token, recipe, *launched);
    };
    auto body = [info, control, runner, pause] {
        if (!wait_out_recovery_pause(pause, control.should_cancel))
            return;
        if (runner)
            runner(info, control);
        else
            control.spawn();
    };
    try {
        s_mproc->start_owned_lifecycle_worker(
            [body = std::move(body)] { Exception_boundary::run_protected("recovery_runner", body); },
            "crash_recovery", info.process_iid, token.occurrence);
    } catch (const Lifecycle_worker_admission_closed&) {
    }
}

void Name_table_coordinator::relaunch_recovered_child(const std::shared_ptr<Managed_child_custody_record>& record,
                                                      const Managed_child_occurrence_token& token,
                                                      const Managed_process::Spawn_swarm_process_args& recipe,
                                                      std::atomic<bool>& launched)
{
    std::unique_lock<std::mutex> admission(s_teardown_admission_mutex);
    if (recovery_cancelled() || !s_mproc)
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (!still_recoverable_locked(*record, token))
            return;
    }
    if (launched.exchange(true))
        return;
    constexpr std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
    if (recipe.occurrence == last) {
        s_mproc->note_child_custody_failure(record, {3, last, 0, "Managed child occurrence counter exhausted"});
        return;
    }
    Managed_child_launch_attempt attempt =
        s_mproc->admit_child_custody_occurrence(record, recipe.piid, recipe.occurrence);
    if (!attempt.record) {
        s_mproc->note_child_custody_failure(record, {2, recipe.occurrence, 0, "Managed child custody is closed"});
        return;
    }
    admission.unlock();
    s_mproc->spawn_swarm_process(recipe, attempt);
}

#if defined(CORVIX_TEST_HOOKS)
void Name_table_coordinator::set_recovery_policy(std::function<bool(const Crash_info&)> policy)
{
    const std::lock_guard<std::mutex> lock(m_handler_lock);
    m_recovery_policy = std::move(policy);
}

void Name_table_coordinator::set_recovery_runner(
    std::function<void(const Crash_info&, const Recovery_control&)> runner)
{
    const std::lock_guard<std::mutex> lock(m_handler_lock);
    m_recovery_runner = std::move(runner);
}
#endif

} // namespace detail

void Coordinator::enable_recovery(std::uint64_t process_instance_id)
{
    // Nothing could relaunch it: no custody launched it and no recipe was kept.
    if (is_admitted_external_process(process_instance_id)) {
        Log_stream(log_level::warning) << "Recovery is not available for externally attached process "
                                       << process_instance_id
                                       << " because it has no Corvix-managed child custody or cached structured "
                                          "launch recipe.\n";
        return;
    }
    // Only the sender's own exact occurrence, known by the reader that relayed its request.
    const Message_prefix* const request = s_tl_current_message;
    if (!request || !s_mproc || process_id_of(request->sender_instance_id) != process_instance_id ||
        request->reader_custody_identity == 0)
        return;
    const detail::Managed_child_occurrence_token token = s_mproc->child_custody_occurrence_token_exact(
        request->reader_custody_identity, process_instance_id, request->reader_occurrence);
    const std::shared_ptr<detail::Managed_child_custody_record> record = token.record.lock();
    if (!record)
        return;
    const std::lock_guard<std::mutex> lock(record->mutex);
    if (record->release.phase != 0)
        return;
    record->recovery_enabled = true;
    // A relaunch has no readiness wait: its life counts from here, when it runs in the swarm, and not from
    // its admission, before a launch that can take long on a busy machine.
    if (detail::Managed_child_occurrence_record* const occurrence =
            detail::find_occurrence_locked(*record, process_instance_id, request->reader_occurrence);
        occurrence && !occurrence->ready_at)
        occurrence->ready_at = std::chrono::steady_clock::now();
}

void enable_recovery()
{
    if (!s_mproc)
        throw std::runtime_error("enable_recovery() requires an active Corvix runtime.");
    const std::uint64_t own = process_id_of(s_mproc_id);
    if (s_coord)
        s_coord->enable_recovery(own);
    else
        Coordinator::rpc_enable_recovery(s_coord_id, own);
}

} // namespace corvix
