#pragma once

// The per-process runtime object as the transport sees it: the tables,
// locks, rings and states it reads and writes. The runtime that fills them
// (initialisation, peer readers, pause, flush, stop) builds on this class.

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/ipc/ring_writer.h>
#include <corvix/detail/message.h>
#include <corvix/detail/process/instance_name_cache.h>
#include <corvix/detail/process/spinlocked.h>
#include <corvix/detail/transceiver.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace corvix {

class Process_message_reader;

namespace detail {
struct Owned_worker_record;

// Refused start of an owned worker once teardown closed admission.
class Lifecycle_worker_admission_closed : public std::runtime_error {
public:
    Lifecycle_worker_admission_closed() : std::runtime_error("Corvix lifecycle worker admission is closed.") {}
};
} // namespace detail

// Threads holding the peer-reader map's lock, raised before locking and lowered after unlocking.
extern std::atomic<std::int32_t> g_dispatch_critical_depth;

// Taken exclusively while a process runtime sets up or tears down its tables.
std::shared_mutex& dispatch_shutdown_mutex_instance();

// Holds a lock on the dispatch shutdown mutex, counted in g_dispatch_critical_depth.
template <typename Lock> class Dispatch_lock_guard {
public:
    explicit Dispatch_lock_guard(std::shared_mutex& mutex)
    {
        ++g_dispatch_critical_depth;
        m_lock = Lock(mutex);
    }
    ~Dispatch_lock_guard()
    {
        if (m_lock.owns_lock())
            m_lock.unlock();
        --g_dispatch_critical_depth;
    }
    Dispatch_lock_guard(const Dispatch_lock_guard&) = delete;
    Dispatch_lock_guard& operator=(const Dispatch_lock_guard&) = delete;

private:
    Lock m_lock;
};

class Managed_process : public Derived_transceiver<Managed_process> {
public:
    struct Unpublish_transceiver_notify_body {
        std::uint64_t instance_id;
    };
    struct Terminated_abnormally_body {
        std::int32_t signal_number;
    };
    using sm_body_type_unpublish_transceiver_notify = Message<Unpublish_transceiver_notify_body, 16, Managed_process>;
    using sm_body_type_terminated_abnormally = Message<Terminated_abnormally_body, 0x80000001, Managed_process>;

    enum Communication_state : int { stopped = 0, paused = 1, running = 2 };

    // Becomes the process's runtime object (s_mproc) under its id ((process index << 56) | 1).
    explicit Managed_process(instance_id_type process_id);
    ~Managed_process() override;

    // Cancels the pending calls to one process (0: to every process); returns how many.
    std::size_t unblock_rpc(std::uint64_t process_instance_id);

    // On a request reader thread, after the running handler returns (earlier deferrals first); elsewhere at once.
    void run_after_current_handler(std::function<void()> function);

    // Stops a departed peer's reader without waiting and removes it off the reader threads.
    void retire_external_process_reader(const std::shared_ptr<Process_message_reader>& reader);
    // Takes the peer's reader out of the map and stops it, waiting up to the timeout.
    void remove_process_reader(std::uint64_t process_id, double timeout_seconds);

    // Runs the body on a thread of its own, inside an exception boundary.
    void start_owned_lifecycle_worker(std::function<void()> body, const char* name, std::uint64_t process_id,
                                      std::uint32_t occurrence);
    // Refuses new owned workers and joins the ones that ran.
    void close_owned_worker_admission();

    detail::spinlocked_umap<std::uint64_t, Transceiver*> instance_map;
    // Filled by the coordinator's publications, in the coordinator's process.
    detail::spinlocked_umap<std::string, std::uint64_t> name_map;
    detail::spinlocked_umap<std::string, std::uint64_t> type_id_cache;
    detail::Instance_name_cache instance_name_cache;

    std::recursive_mutex handler_mutex;
    detail::Handler_registry handler_registry;
    std::atomic<std::int32_t> dispatches_in_flight{0};

    std::map<instance_id_type, std::shared_ptr<Process_message_reader>> peer_readers;
    std::shared_mutex peer_readers_mutex;

    std::atomic<int> communication_state{stopped};
    std::unique_ptr<Ring_W<char>> request_ring; // "req"
    std::unique_ptr<Ring_W<char>> reply_ring;   // "rep"

    std::mutex owned_worker_mutex;
    std::condition_variable owned_worker_condition;
    std::list<std::shared_ptr<detail::Owned_worker_record>> owned_workers;
    bool owned_worker_admission_closed = false;
    std::uint64_t next_owned_worker_id = 1;

    // Where the peers' ring files lie.
    std::string swarm_directory;

    // Notified whenever a reader's delivered sequence changes or a reader finishes.
    std::mutex delivery_mutex;
    std::condition_variable delivery_condition;

    std::deque<std::uint64_t> flush_queue;
    std::mutex flush_mutex;
    std::condition_variable flush_condition;

    int open_reading_sessions = 0;
    std::mutex reading_sessions_mutex;
    std::condition_variable reading_sessions_condition;

    std::atomic<bool> transport_stopped{false};
};

} // namespace corvix
