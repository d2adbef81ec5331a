/*
 * Watches single processes for their end and for the start of a new program image. Observers are
 * opened for a pid and birth token together, and the token is checked around the opening so that a
 * reused pid is refused. observe_execution combines such a watch with repeated image checks until
 * a deadline. Native_process_status_observer owns one watch and turns it into a status that is
 * settled once and then remembered.
 */
#include "process_custody/process_observers.h"

#include "process_custody/native_handle.h"

#include <qvx/platform/process_info.h>
#include <qvx/platform/process_watch.h>

#include <algorithm>

namespace qvx::process_custody {
namespace {

using Clock = std::chrono::steady_clock;

// How often the image of a starting child is looked at.
constexpr int execution_check_interval_ms = 2;

} // namespace

std::uint64_t process_birth_token(std::int64_t pid)
{
    return platform::process_birth_token(pid);
}

namespace detail {

// The caller owns the returned descriptor and must close it.
int open_occurrence_observer(std::int64_t pid, std::uint64_t birth_token, Observation, std::string* error)
{
    // Every kind is the same watch here; exit status and execution are read
    // from the process itself when asked.
    if (pid < 1 || pid > 2147483647 || birth_token == 0 ||
        platform::process_birth_token(pid) != birth_token) {
        if (error)
            *error = "original process occurrence is no longer observable";
        return -1;
    }
    const int watch = platform::open_process_watch(pid, nullptr);
    // The first check alone is not enough: the pid could change hands before the watch was opened,
    // and the watch would then report the end of a different process.
    if (watch < 0 || platform::process_birth_token(pid) != birth_token) {
        close_native_handle(watch);
        if (error)
            *error = "original process observation registration failed or the occurrence changed";
        return -1;
    }
    return watch;
}

} // namespace detail

int open_process_observer(std::int64_t pid, std::uint64_t birth_token, std::string* error)
{
    return detail::open_occurrence_observer(pid, birth_token, Observation::exit, error);
}

// A deadline that has already passed gives false without looking at the process. The observer
// stays open and remains the caller's.
bool observe_execution(int observer, int pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        bool executed = false;
        if (!platform::process_has_executed(pid, &executed, nullptr))
            return false;
        if (executed)
            return true;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Pauses for at most 2 ms and not past the deadline: 7 ms left gives 2, 0.3 ms left rounds
        // up to 1, and a deadline just passed gives 0.
        const int pause = static_cast<int>(std::clamp<long long>(remaining, 0, execution_check_interval_ms));
        // Waiting on the watch instead of sleeping ends the pause as soon as the process ends.
        const int ended = platform::wait_process_watch(observer, pause, nullptr);
        if (ended < 0)
            return false;
        if (ended == 1) {
            // It may have run its program and ended already: the record stays.
            return platform::process_has_executed(pid, &executed, nullptr) && executed;
        }
    }
    return false;
}

// Does not close its descriptor itself, so whoever drops a record must do that first. The default
// observed state is 2, which makes an observer that was not opened report unavailable.
struct Native_process_status_observer::Record {
    int descriptor = -1;
    std::int64_t pid = 0;
    bool open_attempted = false;
    Observed_status observed;
};

Native_process_status_observer::Native_process_status_observer() : record_(std::make_unique<Record>()) {}

Native_process_status_observer::~Native_process_status_observer()
{
    if (record_)
        close_native_handle(record_->descriptor);
}

// The source is left without a record, which is why the other methods test record_ before using
// it.
Native_process_status_observer::Native_process_status_observer(
    Native_process_status_observer&& other) noexcept
    : record_(std::move(other.record_))
{
}

Native_process_status_observer&
Native_process_status_observer::operator=(Native_process_status_observer&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor that is still in use.
    if (this == &other)
        return *this;
    if (record_)
        close_native_handle(record_->descriptor);
    record_ = std::move(other.record_);
    return *this;
}

// Works once per record: a failed attempt uses it up as well, and the observer then stays
// unavailable.
bool Native_process_status_observer::open(std::int64_t pid, std::uint64_t birth_token, std::string* error)
{
    if (!record_ || record_->open_attempted) {
        if (error)
            *error = "process status observation cannot replace an original occurrence";
        return false;
    }
    record_->open_attempted = true;
    const int descriptor = detail::open_occurrence_observer(pid, birth_token, Observation::status, error);
    if (descriptor < 0)
        return false;
    record_->descriptor = descriptor;
    record_->pid = pid;
    record_->observed = Observed_status{0, false, 0};
    return true;
}

// Does not block. The first final state is kept and returned by later calls.
Observed_status Native_process_status_observer::observe()
{
    if (!record_)
        return Observed_status{};
    Observed_status& observed = record_->observed;
    if (observed.state != 0)
        return observed;
    int failure = 0;
    // A timeout of 0 asks for the current state without waiting; 0 in return means the process is
    // still running.
    const int ended = platform::wait_process_watch(record_->descriptor, 0, &failure);
    if (ended == 0)
        return observed;
    if (ended < 0) {
        observed.state = 2;
    } else {
        observed.state = 1;
        bool exited = false;
        // Must be read before the descriptor is closed below, since the lookup goes through it. If
        // it fails, the state is still exited but status_known stays false.
        int wait_status = 0;
        // The status is known only for the caller's own children.
        if (platform::peek_child_exit(record_->descriptor, &exited, &wait_status, nullptr) && exited) {
            observed.status_known = true;
            observed.wait_status = wait_status;
        }
    }
    close_native_handle(record_->descriptor);
    record_->descriptor = -1;
    return observed;
}

// The observer keeps ownership. The value becomes -1 once observe() has reached a final state, so
// a stored copy must not be used after that.
int Native_process_status_observer::native_handle() const
{
    return record_ ? record_->descriptor : -1;
}

} // namespace qvx::process_custody
