// qvx_hosted_worker_host: the process the application spawns as a corvix managed child to run one hosted
// worker. It joins the swarm, makes the host on its main thread under the name of its process index, runs
// the event loop until the host ends it after unload, and destroys the host.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The name is the host's first publication; a transport that stops meanwhile refuses it by throwing.
bool publish_host_name(qvx::QVX_Hosted_worker_host& host)
{
    const auto index = static_cast<unsigned int>(corvix::s_mproc_id >> 56);
    try {
        if (host.assign_name(qvx::qvx_hosted_worker_host_name_for_process_index(index)))
            return true;
        std::fprintf(stderr, "qvx_hosted_worker_host: the host's name was refused\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qvx_hosted_worker_host: the host's name was not published: %s\n", failure.what());
    }
    return false;
}

}

int main(int argc, char** argv)
{
    try {
        corvix::init(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qvx_hosted_worker_host: %s\n", failure.what());
        return 1;
    }
    QCoreApplication application(argc, argv);
    auto host = std::make_unique<qvx::QVX_Hosted_worker_host>();
    if (!publish_host_name(*host))
        return 1;
    const int code = QCoreApplication::exec();
    // Calls queued for the host after the loop ended never run.
    QCoreApplication::removePostedEvents(nullptr);
    host.reset();
    return code;
}
