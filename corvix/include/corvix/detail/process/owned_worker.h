#pragma once

// One thread that the process runtime owns for a lifecycle step, such as
// retiring the reader of a departed peer off the reader threads. The reaper
// joins it once its body returned.

#include <cstdint>
#include <string>
#include <thread>

namespace corvix::detail {

struct Owned_worker_record {
    std::uint64_t id = 0;
    std::string name;
    std::uint64_t process_id = 0;
    std::uint32_t occurrence = 0;
    std::thread thread;
    bool started = false;  // the handle is stored; the reaper may join it
    bool finished = false; // the body returned
    bool claimed = false;  // the reaper joins it
};

// True on the thread of an owned worker while its body runs.
extern thread_local bool tl_owned_lifecycle_worker_body;

} // namespace corvix::detail
