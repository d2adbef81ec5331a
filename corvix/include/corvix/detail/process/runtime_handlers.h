#pragma once

// The handlers of the runtime's own messages that every process activates on
// its process transceiver: the coordinator's announcements of publications
// and withdrawals and, outside the coordinator's process, the report that
// the coordinator's process dies. They stay until the process object goes.

#include <corvix/detail/message_frame.h>

namespace corvix {

class Managed_process;

namespace detail {

// Forgets the cached name elsewhere than at the coordinator and runs the callbacks waiting for it.
void handle_instance_published(Managed_process& process, const Message_prefix& frame);
// Forgets the withdrawn names; a departed process's pending calls are cancelled, and when it is
// the coordinator's, every later call fails and the process stops once the handler returned.
void handle_instance_unpublished(Managed_process& process, const Message_prefix& frame);
// Only the coordinator's process counts: its calls are cancelled and the process stops.
void handle_coordinator_termination_report(Managed_process& process, const Message_prefix& frame);

void activate_runtime_handlers(Managed_process& process);

} // namespace detail
} // namespace corvix
