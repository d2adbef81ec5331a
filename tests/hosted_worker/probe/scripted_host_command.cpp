// scripted-host FILE: a stand-in for the worker host, spawned by a test's interprocess runtime as if it were
// the host program. It answers every whole message and provider request with the current content of FILE, so
// a test sees how the session reads answers a real host never sends.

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
        withdraw_message = export_rpc_impl<submit_message_call>();
        withdraw_provider_request = export_rpc_impl<deliver_provider_request_call>();
    }
    ~Scripted_host() override
    {
        withdraw_provider_request();
        withdraw_message();
        destroy();
    }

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
