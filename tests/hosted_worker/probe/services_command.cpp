#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <QJsonObject>

#include <functional>

namespace qvx::hosted_worker_probe {

namespace {

// Every call on fresh services brought into a state by end (nothing for the null context).
QJsonObject codes(const std::function<void(Qvx_neutral_worker_host_services&)>& end, bool null_context)
{
    QJsonObject object;
    for (const hosted_worker_test::Service_call& call : hosted_worker_test::service_calls()) {
        Qvx_neutral_worker_host_services services(hosted_worker_test::full_services_config());
        end(services);
        const qvx_host_services_t& table = *services.host_services();
        object.insert(QString::fromUtf8(call.name), call.call(table, null_context ? nullptr : table.context));
    }
    return object;
}

}

int run_services_command(int argc, char**)
{
    if (argc != 0)
        return fail(QStringLiteral("services takes no options"));
    print_json({
        {QStringLiteral("null_context"), codes([](Qvx_neutral_worker_host_services&) {}, true)},
        {QStringLiteral("invalidated"),
         codes([](Qvx_neutral_worker_host_services& services) { services.invalidate_generation(); }, false)},
        {QStringLiteral("torn_down"),
         codes([](Qvx_neutral_worker_host_services& services) { services.begin_teardown(); }, false)},
    });
    return 0;
}

}
