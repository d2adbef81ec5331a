#pragma once

// Who this process is in its swarm: set by the process runtime, read by the
// transport from static initialisation on.

#include <cstdint>
#include <mutex>

namespace corvix {

class Managed_process;
class Coordinator;

struct runtime_state {
    Managed_process* mproc = nullptr; // null before the runtime starts and after teardown
    Coordinator* coord = nullptr;     // only in the coordinator's process
    std::uint64_t mproc_id = 0;       // (process index << 56) | 1
    std::uint64_t coord_id = 0;       // 0 until known
    std::mutex mutex;

    static runtime_state& instance();
};

extern Managed_process*& s_mproc;
extern Coordinator*& s_coord;
extern std::uint64_t& s_mproc_id;
extern std::uint64_t& s_coord_id;

} // namespace corvix
