// remote_probe host --mode ready [runtime option…]: a worker host's stand-in started by the remote runtime. It
// joins the swarm as a managed child, writes its whole command line as a JSON array to
// $QVX_TEST_PEER_DIR/argv-<index>.json, publishes "qvx_hosted_worker_host_<index>" and serves until SIGTERM,
// on which it leaves the swarm and exits 0, or until its lifeline ends it.

#include "probe_commands.h"
#include "probe_output.h"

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

#include <cstring>
#include <exception>
#include <string>

namespace qvx::remote_probe {

int run_host_command(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[0], "--mode") != 0 || std::strcmp(argv[1], "ready") != 0)
        return fail(QStringLiteral("usage: remote_probe host --mode ready [runtime option…]"));
    // Blocked before the runtime's threads start, so that only the wait below takes it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    try {
        corvix::init(argc, argv);
        const std::string index = std::to_string(corvix::process_index_of(corvix::s_mproc_id));
        QJsonArray arguments;
        for (int position = 0; position < argc; ++position)
            arguments.append(QString::fromLocal8Bit(argv[position]));
        QFile file(qEnvironmentVariable("QVX_TEST_PEER_DIR") + "/argv-" + QString::fromStdString(index) + ".json");
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(arguments).toJson()) < 0)
            return fail(QStringLiteral("cannot write the command line"));
        file.close();
        corvix::detail::publish_at_coordinator(corvix::get_type_id("qvx::remote_probe::Hosted_worker_host"),
                                               corvix::make_instance_id(), "qvx_hosted_worker_host_" + index);
    } catch (const std::exception& failure) {
        return fail(QString::fromStdString(failure.what()));
    }
    int received = 0;
    sigwait(&terminate, &received);
    corvix::detail::finalize_impl();
    return 0;
}

}
