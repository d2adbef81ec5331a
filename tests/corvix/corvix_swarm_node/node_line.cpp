#include "node_line.h"

#include <unistd.h>

namespace corvix::swarm_node {

probe::Json_line event_line(std::string_view event)
{
    probe::Json_line line;
    line.text("event", event).text("pid", decimal(static_cast<std::uint64_t>(getpid())));
    return line;
}

std::string decimal(std::uint64_t value)
{
    return std::to_string(value);
}

int finish(bool ok)
{
    event_line("done").flag("ok", ok).emit();
    return ok ? 0 : 1;
}

} // namespace corvix::swarm_node
