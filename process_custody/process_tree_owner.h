#pragma once

#include "process_custody/spawn_request.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvx::process_custody {

struct Exit_status {
    std::int64_t pid = 0;
    int exit_code = 0;
    int signal = 0;
};

struct Reap_outcome {
    int scope = 2;
    bool settled = false;
    bool unconfirmed = false;
    bool escalated = false;
    std::vector<Exit_status> exits;
    std::vector<std::int64_t> pending;
    std::int64_t elapsed_ms = 0;
    std::string message;
};

struct Kill_coordinates {
    int scope = 2;
    std::int64_t root = 0;
    std::vector<std::int64_t> pids;
    std::vector<std::int64_t> process_groups; // always empty here
};

// Keeper of the one root workload and its process group (or, in terminal
// mode, of everything on the owner's pseudo-terminal). The root is only
// observed after it exits, never collected, until its group is empty: so
// its pid and group id cannot pass to another process meanwhile.
class Process_tree_owner {
public:
    Process_tree_owner();
    ~Process_tree_owner();
    Process_tree_owner(const Process_tree_owner&) = delete;
    Process_tree_owner& operator=(const Process_tree_owner&) = delete;

    bool establish(std::string* error);
    bool enable_subreaper();
    bool establish_pty(int master, int terminal, std::string* error);
    void configure_root_spawn(Spawn_request& request) const;
    void record_root(const Spawn_result& result);
    void record_failed_root(const Darwin_spawn_failure& failure);
    bool record_descendant(std::int64_t pid, int handle);
    Kill_coordinates coordinates() const;
    std::vector<int> exit_wait_handles() const;
    std::vector<Exit_status> reap_available();
    bool children_remain() const;
    Reap_outcome terminate_and_reap(int grace_ms, int bound_ms);

private:
    struct State;
    std::unique_ptr<State> state_;
};

bool peek_process_exit(std::int64_t pid, int unused, Exit_status* out);
bool terminate_coordinates(const Kill_coordinates& coordinates, int grace_ms, int bound_ms);

namespace detail {
std::string pty_setup_error(const char* step, int error_number);
} // namespace detail

} // namespace qvx::process_custody
