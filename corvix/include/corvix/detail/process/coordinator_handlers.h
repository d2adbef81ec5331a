#pragma once

// The coordinator process's handlers of two messages of other processes: the
// notice that withdraws a transceiver while its process's calls have stopped,
// and the report of a process that a fatal signal ends.

#include <corvix/detail/message_frame.h>

namespace corvix {

class Managed_process;

namespace detail {

// Withdraws the transceiver of the notice being handled on this thread.
void handle_unpublish_notice(const Message_prefix& frame);
// Withdraws the reporting process, but only the incarnation whose reader relayed the report.
void handle_termination_report(const Message_prefix& frame);
// Activates both on the process transceiver, for every sender; they stay until it goes.
void activate_coordinator_handlers(Managed_process& process);

} // namespace detail
} // namespace corvix
