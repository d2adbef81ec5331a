/*
 * Carries invitations of external processes through their timed states, from open to revoked to
 * expired, and removes them. One loop makes these transitions and sleeps until the nearest
 * deadline, while teardown can end all invitations at once. The map and its records are guarded by
 * m_invitation_lock, but readers are taken away with the lock released, so the loop first marks a
 * record as expired and looks it up again before erasing it.
 */
#include <corvix/detail/coordinator.h>

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace corvix {
namespace {

std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The inverse of steady_now_ns(): stored deadlines are nanoseconds since the steady clock's epoch,
// and the cast fits them to the clock's own tick.
std::chrono::steady_clock::time_point steady_point(std::int64_t nanoseconds)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(nanoseconds)));
}

// The reserved processes go: each reader the invitation prepared is taken away, outside the invitation lock.
void remove_invited_readers(const std::vector<std::uint64_t>& invited)
{
    for (const std::uint64_t process : invited) {
        // The runtime pointer is read anew for each process, so the rest are skipped once it is
        // null.
        if (Managed_process* const own = s_mproc)
            own->remove_process_reader(process, 1.0);
    }
}

} // namespace

// An open invitation due at 5 s is revoked then and given the deadline 7 s; at 7 s it expires, its
// reader goes and the record is erased. Until then the record keeps the id reserved, though a
// claim fails on any state but open.
void Coordinator::external_process_invitation_cleanup_loop()
{
    using Record = External_process_invitation_record;
    std::unique_lock<std::mutex> lock(m_invitation_lock);
    while (!m_invitation_cleanup_stop) {
        const std::int64_t now = steady_now_ns();
        // Stands for no deadline yet. When the wait below uses it, the map is not empty and each
        // record has passed through one of the two branches that lower it.
        std::int64_t wake = std::numeric_limits<std::int64_t>::max();
        std::vector<std::uint64_t> expired;
        for (auto& [process, record] : m_invitations) {
            if (record.deadline > now) {
                wake = std::min(wake, record.deadline);
            } else if (record.state != Record::open) {
                set_draining(process_index_of(process), true);
                record.state = Record::expired;
                expired.push_back(process);
            } else {
                record.state = Record::revoked;
                record.deadline = now + invitation_revocation_grace_ns;
                wake = std::min(wake, record.deadline);
            }
        }
        if (!expired.empty()) {
            // Claims and cancellations may change the map while the lock is free, so only ids are
            // kept across the gap, no iterators.
            lock.unlock();
            if (s_mproc) {
                remove_invited_readers(expired);
                note_draining_state_change();
            }
            lock.lock();
            for (const std::uint64_t process : expired) {
                const auto found = m_invitations.find(process);
                // A record that was cancelled meanwhile is gone, and one that is not expired
                // stays.
                if (found != m_invitations.end() && found->second.state == Record::expired)
                    m_invitations.erase(found);
            }
            m_invitation_condition.notify_all();
            // Time has passed and records may have changed, so the stop flag, the time and the
            // wake-up point are all determined again.
            continue;
        }
        if (m_invitation_cleanup_stop)
            break;
        // No predicate is needed here: an early or spurious wake-up only costs one more pass over
        // the map.
        if (!m_invitations.empty())
            m_invitation_condition.wait_until(lock, steady_point(wake));
        else
            m_invitation_condition.wait(
                lock, [this] { return m_invitation_cleanup_stop || !m_invitations.empty(); });
    }
}

// The map is emptied under the lock, so a claim that comes later finds no record, even while the
// readers are still being removed. The draining change is announced last, and only if there was an
// invitation.
void Coordinator::cancel_all_external_process_invitations()
{
    std::vector<std::uint64_t> invited;
    {
        const std::lock_guard<std::mutex> lock(m_invitation_lock);
        for (const auto& invitation : m_invitations) {
            set_draining(process_index_of(invitation.first), true);
            invited.push_back(invitation.first);
        }
        m_invitations.clear();
        m_invitation_condition.notify_all();
    }
    remove_invited_readers(invited);
    if (!invited.empty())
        note_draining_state_change();
}

bool Coordinator::external_process_invitation_exists(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_invitation_lock);
    return m_invitations.contains(process_instance_id);
}

#if defined(CORVIX_TEST_HOOKS)
std::uint64_t Coordinator::invite_external_process(const std::string& token, std::uint32_t occurrence,
                                                   std::chrono::steady_clock::time_point deadline)
{
    Managed_process* const process = s_mproc;
    if (!process)
        return 0;
    // A fresh index is known to nobody and reserved by no join or launch.
    const std::uint64_t index = detail::s_process_index_counter.fetch_add(1);
    // The counter is not set back, so once the indexes are used up each further call returns 0 as
    // well.
    if (index >= 128)
        return 0;
    // The index fills the top eight bits: index 3 gives 0x0300000000000001.
    const std::uint64_t piid = (index << 56) | 1;
    // The reader comes before the record, because a claim that finds the record also demands the
    // reader with this occurrence.
    if (!process->prepare_process_reader(piid, occurrence, false))
        return 0;
    {
        const std::lock_guard<std::mutex> lock(m_invitation_lock);
        m_invitations[piid] = External_process_invitation_record{
            token, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count(),
            occurrence, External_process_invitation_record::open};
    }
    // The loop may be asleep until a later deadline than this one, or without any deadline.
    m_invitation_condition.notify_all();
    return piid;
}

std::optional<Coordinator::External_process_invitation_record>
Coordinator::external_process_invitation(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_invitation_lock);
    const auto found = m_invitations.find(process_instance_id);
    if (found == m_invitations.end())
        return std::nullopt;
    // Returned as a copy, since the record may change or vanish once the lock is released.
    return found->second;
}
#endif

} // namespace corvix
