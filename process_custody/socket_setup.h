#pragma once

#include <string>

namespace qvx::process_custody::detail {

// Close-on-exec and no SIGPIPE for a socket of a channel.
bool prepare_socket(int descriptor, std::string* error);

} // namespace qvx::process_custody::detail
