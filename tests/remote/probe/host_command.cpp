// remote_probe host --mode ready|never-ready|segv|hang|exit|surface [runtime option…]: a worker host's
// stand-in started by the remote runtime. It joins the swarm as a managed child and, when $QVX_TEST_PEER_DIR
// is set, writes its whole command line as a JSON array to $QVX_TEST_PEER_DIR/argv-<index>.json. Every mode
// but never-ready then publishes "qvx_hosted_worker_host_<index>"; surface publishes the remote UI side of
// the tests' peer under it (the input receiver and the calls that announce and draw a surface). ready,
// never-ready and surface serve until SIGTERM, on which they leave the swarm and exit 0; segv then crashes
// with SIGSEGV; hang ignores SIGTERM; exit leaves the swarm and exits 0 at once. Its lifeline ends it in
// every mode.

#include "probe_commands.h"
#include "probe_output.h"

#include "tests/remote/adapter/surface_host_peer.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <corvix/detail/process/teardown_state.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace qvx::remote_probe {

namespace {

enum class Host_mode { ready, never_ready, segv, hang, exit, surface };

struct Named_mode {
    const char* name;
    Host_mode mode;
};

constexpr Named_mode host_modes[] = {
    {"ready", Host_mode::ready}, {"never-ready", Host_mode::never_ready},
    {"segv", Host_mode::segv},   {"hang", Host_mode::hang},
    {"exit", Host_mode::exit},   {"surface", Host_mode::surface},
};

const Named_mode* host_mode(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[0], "--mode") != 0)
        return nullptr;
    for (const Named_mode& named : host_modes) {
        if (std::strcmp(argv[1], named.name) == 0)
            return &named;
    }
    return nullptr;
}

} // namespace

int run_host_command(int argc, char** argv)
{
    const Named_mode* const named = host_mode(argc, argv);
    if (!named)
        return fail(QStringLiteral("usage: remote_probe host --mode ready|never-ready|segv|hang|exit|surface "
                                   "[runtime option…]"));
    const Host_mode mode = named->mode;
    // Blocked before the runtime's threads start, so that only the wait below takes it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    std::optional<test::Surface_host_peer> surface;
    try {
        corvix::init(argc, argv);
        const std::string index = std::to_string(corvix::process_index_of(corvix::s_mproc_id));
        QJsonArray arguments;
        for (int position = 0; position < argc; ++position)
            arguments.append(QString::fromLocal8Bit(argv[position]));
        if (qEnvironmentVariableIsSet("QVX_TEST_PEER_DIR")) {
            QFile file(qEnvironmentVariable("QVX_TEST_PEER_DIR") + "/argv-" + QString::fromStdString(index)
                       + ".json");
            if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(arguments).toJson()) < 0)
                return fail(QStringLiteral("cannot write the command line"));
        }
        if (mode == Host_mode::surface)
            surface.emplace("qvx_hosted_worker_host_" + index);
        else if (mode != Host_mode::never_ready)
            corvix::detail::publish_at_coordinator(corvix::get_type_id("qvx::remote_probe::Hosted_worker_host"),
                                                   corvix::make_instance_id(), "qvx_hosted_worker_host_" + index);
    } catch (const std::exception& failure) {
        return fail(QString::fromStdString(failure.what()));
    }
    if (mode == Host_mode::segv)
        ::raise(SIGSEGV);
    // SIGTERM stays blocked and untaken: only the lifeline or SIGKILL ends it.
    while (mode == Host_mode::hang)
        ::pause();
    if (mode != Host_mode::exit) {
        int received = 0;
        sigwait(&terminate, &received);
    }
    surface.reset();
    corvix::detail::finalize_impl();
    return 0;
}

}
