#pragma once

// One run of corvix_swarm_node to its end: its JSON lines, standard error and
// exit status.

#include <QJsonObject>

#include <chrono>
#include <string>
#include <vector>

namespace corvix::test {

struct Swarm_node_run {
    // The exit status, or -1 when it ended otherwise (a signal, or killed after the limit).
    int exit_status = -1;
    std::vector<QJsonObject> lines;
    std::string standard_output;
    std::string standard_error;

    // The first line of that event, or an empty object.
    QJsonObject event(const char* name) const;
};

// `program` is corvix_swarm_node or a copy of it.
Swarm_node_run run_swarm_node(const std::vector<std::string>& arguments,
                              std::chrono::seconds limit = std::chrono::seconds(20),
                              const std::string& program = CORVIX_SWARM_NODE);

} // namespace corvix::test
