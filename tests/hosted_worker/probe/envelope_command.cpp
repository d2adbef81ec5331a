#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/qvx_start_envelope.h"

#include <QFile>
#include <QJsonObject>

#include <cstdio>

namespace qvx::hosted_worker_probe {

int run_envelope_command(int argc, char**)
{
    if (argc != 0)
        return fail(QStringLiteral("envelope reads the envelope from standard input and takes no options"));
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail(QStringLiteral("standard input cannot be read"));
    const Qvx_start_envelope_result result = parse_qvx_start_envelope(input.readAll());
    print_json({
        {QStringLiteral("ok"), result.ok},
        {QStringLiteral("error"), result.error},
        {QStringLiteral("session_id"), result.envelope.session_id},
        {QStringLiteral("payload_json"), QString::fromUtf8(result.envelope.payload_json)},
    });
    return 0;
}

}
