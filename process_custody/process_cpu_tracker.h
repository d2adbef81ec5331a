#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx::process_custody {

struct Process_snapshot_entry {
    std::int64_t pid = 0;
    std::uint64_t birth_token = 0;
    std::string name;
    std::optional<std::uint64_t> cpu_time_usec;
    std::optional<std::uint64_t> resident_bytes;
};

struct Process_snapshot {
    std::uint64_t timestamp_usec = 0;
    std::uint32_t processor_count = 0;
    std::vector<Process_snapshot_entry> entries;
};

struct Cpu_time_usec {
    std::uint64_t microseconds = 0;
    bool valid = false;
};

// Follows a process tree from its root occurrence and adds up the CPU time
// its members use from the moment each is first sampled.
class Process_cpu_tracker {
public:
    Process_cpu_tracker();
    ~Process_cpu_tracker();
    Process_cpu_tracker(const Process_cpu_tracker&) = delete;
    Process_cpu_tracker& operator=(const Process_cpu_tracker&) = delete;

    void set_root(std::int64_t pid, std::uint64_t birth_token);
    void reset();
    Cpu_time_usec cpu_time_usec();
    std::optional<Process_snapshot> process_snapshot();

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

} // namespace qvx::process_custody
