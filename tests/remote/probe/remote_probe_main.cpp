// remote_probe: the remote UI message codec, the surface viewport, the framebuffer reader, the worker event
// bridge, the remote surface adapter and the remote runtime from the command line. Each command prints one
// JSON line (runtime-smoke a second one when it ends) and exits 0 when it ran, else 1 with {"error":…}.

#include "probe_commands.h"
#include "probe_output.h"

#include <cstring>

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Command commands[] = {
    {"encode", qvx::remote_probe::run_encode_command},
    {"decode", qvx::remote_probe::run_decode_command},
    {"viewport", qvx::remote_probe::run_viewport_command},
    {"torn-read", qvx::remote_probe::run_torn_read_command},
    {"binary-events", qvx::remote_probe::run_binary_events_command},
    {"receipts", qvx::remote_probe::run_receipts_command},
    {"adapter", qvx::remote_probe::run_adapter_command},
    {"provider", qvx::remote_probe::run_provider_command},
    {"ui-roundtrip", qvx::remote_probe::run_ui_roundtrip_command},
    {"swarm-node", qvx::remote_probe::run_swarm_node_command},
    {"host", qvx::remote_probe::run_host_command},
    {"runtime-indices", qvx::remote_probe::run_runtime_indices_command},
    {"runtime-smoke", qvx::remote_probe::run_runtime_smoke_command},
};

}

int main(int argc, char** argv)
{
    if (argc >= 2) {
        for (const Command& command : commands) {
            if (std::strcmp(argv[1], command.name) == 0)
                return command.run(argc - 2, argv + 2);
        }
    }
    return qvx::remote_probe::fail(QStringLiteral("usage: remote_probe encode|decode < input | viewport W H "
                                                  "X Y RATIO [FW FH] | torn-read --seconds S [--peer] | "
                                                  "binary-events --count N [--fail-first BYTES] [--hold K] "
                                                  "[--payload BYTES] [--expired] [--session S] | receipts | "
                                                  "adapter [--record STATES] [--racing-inputs N] "
                                                  "[--surface-path P] [--disconnect host_ended|closed] "
                                                  "[--frame-flood N] | provider [--peer] < STEPS | "
                                                  "ui-roundtrip --seed N --inputs I --states S --dir D | "
                                                  "host --mode ready|never-ready|segv|hang|exit|surface | "
                                                  "runtime-indices | runtime-smoke --hosts N [--segv K] "
                                                  "[--sigkill K] [--hold-ms MS]"));
}
