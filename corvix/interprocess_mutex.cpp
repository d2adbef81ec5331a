#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>

namespace corvix::detail {
namespace {

using Word = std::atomic_ref<std::uint64_t>;

std::uint64_t load(const std::uint64_t& field)
{
    return Word(const_cast<std::uint64_t&>(field)).load(std::memory_order_acquire);
}

} // namespace

interprocess_mutex::Gate_release::Gate_release(interprocess_mutex& mutex, std::uint64_t gate_value)
    : m_mutex(mutex), m_gate_value(gate_value), m_pid(current_process_id())
{
}

interprocess_mutex::Gate_release::~Gate_release()
{
    if (current_process_id() != m_pid)
        return;
    std::uint64_t expected = m_gate_value;
    Word(m_mutex.recovery_gate).compare_exchange_strong(expected, 0);
}

bool interprocess_mutex::try_lock_cleanup(std::uint64_t& owner_out, bool& acquired, std::error_code* error)
{
    acquired = false;
    if (error)
        *error = std::error_code(0, std::system_category());
    std::error_code failure;
    try {
        const std::uint64_t owner =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(current_process_id())) << 32) |
            (current_thread_id() & 0xffffffffULL);
        owner_out = owner;
        return try_acquire(owner, false, &acquired);
    } catch (const std::system_error& exception) {
        failure = exception.code();
    } catch (...) {
        failure = std::error_code(EIO, std::generic_category());
    }
    if (error) {
        *error = failure;
    } else {
        native_diagnostic("[corvix][mutex] mandatory mutex acquisition error ",
                          static_cast<std::uint64_t>(failure.value()),
                          "; original acquisition duty retained.\n", true);
    }
    return acquired;
}

bool interprocess_mutex::try_acquire(std::uint64_t owner, bool recursion_is_error, bool* acquired)
{
    if (try_acquire_unowned_when_no_recovery(owner, acquired))
        return true;
    const std::uint64_t seen = load(owner_word);
    if (seen != 0 && try_recover(seen) && try_acquire_unowned_when_no_recovery(owner, acquired))
        return true;
    if (seen != owner)
        return false;
    std::uint64_t instance = 0;
    if (!acquire_recovery_gate(instance))
        return false;
    bool recursive = false;
    {
        Gate_release release(*this, instance);
        recursive = load(owner_word) == owner && load(owner_process_instance) == instance;
    }
    if (recursive && recursion_is_error)
        throw std::system_error(EDEADLK, std::generic_category(),
                                "interprocess_mutex: recursive lock detected");
    return false;
}

bool interprocess_mutex::try_acquire_unowned_when_no_recovery(std::uint64_t owner, bool* acquired)
{
    std::uint64_t instance = 0;
    if (!acquire_recovery_gate(instance))
        return false;
    Gate_release release(*this, instance);
    if (load(owner_word) != 0)
        return false;
    const Start_stamp_reading stamp = current_process_start_stamp();
    Word(owner_start_stamp).store(stamp.available ? stamp.stamp : 0);
    Word(owner_process_instance).store(instance);
    std::uint64_t expected = 0;
    if (!Word(owner_word).compare_exchange_strong(expected, owner))
        return false;
    if (acquired)
        *acquired = true;
    return true;
}

bool interprocess_mutex::try_recover(std::uint64_t seen_owner)
{
    if (seen_owner == 0)
        return false;
    std::uint64_t instance = 0;
    if (!acquire_recovery_gate(instance))
        return false;
    Gate_release release(*this, instance);
    const std::uint64_t current = load(owner_word);
    if (current == 0)
        return true;
    if (current != seen_owner || !owner_has_exited(seen_owner, load(owner_start_stamp), instance))
        return false;
    return Word(owner_word).compare_exchange_strong(seen_owner, 0);
}

bool interprocess_mutex::owner_has_exited(std::uint64_t owner, std::uint64_t owner_stamp,
                                          std::uint64_t my_instance) const
{
    const std::uint32_t pid = instance_pid(owner);
    if (pid == instance_pid(my_instance))
        return load(owner_process_instance) != my_instance;
    int kill_error = 0;
    if (process_id_has_exited(pid, &kill_error))
        return true;
    if (owner_stamp == 0)
        return false;
    std::uint64_t stamp = 0;
    if (!read_process_start_stamp(static_cast<pid_t>(pid), &stamp, nullptr))
        return false;
    return stamp != owner_stamp;
}

bool interprocess_mutex::acquire_recovery_gate(std::uint64_t& instance_out)
{
    instance_out = current_process_instance();
    Word gate(recovery_gate);
    const std::uint64_t seen = gate.load(std::memory_order_acquire);
    if (seen != 0 && process_instance_has_exited(seen, instance_out)) {
        std::uint64_t stale = seen;
        gate.compare_exchange_strong(stale, 0);
    }
    std::uint64_t expected = 0;
    return gate.compare_exchange_strong(expected, instance_out);
}

} // namespace corvix::detail
