// Whole messages and runtime-control values handed to the running worker: checked here first, then one host
// call through the session's gate, waited for on the caller's thread.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_ui_messages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;

constexpr qsizetype message_hard_limit = 255 * 1024;
constexpr qsizetype correlation_limit = 128;
constexpr std::uint32_t runtime_control_value_size = 40;
constexpr std::uint32_t runtime_control_choice_size = 16;

// The worker's own codes 0 to 12, in order, as the session's codes.
constexpr int session_code_of_worker_code[] = {0, 1, 3, 4, 5, 10, 11, 6, 7, 8, 13, 14, 2};
constexpr int unreadable = 14;

QVX_Hosted_worker_message_result message_result(int code, unsigned long long generation, const QString& correlation,
                                                QString error)
{
    return {code, generation, correlation, std::move(error)};
}

bool valid_correlation(const QString& correlation)
{
    const QByteArray bytes = correlation.toUtf8();
    return !bytes.isEmpty() && bytes.size() <= correlation_limit && !bytes.contains('\0') && strict_utf8(bytes);
}

// The session's code and text for what the host answered.
std::pair<int, QString> read_worker_answer(const std::string& reply)
{
    QJsonParseError parse_error;
    const QJsonDocument answer = QJsonDocument::fromJson(QByteArray::fromStdString(reply), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !answer.isObject())
        return {unreadable, QStringLiteral("Hosted worker returned an invalid message result.")};
    const QJsonValue code = answer.object().value(QStringLiteral("code"));
    if (!code.isDouble())
        return {unreadable, QStringLiteral("Hosted worker omitted the message result code.")};
    const int worker_code = code.toInt(-1);
    const int session_code = worker_code >= 0 && worker_code <= 12 ? session_code_of_worker_code[worker_code]
                                                                    : unreadable;
    return {session_code, answer.object().value(QStringLiteral("error")).toString()};
}

}

bool strict_utf8(const QByteArray& bytes)
{
    // Qt 6.4's decoder takes a sequence cut off at the end as valid; the host's checker does not.
    return is_valid_utf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QVX_Hosted_worker_message_result QVX_Hosted_worker_session::submit_message(unsigned long long expected_generation,
                                                                          QByteArray message, QString correlation,
                                                                          std::chrono::nanoseconds deadline)
{
    if (expected_generation == 0)
        return message_result(8, 0, correlation, QStringLiteral("Expected Hosted worker generation is required."));
    const auto refuse = [&](int code, const char* text) {
        return message_result(code, expected_generation, correlation, QString::fromLatin1(text));
    };
    if (message.isEmpty())
        return refuse(3, "Message is empty.");
    if (message.size() > message_hard_limit)
        return refuse(4, "Message exceeds the whole-message input hard limit.");
    if (!strict_utf8(message))
        return refuse(1, "Message is not valid UTF-8.");
    if (!valid_correlation(correlation))
        return refuse(2, "Message correlation identity is invalid.");
    if (deadline.count() <= 0)
        return refuse(13, "Message deadline must be positive.");
    if (phase() != Phase::running)
        return refuse(5, "Hosted worker session is not running.");
    if (expected_generation != start_generation())
        return refuse(8, "Hosted worker generation does not match.");
    const unsigned long long id = session_id();
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate = rpc_gate_snapshot();
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    if (target == 0 || !gate)
        return refuse(5, "Hosted worker host instance is not resolved.");

    const QVX_hosted_worker_rpc_result call = hosted_worker_host_calls::request_hosted_worker_message_submission(
        gate, target, id, expected_generation, message.toStdString(), correlation.toStdString(), deadline);
    if (call.status == QVX_hosted_worker_rpc_status::backpressured)
        return message_result(9, expected_generation, correlation, QString::fromStdString(call.error));
    if (call.status != QVX_hosted_worker_rpc_status::ok)
        return message_result(14, expected_generation, correlation, QString::fromStdString(call.error));
    auto [code, error] = read_worker_answer(call.payload);
    return message_result(code, expected_generation, correlation, std::move(error));
}

bool QVX_Hosted_worker_session::set_runtime_control_value(const qvx_runtime_control_value_t& value, QString* error)
{
    const auto fail = [error](QString text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (phase() != Phase::running)
        return fail(QStringLiteral("Hosted worker session is not running"));
    if (value.struct_size < runtime_control_value_size || value.name == nullptr)
        return fail(QStringLiteral("Invalid runtime-control value"));
    Runtime_control_rpc_request request;
    request.name = value.name;
    request.type = value.type;
    request.reserved = value.reserved;
    switch (value.type) {
    case 1:
        request.boolean = value.value.boolean;
        break;
    case 2:
        request.integer = value.value.integer;
        break;
    case 3:
        request.real = value.value.floating;
        break;
    case 4:
        request.text = value.value.text ? value.value.text : "";
        break;
    case 5:
        if (value.value.choice.struct_size < runtime_control_choice_size)
            return fail(QStringLiteral("Invalid runtime-control enum value"));
        request.enum_index = value.value.choice.index;
        request.enum_value = value.value.choice.text ? value.value.choice.text : "";
        break;
    default:
        return fail(QStringLiteral("Unknown runtime-control value type %1").arg(value.type));
    }
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate = rpc_gate_snapshot();
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    if (target == 0 || !gate)
        return fail(QStringLiteral("Hosted worker host instance is not resolved"));
    const std::string text = hosted_worker_host_calls::runtime_control_error_text(
        hosted_worker_host_calls::request_hosted_worker_runtime_control_set(gate, target, request));
    if (!text.empty())
        return fail(QString::fromStdString(text));
    if (error)
        *error = QString();
    return true;
}

}
