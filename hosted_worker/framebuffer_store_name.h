#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// The next store generation of this process, from 1 upwards; any thread.
std::uint64_t next_framebuffer_store_generation();

namespace remote_ui_host_detail {

// "ui_surface_<pid>_<process lifetime>_<session>_gen<start generation>_surf<store generation>", all decimal;
// the process lifetime is a random UUID made once per process, so that a reused process id never meets a
// file of an earlier process.
std::string make_remote_ui_surface_store_name(std::uint64_t session_id, std::uint64_t start_generation,
                                              std::uint64_t store_generation);

}

}
