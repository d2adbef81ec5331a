// decode < hex: {"status":S}, plus "message" in the form that encode reads when the payload is accepted.

#include "message_json.h"
#include "probe_commands.h"
#include "probe_output.h"

namespace qvx::remote_probe {

int run_decode_command(int argc, char**)
{
    if (argc != 0)
        return fail(QStringLiteral("usage: remote_probe decode < payload.hex"));
    const QByteArray hex = read_standard_input().trimmed();
    if (!is_hex(hex))
        return fail(QStringLiteral("the input is not an even number of hex digits"));
    const QByteArray payload = QByteArray::fromHex(hex);
    qvx_ui_input_message_t message;
    const Remote_ui_input_status status =
        decode_remote_ui_input_payload(std::string_view(payload.constData(), payload.size()), message);
    QJsonObject answer{{QStringLiteral("status"), status_name(status)}};
    if (status == Remote_ui_input_status::ok)
        answer.insert(QStringLiteral("message"), message_to_json(message));
    print_json(answer);
    return 0;
}

}
