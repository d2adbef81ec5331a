#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/owned_worker.h>

#include <vector>

namespace corvix {
namespace detail {

thread_local bool tl_owned_lifecycle_worker_body = false;

namespace {

// Clears the body flag also when the body unwinds.
class Body_flag {
public:
    Body_flag() { tl_owned_lifecycle_worker_body = true; }
    ~Body_flag() { tl_owned_lifecycle_worker_body = false; }
};

// Joins the workers that finished; their threads are done apart from returning.
void join_finished(std::unique_lock<std::mutex>& lock,
                   std::list<std::shared_ptr<Owned_worker_record>>& workers)
{
    std::vector<std::shared_ptr<Owned_worker_record>> done;
    for (auto worker = workers.begin(); worker != workers.end();) {
        if ((*worker)->finished && (*worker)->thread.get_id() != std::this_thread::get_id()) {
            done.push_back(*worker);
            worker = workers.erase(worker);
        } else {
            ++worker;
        }
    }
    lock.unlock();
    for (const auto& worker : done) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
    lock.lock();
}

} // namespace
} // namespace detail

void Managed_process::start_owned_lifecycle_worker(std::function<void()> body, const char* name,
                                                   std::uint64_t process_id, std::uint32_t occurrence)
{
    std::unique_lock<std::mutex> lock(owned_worker_mutex);
    if (owned_worker_admission_closed)
        throw detail::Lifecycle_worker_admission_closed();
    detail::join_finished(lock, owned_workers);
    auto record = std::make_shared<detail::Owned_worker_record>();
    record->id = next_owned_worker_id++;
    record->name = name;
    record->process_id = process_id;
    record->occurrence = occurrence;
    owned_workers.push_back(record);
    std::function<void()> bounded =
        detail::Exception_boundary("owned_lifecycle_worker").wrap(std::move(body));
    try {
        record->thread = std::thread([this, record, bounded = std::move(bounded)]() mutable {
            {
                const detail::Body_flag flag;
                const std::function<void()> run = std::move(bounded);
                run();
            }
            {
                const std::lock_guard<std::mutex> finished(owned_worker_mutex);
                record->finished = true;
            }
            owned_worker_condition.notify_all();
        });
    } catch (...) {
        owned_workers.remove(record);
        lock.unlock();
        owned_worker_condition.notify_all();
        throw;
    }
    record->started = true;
}

void Managed_process::close_owned_worker_admission()
{
    std::unique_lock<std::mutex> lock(owned_worker_mutex);
    owned_worker_admission_closed = true;
    owned_worker_condition.wait(lock, [this] {
        for (const auto& worker : owned_workers) {
            if (!worker->finished)
                return false;
        }
        return true;
    });
    detail::join_finished(lock, owned_workers);
}

void Managed_process::run_after_current_handler(std::function<void()> function)
{
    if (!function)
        return;
    if (!tl_is_req_thread) {
        function();
        return;
    }
    std::function<void()> previous = std::move(tl_post_handler_function);
    tl_post_handler_function = [previous = std::move(previous), function = std::move(function)] {
        if (previous)
            previous();
        function();
    };
}

} // namespace corvix
