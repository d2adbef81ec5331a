#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/qvx_headless_worker.h"
#include "tests/hosted_worker/support/mapped_libraries.h"

#include <QDir>
#include <QJsonObject>

#include <cstring>

namespace qvx::hosted_worker_probe {

namespace {

const QByteArray default_envelope = R"({"framework":{"session_id":"1"},"product":{"payload":{}}})";

}

// The package's one lib*.so runs through the headless start; still_mapped tells whether it stayed in the
// process afterwards.
int run_headless_command(int argc, char** argv)
{
    const bool with_envelope = argc == 3 && std::strcmp(argv[1], "--envelope") == 0;
    if (argc != 1 && !with_envelope)
        return fail(QStringLiteral("headless takes a package directory and optionally --envelope TEXT"));
    const QDir package(QDir(QString::fromLocal8Bit(argv[0])).absolutePath());
    const QStringList libraries = package.entryList({QStringLiteral("lib*.so")}, QDir::Files);
    if (libraries.size() != 1)
        return fail(QStringLiteral("the package directory must hold one lib*.so"));

    Qvx_neutral_worker_start_request request;
    request.package_dir = package.path();
    request.assets_dir = package.filePath(QStringLiteral("assets"));
    request.library_path = package.filePath(libraries.front());
    request.start_envelope = with_envelope ? QByteArray(argv[2]) : default_envelope;
    request.worker_generation = 1;
    const Qvx_neutral_worker_start_result result = start_qvx_neutral_headless_worker(request);
    print_json({
        {QStringLiteral("ok"), result.ok},
        {QStringLiteral("code"), result.code},
        {QStringLiteral("error"), result.error},
        {QStringLiteral("still_mapped"), hosted_worker_test::library_is_mapped(request.library_path)},
    });
    return 0;
}

}
