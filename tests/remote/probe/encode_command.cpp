// encode < message JSON: {"ok":true,"bytes":N,"hex":H}, or {"ok":false,"status":S,"error":TEXT} when the
// message is refused. The encoder is chosen as the sender chooses it: file drop, else touch, else plain.

#include "message_json.h"
#include "payload_encoding.h"
#include "probe_commands.h"
#include "probe_output.h"

#include <QJsonDocument>

#include <stdexcept>

namespace qvx::remote_probe {

namespace {

QJsonObject refusal(Remote_ui_input_status status, const QString& error)
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("status"), status_name(status)},
            {QStringLiteral("error"), error}};
}

}

int run_encode_command(int argc, char**)
{
    if (argc != 0)
        return fail(QStringLiteral("usage: remote_probe encode < message.json"));
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(read_standard_input(), &parse_error);
    if (!document.isObject())
        return fail(QStringLiteral("the input is not a JSON object: ") + parse_error.errorString());
    const Message_from_json read = message_from_json(document.object());
    if (!read.message)
        return fail(read.error);
    const Remote_ui_input_status status = validate_remote_ui_input_payload(*read.message);
    std::string payload;
    try {
        payload = encode_payload(*read.message);
    } catch (const std::exception& error) {
        print_json(refusal(status, QString::fromUtf8(error.what())));
        return 0;
    }
    // A touch or drop encoder looks at its event only; the message around it must still be neutral.
    if (status != Remote_ui_input_status::ok) {
        print_json(refusal(status, QStringLiteral("Invalid remote UI input payload")));
        return 0;
    }
    const QByteArray bytes(payload.data(), static_cast<qsizetype>(payload.size()));
    print_json({{QStringLiteral("ok"), true},
                {QStringLiteral("bytes"), bytes.size()},
                {QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}});
    return 0;
}

}
