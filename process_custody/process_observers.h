#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qvx::process_custody {

// Start time of the process occurrence; 0 when unknown.
std::uint64_t process_birth_token(std::int64_t pid);

enum class Observation { exit = 0, status = 1, execution = 2 };

namespace detail {
// A descriptor that becomes readable once the occurrence has ended, or -1.
int open_occurrence_observer(std::int64_t pid, std::uint64_t birth_token, Observation kind,
                             std::string* error);
} // namespace detail

int open_process_observer(std::int64_t pid, std::uint64_t birth_token, std::string* error);

// Whether the child `pid`, watched by an execution observer, replaced its
// image before the deadline. An exit without that gives false.
bool observe_execution(int observer, int pid, std::chrono::steady_clock::time_point deadline);

struct Observed_status {
    int state = 2; // 0 observing, 1 exited, 2 unavailable
    bool status_known = false;
    int wait_status = 0;
};

class Native_process_status_observer {
public:
    Native_process_status_observer();
    ~Native_process_status_observer();
    Native_process_status_observer(Native_process_status_observer&& other) noexcept;
    Native_process_status_observer& operator=(Native_process_status_observer&& other) noexcept;
    Native_process_status_observer(const Native_process_status_observer&) = delete;
    Native_process_status_observer& operator=(const Native_process_status_observer&) = delete;

    bool open(std::int64_t pid, std::uint64_t birth_token, std::string* error);
    Observed_status observe();
    int native_handle() const;

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

} // namespace qvx::process_custody
