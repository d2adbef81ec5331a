// scripted-host FILE: a stand-in for the worker host, spawned by a test's interprocess runtime as if it were
// the host program. It takes a session's load, start and unload as a real host does, without a worker, and
// answers every whole message and provider request with the current content of FILE, so a test sees how the
// session reads answers a real host never sends.

#include "hosted_worker/hosted_worker_host_rpc.h"
#include "probe_commands.h"
#include "probe_output.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/transceiver.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <functional>
#include <string>

namespace qvx::hosted_worker_probe {

namespace {

class Scripted_host : public corvix::Derived_transceiver<Scripted_host> {
public:
    explicit Scripted_host(QString answer_file) : answer_file(std::move(answer_file))
    {
        construct("", 0);
        withdraw_load = export_rpc_impl<load_worker_call>();
        withdraw_start = export_rpc_impl<start_call>();
        withdraw_unload = export_rpc_impl<unload_call>();
        withdraw_finish_unload = export_rpc_impl<finish_unload_call>();
        withdraw_message = export_rpc_impl<submit_message_call>();
        withdraw_provider_request = export_rpc_impl<deliver_provider_request_call>();
    }
    ~Scripted_host() override
    {
        withdraw_provider_request();
        withdraw_message();
        withdraw_finish_unload();
        withdraw_unload();
        withdraw_start();
        withdraw_load();
        destroy();
    }

    std::string load_worker(const std::string&, std::uint64_t, std::uint64_t, bool)
    {
        return "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";
    }
    std::string start(const std::string&, std::uint32_t, std::int32_t, std::int32_t, float) { return {}; }
    std::string unload() { return {}; }
    // The host goes once its unload is finished, as a real one does.
    void finish_unload() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }

    std::string submit_message(std::uint64_t, std::uint64_t, const std::string&, const std::string&, std::uint64_t)
    {
        return answer();
    }
    std::string deliver_provider_request(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, std::uint32_t, std::uint32_t,
                                         const std::string&, const std::string&)
    {
        return answer();
    }

    // clang-format off
    using load_worker_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::load_worker), &Scripted_host::load_worker, hosted_worker_host_rpc::load_worker_id, true, false>;
    using start_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::start), &Scripted_host::start, hosted_worker_host_rpc::start_id, true, false>;
    using unload_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::unload), &Scripted_host::unload, hosted_worker_host_rpc::unload_id, false, false>;
    using finish_unload_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::finish_unload), &Scripted_host::finish_unload, hosted_worker_host_rpc::finish_unload_id, false, true>;
    using submit_message_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::submit_message), &Scripted_host::submit_message, hosted_worker_host_rpc::submit_message_id, true, false>;
    using deliver_provider_request_call = corvix::Transceiver::RPCTC_d<decltype(&Scripted_host::deliver_provider_request), &Scripted_host::deliver_provider_request, hosted_worker_host_rpc::deliver_provider_request_id, true, false>;
    // clang-format on

private:
    std::string answer() const
    {
        const std::optional<QByteArray> bytes = read_regular_file(answer_file);
        return bytes ? bytes->toStdString() : std::string();
    }

    QString answer_file;
    std::function<void()> withdraw_load;
    std::function<void()> withdraw_start;
    std::function<void()> withdraw_unload;
    std::function<void()> withdraw_finish_unload;
    std::function<void()> withdraw_message;
    std::function<void()> withdraw_provider_request;
};

}

int run_scripted_host_command(int argc, char** argv)
{
    if (argc < 1)
        return fail(QStringLiteral("scripted-host needs FILE"));
    const QString answer_file = QString::fromLocal8Bit(argv[0]);
    try {
        corvix::init(argc, argv);
    } catch (const std::exception& failure) {
        return fail(QString::fromUtf8(failure.what()));
    }
    Scripted_host host(answer_file);
    const auto index = static_cast<unsigned int>(corvix::s_mproc_id >> 56);
    if (!host.assign_name(qvx_hosted_worker_host_name_for_process_index(index)))
        return fail(QStringLiteral("the host's name was refused"));
    return QCoreApplication::exec();
}

}
