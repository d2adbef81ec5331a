#include "roundtrip_lines.h"

#include "message_json.h"

#include <QJsonDocument>

namespace qvx::remote_probe {
namespace {

QJsonObject line(std::uint64_t session_id, std::uint64_t start_generation, const char* key,
                 QJsonObject message)
{
    return {{QStringLiteral("session"), unsigned_value(session_id)},
            {QStringLiteral("start_generation"), unsigned_value(start_generation)},
            {QLatin1StringView(key), message}};
}

}

QJsonObject input_line(std::uint64_t session_id, std::uint64_t start_generation,
                       const qvx_ui_input_message_t& message)
{
    return line(session_id, start_generation, "input", message_to_json(message));
}

QJsonObject state_line(std::uint64_t session_id, std::uint64_t start_generation,
                       const qvx_ui_state_message_t& state)
{
    return line(session_id, start_generation, "state",
                {{QStringLiteral("kind"), static_cast<qint64>(state.kind)},
                 {QStringLiteral("width"), state.width},
                 {QStringLiteral("height"), state.height},
                 {QStringLiteral("value"), real_value(state.value)},
                 {QStringLiteral("flag"), state.flag}});
}

QByteArray json_line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}
