#pragma once

#include "../probe/json_line.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvix::swarm_node {

// {"event":EVENT,"pid":"<decimal>", …}: ids are decimal strings.
probe::Json_line event_line(std::string_view event);

std::string decimal(std::uint64_t value);

// The last line, {"event":"done","pid":…,"ok":OK}; returns the exit status.
int finish(bool ok);

} // namespace corvix::swarm_node
