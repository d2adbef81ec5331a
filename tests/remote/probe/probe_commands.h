#pragma once

namespace qvx::remote_probe {

// Each command prints one JSON line and returns the exit status; encode and decode read standard input.
int run_encode_command(int argc, char** argv);
int run_decode_command(int argc, char** argv);
int run_viewport_command(int argc, char** argv);
int run_torn_read_command(int argc, char** argv);
int run_binary_events_command(int argc, char** argv);
int run_receipts_command(int argc, char** argv);
// The remote surface adapter as a hosted worker session drives it, with a worker host's stand-in.
int run_adapter_command(int argc, char** argv);
// A provider bridge answering steps from standard input, alone or with a peer's transport.
int run_provider_command(int argc, char** argv);
// Random input and states through the UI bridge's senders to a peer's input receiver, as sent and as decoded.
int run_ui_roundtrip_command(int argc, char** argv);
// A worker host's stand-in in the test swarm of the commands above.
int run_swarm_node_command(int argc, char** argv);
// A worker host's stand-in that the remote runtime starts as a managed child.
int run_host_command(int argc, char** argv);
// The process indices the remote runtime hands out, and the runtime with worker hosts from start to shutdown.
int run_runtime_indices_command(int argc, char** argv);
int run_runtime_smoke_command(int argc, char** argv);

}
