/*
 * Sets this process up as a swarm member and takes it down again in a fixed order. The constructor
 * builds the runtime object, gives it its two write rings and then starts the first peer reader.
 * Teardown goes the other way: peer readers, coordinator, runtime object, then the process-wide
 * ids. The peer reader map is shared and is changed only under its mutex.
 */
#include "swarm_member.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/runtime_state.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvix::test {
namespace {

std::unique_ptr<Ring_W<char>> make_ring(const std::string& directory, const char* kind,
                                        std::uint64_t process_id)
{
    auto ring =
        std::make_unique<Ring_W<char>>(directory, get_base_filename(kind, process_id, 0, 0),
                                       Message_ring_R::ring_size, ring_directory_policy::private_directory);
    ring->set_owner_instance_id(process_id);
    return ring;
}

} // namespace

std::optional<Swarm_node_arguments> parse_swarm_node_arguments(int argc, char** argv)
{
    Swarm_node_arguments arguments;
    // Options come in pairs. An unknown one is skipped with its value, and text that is no number
    // parses as 0, which the check below refuses.
    for (int at = 0; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "--dir") == 0)
            arguments.directory = argv[at + 1];
        else if (std::strcmp(argv[at], "--index") == 0)
            arguments.index = std::strtoull(argv[at + 1], nullptr, 10);
        else if (std::strcmp(argv[at], "--coordinator") == 0)
            arguments.coordinator_id = std::strtoull(argv[at + 1], nullptr, 10);
    }
    if (arguments.directory.empty() || arguments.index < 2 || arguments.index > 127 ||
        arguments.coordinator_id == 0)
        return std::nullopt;
    return arguments;
}

Swarm_member::Swarm_member(const std::string& directory, std::uint64_t process_id,
                           std::uint64_t coordinator_id)
{
    s_coord_id = coordinator_id;
    m_process = std::make_unique<Managed_process>(process_id);
    m_process->start_owned_lifecycle_reaper();
    m_process->swarm_directory = directory;
    m_process->request_ring = make_ring(directory, "req", process_id);
    m_process->reply_ring = make_ring(directory, "rep", process_id);
    m_process->communication_state = Managed_process::running;
    // The coordinator's process reads its own rings, and another node begins with the
    // coordinator's. Either way the rings above must exist first.
    if (coordinator_id == 0) {
        m_coordinator = std::make_unique<Stand_in_coordinator>();
        add_peer(process_id);
    } else {
        add_peer(process_id_of(coordinator_id));
    }
}

Swarm_member::~Swarm_member()
{
    // Needs m_process alive, as the reader map and its mutex belong to it.
    end_coordinator();
    m_process.reset();
    s_coord_id = 0;
    s_mproc_id = 0;
    detail::local_coordinator().store(0);
}

// May run twice, by hand and again from the destructor: the second time the map is empty and the
// coordinator null.
void Swarm_member::end_coordinator()
{
    // No reader thread may reach the coordinator while it goes.
    std::map<std::uint64_t, std::shared_ptr<Process_message_reader>> readers;
    {
        // The readers are only moved out under the lock and let go after it, so that none is
        // destroyed here with the mutex held.
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(m_process->peer_readers_mutex);
        readers.swap(m_process->peer_readers);
    }
    readers.clear();
    // As the process runtime does: no call of this process dispatches into a coordinator being destroyed.
    if (m_coordinator)
        m_coordinator->ensure_rpc_shutdown();
    m_coordinator.reset();
}

void Swarm_member::add_peer(std::uint64_t process_id)
{
    // Built before the lock is taken, to hold the mutex just for the map. A reader already there
    // for this id is replaced.
    auto reader = std::make_shared<Process_message_reader>(process_id, nullptr, 0, 0);
    const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(m_process->peer_readers_mutex);
    m_process->peer_readers[process_id] = std::move(reader);
}

void end_after_the_lifeline_closes()
{
    std::thread([] {
        pollfd lifeline{STDIN_FILENO, 0, 0};
        // With no events asked for, poll answers only the lifeline's close (or a broken descriptor).
        for (;;) {
            const int ready = poll(&lifeline, 1, -1);
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR)
                return;
        }
        // If the process ends by itself in this time, the thread goes with it.
        std::this_thread::sleep_for(std::chrono::seconds(15));
        // Skips destructors and exit handlers, which could wait on the very call that is stuck.
        _exit(99);
    }).detach();
}

} // namespace corvix::test
