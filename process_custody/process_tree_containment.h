#pragma once

#include "process_custody/spawn_request.h"

#include <memory>
#include <string>

namespace qvx::process_custody {

// An independent hold on a process tree that would survive the owner.
// Not offered here: every operation reports that it is unavailable.
class Process_tree_containment {
public:
    Process_tree_containment();
    ~Process_tree_containment();
    Process_tree_containment(const Process_tree_containment&) = delete;
    Process_tree_containment& operator=(const Process_tree_containment&) = delete;

    bool establish(const std::string& name, std::string* error);
    bool available() const;
    void configure_spawn(Spawn_request& request) const;
    void release();
    bool terminate_and_observe_empty(int timeout_ms, std::string* error);

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

} // namespace qvx::process_custody
