/*
 * Measures the CPU time of a process tree by sampling its members again and again. set_root names
 * the first member; each cpu_time_usec call then adds what known members used since their last
 * sample, drops those that have ended and searches the process table for new descendants.
 * process_snapshot runs that same update before describing the members. Members are identified by
 * pid and birth token together, so a reused pid is not mistaken for the old process. The state
 * lives in Record and carries over between calls, so descendants are still followed after the root
 * has ended.
 */
#include "process_custody/process_cpu_tracker.h"

#include <qvx/platform/process_info.h>

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <unordered_map>

namespace qvx::process_custody {
namespace {

// Bounds the member map; reaching it makes the pass invalid instead of letting the map grow on.
constexpr std::size_t max_members = 262144;
constexpr std::size_t name_limit = 32;

struct Sample {
    int pid = 0;
    int parent_pid = 0;
    std::uint64_t birth_token = 0;
    std::uint64_t cpu_time = 0; // nanoseconds: the time base here is 1/1
};

// 0, or ESRCH when the occurrence is gone, or another error number. The
// identity is read before and after the clock, so a pid taken over in
// between never lends its time to the old occurrence.
int sample(int pid, Sample* out)
{
    platform::Process_stat before;
    int error = 0;
    if (!platform::read_process_stat(pid, &before, &error))
        return error;
    // A process that has ended but still has a table entry counts as gone.
    if (platform::process_has_ended(before))
        return ESRCH;
    std::uint64_t cpu_time = 0;
    if (!platform::process_cpu_time_ns(pid, &cpu_time, &error))
        return error;
    platform::Process_stat after;
    if (!platform::read_process_stat(pid, &after, &error))
        return error;
    const std::uint64_t token = platform::birth_token_of(before);
    // A token of 0 identifies nothing, so it is treated like a vanished process.
    if (token == 0 || platform::birth_token_of(after) != token)
        return ESRCH;
    *out = Sample{pid, before.parent_pid, token, cpu_time};
    return 0;
}

} // namespace

struct Process_cpu_tracker::Record {
    struct Member {
        std::uint64_t birth_token = 0;
        // Empty until the first sample, which then sets the baseline without adding to the total.
        std::optional<std::uint64_t> cpu_time;
    };
    std::map<int, Member> members;
    int root = 0;
    std::uint64_t root_token = 0;
    // Nanoseconds, summed over members past and present; the time of a member that has ended stays
    // in.
    std::uint64_t accumulated = 0;
    // Once set, it makes later results invalid until reset() or set_root() starts a new record.
    bool saturated = false;
};

Process_cpu_tracker::Process_cpu_tracker() : record_(std::make_unique<Record>()) {}

Process_cpu_tracker::~Process_cpu_tracker() = default;

// The old tree is dropped even when the new root is refused, and the tracker then has no members.
// Pids 0 and 1, pids beyond 32-bit int and a zero token are refused.
void Process_cpu_tracker::set_root(std::int64_t pid, std::uint64_t birth_token)
{
    reset();
    if (pid > 1 && pid < 2147483648LL && birth_token != 0) {
        record_->root = static_cast<int>(pid);
        record_->root_token = birth_token;
    }
}

void Process_cpu_tracker::reset()
{
    *record_ = Record{};
}

Cpu_time_usec Process_cpu_tracker::cpu_time_usec()
{
    Record& record = *record_;
    // Seeds the root on the first pass. A root that has ended is put back here too, but its sample
    // then fails or shows another token and it is dropped again.
    if (record.root >= 2 && record.members.count(record.root) == 0) {
        record.members[record.root] = Record::Member{record.root_token, std::nullopt};
    }
    // The next member set is built apart from the current one, so members that are not copied over
    // disappear.
    std::map<int, Record::Member> next;
    std::vector<Sample> observations;
    bool valid = true;
    bool any_live = false;
    std::uint64_t accumulated = record.accumulated;
    bool saturated = record.saturated;

    for (const auto& [pid, member] : record.members) {
        Sample current;
        const int error = sample(pid, &current);
        if (error == 0 && current.birth_token == member.birth_token) {
            any_live = true;
            // A clock that runs backwards gives no usable difference. The pass becomes invalid and
            // the lower value serves as the new baseline.
            if (member.cpu_time && current.cpu_time < *member.cpu_time) {
                valid = false;
            } else if (member.cpu_time) {
                // With a baseline of 5000000 ns and a new sample of 7500000 ns, 2500000 ns are
                // added.
                const std::uint64_t used = current.cpu_time - *member.cpu_time;
                // Compares against the room left, because the sum itself would wrap around.
                if (accumulated > UINT64_MAX - used) {
                    saturated = true;
                } else {
                    accumulated += used;
                }
            }
            next[pid] = Record::Member{member.birth_token, current.cpu_time};
            observations.push_back(current);
        } else if (error != 0 && error != ESRCH) {
            // The process may still be alive, so it keeps its old baseline and a later successful
            // sample covers the gap.
            next[pid] = member;
            valid = false;
        }
    }

    // One pass over the process table gives every parent's children.
    std::unordered_map<int, std::vector<int>> children;
    std::vector<platform::Process_stat> table;
    const bool listed = platform::list_processes(&table, nullptr);
    if (!listed)
        valid = false;
    for (const auto& entry : table)
        children[entry.parent_pid].push_back(entry.pid);

    // observations grows while it is walked, so children found here are searched for their own
    // children in the same pass.
    for (std::size_t index = 0; listed && index < observations.size(); ++index) {
        // A copy, since the push_back below may move the vector's storage and leave a reference
        // dangling.
        const Sample parent = observations[index];
        std::vector<Sample> candidates;
        for (const int child : children[parent.pid]) {
            if (child < 2 || next.count(child) != 0)
                continue;
            Sample found;
            const int error = sample(child, &found);
            if (error != 0) {
                if (error != ESRCH)
                    valid = false;
                continue;
            }
            // The table may be out of date by now, so the fresh sample must still name this
            // parent. A child born before its parent points to a reused pid.
            if (found.parent_pid == parent.pid && found.birth_token >= parent.birth_token) {
                candidates.push_back(found);
            }
        }
        if (candidates.empty())
            continue;
        platform::Process_stat check;
        int error = 0;
        // The parent is read again after its children were sampled. If its pid changed hands
        // meanwhile, the candidates may belong to the newcomer and are dropped.
        if (!platform::read_process_stat(parent.pid, &check, &error)) {
            if (error != ESRCH)
                valid = false;
            continue;
        }
        if (platform::birth_token_of(check) != parent.birth_token)
            continue;
        for (const Sample& candidate : candidates) {
            if (next.count(candidate.pid) != 0)
                continue;
            if (next.size() >= max_members) {
                valid = false;
                break;
            }
            // The time used before discovery becomes the baseline and is not added to the total.
            next[candidate.pid] = Record::Member{candidate.birth_token, candidate.cpu_time};
            observations.push_back(candidate);
        }
    }

    // Stored even when the pass is invalid: the baselines have moved, so discarding the sum would
    // lose that time for good.
    record.members = std::move(next);
    record.accumulated = accumulated;
    record.saturated = saturated;
    if (!valid || saturated || !any_live)
        return Cpu_time_usec{};
    return Cpu_time_usec{accumulated / 1000, true};
}

// Advances the CPU accounting as a side effect. An invalid total gives no snapshot while members
// remain; with no members the snapshot has an empty entry list.
std::optional<Process_snapshot> Process_cpu_tracker::process_snapshot()
{
    const Cpu_time_usec total = cpu_time_usec();
    if (!total.valid && !record_->members.empty())
        return std::nullopt;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const auto clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // sysconf reports failure as -1, and a clock below 1000 ns would round down to a timestamp of
    // 0.
    if (processors < 1 || processors > 4294967295L || clock < 1000)
        return std::nullopt;
    Process_snapshot snapshot;
    snapshot.timestamp_usec = static_cast<std::uint64_t>(clock) / 1000;
    snapshot.processor_count = static_cast<std::uint32_t>(processors);
    for (const auto& [pid, member] : record_->members) {
        Sample current;
        const int error = sample(pid, &current);
        // The member ended or its pid was reused since the update above, so it is left out.
        if (error == ESRCH || (error == 0 && current.birth_token != member.birth_token))
            continue;
        Process_snapshot_entry entry;
        entry.pid = pid;
        entry.birth_token = member.birth_token;
        // After any other error the entry stays, with its identity but without name or
        // measurements.
        if (error == 0) {
            std::string name;
            if (platform::process_name(pid, &name, nullptr))
                entry.name = name.substr(0, name_limit);
            // The process's whole CPU time, including what it used before tracking began, so
            // entries need not add up to the tracker's total.
            entry.cpu_time_usec = current.cpu_time / 1000;
            std::uint64_t resident = 0;
            if (platform::process_resident_bytes(pid, &resident, nullptr))
                entry.resident_bytes = resident;
        }
        snapshot.entries.push_back(std::move(entry));
    }
    return snapshot;
}

} // namespace qvx::process_custody
