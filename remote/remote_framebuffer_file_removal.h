#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// Removes the framebuffer file that a crashed worker host left behind. The path comes from another process,
// so only what that host's store would have made goes: a regular file (not a link to one) that this user
// owns, named "ui_surface_" + the producer's pid + "_…_surf" + the store generation + ".qrui". Anything else
// is kept, and that, like a failed removal, is logged as a warning.
void remove_left_framebuffer_file(const std::string& path, std::uint64_t producer_process_id,
                                  std::uint64_t store_generation);

}
