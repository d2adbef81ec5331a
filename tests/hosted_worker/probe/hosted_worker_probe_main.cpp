// hosted_worker_probe: the worker host's pieces driven from the command line. Each command prints one JSON
// object on standard output and exits 0 when it ran, else 1 with {"error":…}.

#include "probe_commands.h"
#include "probe_output.h"

#include <QCoreApplication>

#include <cstring>

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Command commands[] = {
    {"gate-stress", qvx::hosted_worker_probe::run_gate_stress_command},
    {"services", qvx::hosted_worker_probe::run_services_command},
    {"package", qvx::hosted_worker_probe::run_package_command},
    {"envelope", qvx::hosted_worker_probe::run_envelope_command},
    {"headless", qvx::hosted_worker_probe::run_headless_command},
    {"provider-race", qvx::hosted_worker_probe::run_provider_race_command},
    {"framebuffer", qvx::hosted_worker_probe::run_framebuffer_command},
    {"binary-window", qvx::hosted_worker_probe::run_binary_window_command},
    {"host", qvx::hosted_worker_probe::run_host_command},
    {"host-client", qvx::hosted_worker_probe::run_host_client_command},
    {"session-defaults", qvx::hosted_worker_probe::run_session_defaults_command},
    {"lifecycle-race", qvx::hosted_worker_probe::run_lifecycle_race_command},
    {"session", qvx::hosted_worker_probe::run_session_command},
    {"scripted-host", qvx::hosted_worker_probe::run_scripted_host_command},
    {"delivery-flood", qvx::hosted_worker_probe::run_delivery_flood_command},
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2) {
        for (const Command& command : commands) {
            if (std::strcmp(argv[1], command.name) == 0)
                return command.run(argc - 2, argv + 2);
        }
    }
    return qvx::hosted_worker_probe::fail(QStringLiteral(
        "usage: hosted_worker_probe gate-stress --threads T --calls N --rounds R | services | package DIR | "
        "envelope < ENVELOPE | headless DIR [--envelope TEXT] | provider-race --rounds R | "
        "framebuffer W H [--dir DIR] | binary-window --calls N --reply-ms MS | "
        "host --host PATH [--marker M] [--ui-bridge] [--provider-bridge] [--tmpdir D] STEP... |"
        " session-defaults [--overrides JSON_LIST] | lifecycle-race --operations N --seed S |"
        " session --host PATH --package DIR [--marker M] [--session-id N] [--payload TEXT] [--tmpdir D] ACTION... |"
        " scripted-host FILE | delivery-flood --threads T --seconds S --seed N"));
}
