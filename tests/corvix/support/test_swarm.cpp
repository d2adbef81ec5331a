/*
 * Builds a swarm around this process: a leased directory, a member with the coordinator, then
 * nodes that are brought up through lines on their input and output. A failed step stores its
 * reason and leaves the constructor early with m_ready false, so callers check ready() before they
 * use the swarm. The destructor ends the nodes first and gives up the lease last.
 */
#include "test_swarm.h"

#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/swarm_directory.h>
#include <corvix/detail/runtime_state.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvix::test {

using namespace std::chrono_literals;

namespace {

// /dev/shm, or the directory CORVIX_TEST_SWARM_BASE names: a test that watches what becomes of its swarm's
// directory keeps it there, out of reach of the sweeps that the other tests' swarm starts make.
std::string swarm_base()
{
    const char* const base = std::getenv("CORVIX_TEST_SWARM_BASE");
    return base && *base ? base : "/dev/shm";
}

} // namespace

Test_swarm::Test_swarm(const std::string& probe, int children, std::uint64_t coordinator_process)
{
    try {
        m_directory =
            detail::create_swarm_directory({m_swarm_id, m_identity, m_lease, m_lease_in_use}, swarm_base());
    } catch (const std::exception& failure) {
        m_why = std::string("no swarm directory: ") + failure.what();
        return;
    }
    m_member = std::make_unique<Swarm_member>(m_directory, coordinator_process, 0);
    // Nodes start at 2 or just after the coordinator, whichever is higher: a coordinator with
    // process index 5 and two children gives the nodes 6 and 7.
    const std::uint64_t first_index = std::max<std::uint64_t>(2, process_index_of(coordinator_process) + 1);
    for (int child = 0; child < children; ++child) {
        const auto index = first_index + static_cast<std::uint64_t>(child);
        m_nodes.push_back(std::make_unique<Swarm_node_process>(
            probe, m_directory, index, s_coord_id, m_directory + "/node" + std::to_string(index) + ".log"));
    }
    // The nodes were all started above and come up side by side; this loop only takes them in
    // turn.
    for (auto& node : m_nodes) {
        // The node's rings exist: read them before it says anything.
        const auto ready = node->read_line(20s);
        if (!ready || !json_number(*ready, "ready")) {
            m_why = "node " + std::to_string(node->index()) + " did not start";
            return;
        }
        m_member->add_peer(swarm_process_id(node->index()));
        node->send_line("go");
        const auto published = node->read_line(20s);
        // A timeout and a line without the number both end up as nullopt, and the node's log then
        // supplies the reason.
        const auto id = published ? json_number(*published, "published") : std::nullopt;
        if (!id) {
            std::ifstream log(m_directory + "/node" + std::to_string(node->index()) + ".log");
            m_why = "node " + std::to_string(node->index()) + " did not publish: " +
                    std::string(std::istreambuf_iterator<char>(log), {});
            return;
        }
        m_echo.push_back(static_cast<std::uint64_t>(*id));
    }
    m_ready = true;
}

Test_swarm::~Test_swarm()
{
    // The nodes and the member go before the directory they use, and the lease is held until the
    // directory is gone.
    close_nodes();
    m_nodes.clear();
    m_member.reset();
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    m_lease.close();
}

bool Test_swarm::close_nodes()
{
    // Every input is closed before the first wait, so the nodes shut down at the same time.
    for (auto& node : m_nodes)
        node->close_input();
    bool clean = true;
    for (auto& node : m_nodes) {
        // A node that has already ended is passed over and does not count against the result.
        if (!node->alive())
            continue;
        const auto status = node->wait(10s);
        if (!status)
            node->kill_now();
        clean = clean && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    return clean;
}

std::string Test_swarm::node_log(int child) const
{
    std::ifstream file(m_directory + "/node" +
                       std::to_string(m_nodes.at(static_cast<std::size_t>(child))->index()) + ".log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void Test_swarm::retire_child(int child)
{
    // The shared pointer is copied out under the lock, so the reader is retired with
    // peer_readers_mutex released.
    std::shared_ptr<Process_message_reader> reader;
    {
        const std::shared_lock<std::shared_mutex> lock(process().peer_readers_mutex);
        const auto found = process().peer_readers.find(node_process_id(child));
        if (found != process().peer_readers.end())
            reader = found->second;
    }
    process().retire_external_process_reader(reader);
}

} // namespace corvix::test
