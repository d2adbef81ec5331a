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
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace corvix {

class Process_message_reader;

namespace detail {
struct Owned_worker_record;
} // namespace detail

// Threads holding the peer-reader map's lock, raised before locking and lowered after unlocking.
extern std::atomic<std::int32_t> g_dispatch_critical_depth;

// Taken exclusively while a process runtime sets up or tears down its tables.
std::shared_mutex& dispatch_shutdown_mutex_instance();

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
