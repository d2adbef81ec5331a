#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// Removes the framebuffer file that a crashed worker host left behind; a failure is logged as a warning.
void remove_left_framebuffer_file(const std::string& path, std::uint64_t producer_process_id,
                                  std::uint64_t store_generation);

}
