/*
 * Gives processes an identity that outlasts the reuse of process ids, and judges whether a
 * recorded process still runs. An instance number holds the process id in its upper 32 bits and a
 * token in the lower 32, made from the process's start time if that can be read and from random
 * sources otherwise. The values for this process are cached, and a fork handler clears them in the
 * child. Checks on other processes compare the start time read now with the recorded stamp or
 * token.
 */
#include <corvix/detail/ipc/process_identity.h>

#include <qvx/platform/process_info.h>
#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

namespace corvix {
namespace detail {
namespace {

std::atomic<pid_t> s_process_id{0};
std::atomic<std::uint64_t> s_start_stamp{0};
std::atomic<bool> s_start_stamp_known{false};
thread_local std::uint64_t t_thread_id = 0;

std::atomic<std::uint64_t>& cached_process_instance()
{
    static std::atomic<std::uint64_t> s_instance{0};
    return s_instance;
}

void ensure_fork_handler()
{
    // The initializer runs once even if threads race here. If registration throws, the next call
    // tries again.
    static const bool s_fork_handler_registered = (register_process_instance_fork_handler(), true);
    (void)s_fork_handler_registered;
}

std::uint64_t split_mix_finalize(std::uint64_t value)
{
    // Each step can be reversed, so different inputs give different 64-bit results.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}

std::uint64_t stamp_of(const qvx::platform::Process_stat& stat)
{
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (ticks_per_second <= 0)
        return 0;
    // Converts ticks to nanoseconds: 12345 ticks at 100 per second give 123450000000. The product
    // needs 128 bits, as 64 would overflow after about 1.8e10 ticks. Callers treat a result of 0
    // as unknown.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(stat.start_ticks) * 1000000000U /
                                      static_cast<unsigned long>(ticks_per_second));
}

std::uint32_t process_instance_token()
{
    const Start_stamp_reading stamp = current_process_start_stamp();
    if (stamp.available)
        return instance_token_from_start_stamp(stamp.stamp);
    // With the mark bit cleared, a random token cannot pass for one made from a start stamp.
    return draw_process_instance_token() & ~stamp_token_mark;
}

// A live process under the holder's id whose start stamp gives another
// stamp token is a later process that reused the id.
bool pid_reused_since(std::uint64_t instance)
{
    const auto token = static_cast<std::uint32_t>(instance);
    // A token without the mark says nothing about the start time, so reuse cannot be shown and the
    // answer is false.
    if ((token & stamp_token_mark) == 0)
        return false;
    std::uint64_t stamp = 0;
    if (!read_process_start_stamp(static_cast<pid_t>(instance_pid(instance)), &stamp, nullptr))
        return false;
    return instance_token_from_start_stamp(stamp) != token;
}

} // namespace

void register_process_instance_fork_handler()
{
    const int result = pthread_atfork(nullptr, nullptr, forget_process_instance_in_fork_child);
    if (result != 0)
        throw std::system_error(result, std::system_category(), "pthread_atfork");
}

void forget_process_instance_in_fork_child()
{
    cached_process_instance().store(0);
    s_process_id.store(0);
    s_start_stamp_known.store(false);
    // Clears the value of the calling thread, which is the only thread a forked child has.
    t_thread_id = 0;
}

pid_t current_process_id()
{
    ensure_fork_handler();
    pid_t pid = s_process_id.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        // Relaxed order is enough, since racing threads store the same id.
        s_process_id.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

std::uint64_t current_thread_id()
{
    ensure_fork_handler();
    if (t_thread_id == 0)
        t_thread_id = qvx::platform::thread_id();
    return t_thread_id;
}

std::uint32_t thread_index()
{
    static std::atomic<std::uint32_t> s_next_index{1};
    // Numbers start at 1 and are drawn on a thread's first call; the number of an ended thread is
    // not handed out again.
    thread_local const std::uint32_t t_index = s_next_index.fetch_add(1);
    return t_index;
}

std::uint64_t current_process_instance()
{
    ensure_fork_handler();
    const pid_t pid = current_process_id();
    auto& instance = cached_process_instance();
    std::uint64_t seen = instance.load(std::memory_order_acquire);
    for (;;) {
        if (seen != 0 && instance_pid(seen) == static_cast<std::uint32_t>(pid))
            return seen;
        // Process 42 gets 42 in the upper half, so its instance reads 0x0000002a followed by the
        // eight hex digits of the token.
        const std::uint64_t mine =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | process_instance_token();
        // Racing threads may have drawn different random tokens. The first one stored wins; a
        // loser finds it in seen and returns it on the next round.
        if (instance.compare_exchange_strong(seen, mine))
            return mine;
    }
}

std::uint32_t draw_process_instance_token()
{
    int local = 0;
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The address of a local variable adds what stack randomization offers.
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
    seed ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) *
            0x9e3779b97f4a7c15ULL;
    try {
        std::random_device device("/dev/urandom");
        const std::uint64_t high = device();
        seed ^= (high << 32) | device();
    } catch (...) {
        // The clocks and the stack address still vary between processes.
    }
    const std::uint64_t mixed = split_mix_finalize(seed);
    return static_cast<std::uint32_t>(mixed) ^ static_cast<std::uint32_t>(mixed >> 32);
}

std::uint32_t instance_token_from_start_stamp(std::uint64_t stamp)
{
    const std::uint64_t mixed = split_mix_finalize(stamp);
    // The same stamp gives the same token in whichever process computes it, so others can check
    // it. The mark bit is forced on, whatever the mix gave for it.
    return stamp_token_mark | ((static_cast<std::uint32_t>(mixed) ^ static_cast<std::uint32_t>(mixed >> 32)) &
                               ~stamp_token_mark);
}

bool read_process_start_stamp(pid_t pid, std::uint64_t* stamp, int* error)
{
    qvx::platform::Process_stat stat;
    if (!qvx::platform::read_process_stat(pid, &stat, error))
        return false;
    *stamp = stamp_of(stat);
    // Zero stands for an unknown stamp, so it is reported as an error and not as a start time.
    if (*stamp == 0) {
        if (error)
            *error = EIO;
        return false;
    }
    return true;
}

Process_probe_result probe_process_identity_native(const process_incarnation_t& incarnation)
{
    const auto failure = [](Process_probe_status status, int error) {
        return Process_probe_result{status, std::error_code(error, std::system_category())};
    };
    if (incarnation.pid <= 0 || incarnation.start_stamp == 0)
        return failure(Process_probe_status::unknown, EINVAL);
    qvx::platform::Process_stat stat;
    int error = 0;
    if (qvx::platform::read_process_stat(incarnation.pid, &stat, &error)) {
        const std::uint64_t stamp = stamp_of(stat);
        if (stamp == 0)
            return failure(Process_probe_status::unknown, EIO);
        // Another stamp means that a later process has the id. A process that has ended but is
        // still listed counts as exited too.
        const bool alive = stamp == incarnation.start_stamp && !qvx::platform::process_has_ended(stat);
        return {alive ? Process_probe_status::alive : Process_probe_status::exited, {}};
    }
    // The process table knows no such process: the id is free when kill agrees.
    if (error == ESRCH) {
        // Signal 0 delivers nothing and only tests for existence. If it finds a process that the
        // table does not show, the two disagree and the result is unknown, not exited.
        if (qvx::platform::signal_recorded_process(incarnation.pid, 0, &error))
            return failure(Process_probe_status::unknown, ESRCH);
        if (error == ESRCH)
            return {Process_probe_status::exited, {}};
    }
    return failure(Process_probe_status::unknown, error != 0 ? error : EIO);
}

std::uint32_t macos_process_is_exited_or_zombie(std::uint32_t pid)
{
    qvx::platform::Process_stat stat;
    int error = 0;
    if (qvx::platform::read_process_stat(pid, &stat, &error))
        return process_state_known | (qvx::platform::process_has_ended(stat) ? process_exited_or_zombie : 0);
    // Returns 0 if the state could not be read, the known bit alone for a running process, and
    // both bits for an ended one.
    return error == ESRCH ? process_state_known | process_exited_or_zombie : 0;
}

bool process_id_has_exited(std::uint32_t pid, int* kill_error)
{
    *kill_error = 0;
    // No process has an id of 0 or one beyond the positive range: refused as no such process.
    int error = 0;
    // The signal also succeeds for a zombie, so its state is read as well; an unreadable state
    // counts as not exited.
    if (qvx::platform::signal_recorded_process(pid, 0, &error))
        return macos_process_is_exited_or_zombie(pid) == (process_state_known | process_exited_or_zombie);
    if (error == ESRCH)
        return true;
    *kill_error = error;
    return false;
}

bool process_instance_has_exited(std::uint64_t instance, std::uint64_t mine)
{
    const std::uint32_t pid = instance_pid(instance);
    // This process holds the id now, so a different instance with the same id belongs to an
    // earlier process that has ended.
    if (pid == static_cast<std::uint32_t>(current_process_id()))
        return instance != mine;
    int kill_error = 0;
    if (process_id_has_exited(pid, &kill_error))
        return true;
    // A process of another account (EPERM) runs as well.
    return (kill_error == 0 || kill_error == EPERM) && pid_reused_since(instance);
}

} // namespace detail

Start_stamp_reading current_process_start_stamp()
{
    detail::ensure_fork_handler();
    if (detail::s_start_stamp_known.load(std::memory_order_acquire))
        return {detail::s_start_stamp.load(std::memory_order_relaxed), true};
    std::uint64_t stamp = 0;
    // A failure is not cached, so the next call reads again.
    if (!detail::read_process_start_stamp(detail::current_process_id(), &stamp, nullptr))
        return {};
    // The stamp is stored before the flag: a thread that sees the flag with acquire order then
    // sees the stamp too.
    detail::s_start_stamp.store(stamp, std::memory_order_relaxed);
    detail::s_start_stamp_known.store(true, std::memory_order_release);
    return {stamp, true};
}

} // namespace corvix
