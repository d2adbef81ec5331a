#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/qvx_framework_capabilities.h"
#include "hosted_worker/qvx_package_manifest.h"

#include <QJsonObject>

namespace qvx::hosted_worker_probe {

int run_package_command(int argc, char** argv)
{
    if (argc != 1)
        return fail(QStringLiteral("package takes one package directory"));
    const Qvx_package_result result = read_qvx_package(QString::fromLocal8Bit(argv[0]));
    print_json({
        {QStringLiteral("ok"), result.ok},
        {QStringLiteral("error"), result.error},
        {QStringLiteral("mask"),
         static_cast<qint64>(qvx_framework_capability_mask(result.metadata.capabilities))},
        {QStringLiteral("has_runtime_controls"), result.metadata.has_runtime_controls},
    });
    return 0;
}

}
