#pragma once

// A swarm node (corvix_probe swarm-node) started with posix_spawn: lines on
// its standard input steer it, its standard output is read line by line, and
// closing its input is its lifeline to the coordinator breaking.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix::test {

class Swarm_node_process {
public:
    // Starts `probe swarm-node --dir DIRECTORY --index INDEX --coordinator COORDINATOR_ID`.
    Swarm_node_process(const std::string& probe, const std::string& directory, std::uint64_t index,
                       std::uint64_t coordinator_id, const std::string& stderr_path);
    ~Swarm_node_process();
    Swarm_node_process(const Swarm_node_process&) = delete;
    Swarm_node_process& operator=(const Swarm_node_process&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::uint64_t index() const { return m_index; }

    // The next line of standard output, without its line end; empty when none came in time.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);
    bool send_line(const std::string& line);
    void close_input();
    void kill_now();
    // The wait status once the node ended, or empty after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool alive();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::uint64_t m_index;
    std::string m_pending;
    bool m_reaped = false;
};

// The value of a number field in a one-line JSON object, or empty.
std::optional<std::int64_t> json_number(const std::string& line, const std::string& key);

} // namespace corvix::test
