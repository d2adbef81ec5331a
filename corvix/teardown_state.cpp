#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/process/teardown_state.h>

#include <stdexcept>
#include <string>

namespace corvix::detail {

std::mutex& s_teardown_admission_mutex = *new std::mutex;
std::atomic<int>& s_shutdown_state = *new std::atomic<int>(teardown_idle);
std::atomic<bool>& s_teardown_admission_closed = *new std::atomic<bool>(false);

std::mutex& s_finalization_drain_mutex = *new std::mutex;
bool s_finalization_drain_started = false;

void reject_owned_lifecycle_worker_teardown(const char* operation)
{
    if (tl_owned_lifecycle_worker_body)
        throw std::logic_error(std::string(operation) +
                               " must not be called from an owned lifecycle worker body.");
}

} // namespace corvix::detail
