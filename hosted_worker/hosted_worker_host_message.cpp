// Whole messages: one UTF-8 text with a correlation identity and a deadline, checked and handed to the
// running plug-in, answered as a JSON object with a result code.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "remote/qvx_remote_ui_messages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace qvx {

namespace {

enum Message_submission_result : int {
    accepted = 0,
    invalid_utf8 = 1,
    empty = 2,
    too_large = 3,
    not_running = 4,
    unsupported = 8,
    generation_mismatch = 9,
    deadline_expired = 10,
    worker_exception = 11,
    invalid_correlation = 12
};

constexpr std::size_t message_size_limit = 261120;
constexpr std::size_t correlation_size_limit = 128;

// Qt 6.4's decoder accepts a cut sequence at the end, so whole messages are checked by the strict checker.
bool strict_utf8(const std::string& bytes)
{
    return is_valid_utf8(bytes);
}

std::string message_submission_result_string(int code, const QString& error)
{
    QJsonObject answer{{QStringLiteral("code"), code}};
    if (!error.isEmpty())
        answer.insert(QStringLiteral("error"), error);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

std::string refusal(Message_submission_result code, const char* error)
{
    return message_submission_result_string(code, QString::fromLatin1(error));
}

std::uint64_t now_unix_ms()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count()) /
           1000;
}

bool usable_correlation(const std::string& correlation_id)
{
    return !correlation_id.empty() && correlation_id.size() <= correlation_size_limit &&
           correlation_id.find('\0') == std::string::npos && strict_utf8(correlation_id);
}

}

std::string QVX_Hosted_worker_host::submit_message_in_process(std::uint64_t session_id,
                                                              std::uint64_t generation,
                                                              const std::string& message,
                                                              const std::string& correlation_id,
                                                              std::uint64_t deadline_unix_ms)
{
    const auto is_current_run = [&] {
        const std::shared_ptr<const Host_worker_identity> current = identity();
        return session_id != 0 && generation != 0 && current->session_id == session_id &&
               current->generation == generation;
    };
    if (m_worker_state.load() != Hosted_worker_state::running || m_plugin_instance == nullptr ||
        !m_host_services)
        return refusal(not_running, "Hosted worker is not running.");
    if (!is_current_run())
        return refusal(generation_mismatch, "Hosted worker generation does not match.");
    if (!m_whole_message_input_capable || m_plugin_exports.submit_message == nullptr)
        return refusal(unsupported, "Hosted worker does not advertise whole_message_input.");
    if (message.empty())
        return refusal(empty, "Message is empty.");
    if (message.size() > message_size_limit)
        return refusal(too_large, "Message exceeds the whole-message input hard limit.");
    if (!strict_utf8(message))
        return refusal(invalid_utf8, "Message is not valid UTF-8.");
    if (!usable_correlation(correlation_id))
        return refusal(invalid_correlation, "Message correlation identity is invalid.");
    if (deadline_unix_ms <= now_unix_ms())
        return refusal(deadline_expired, "Message deadline expired before worker admission.");

    qvx_whole_message_t record{};
    record.struct_size = sizeof record;
    record.generation = generation;
    record.text = message.c_str();
    record.text_size = static_cast<std::uint32_t>(message.size());
    record.correlation_id = correlation_id.c_str();
    record.deadline_unix_ms = deadline_unix_ms;
    char error[QVX_PLUGIN_ERROR_CAPACITY] = {};
    void* const instance = m_plugin_instance;
    const int result = m_host_services->run_entrypoint([&] {
        if (m_worker_state.load() != Hosted_worker_state::running || !is_current_run())
            return int{generation_mismatch};
        try {
            return m_plugin_exports.submit_message(instance, &record, QVX_PLUGIN_ERROR_CAPACITY, error);
        } catch (...) {
            return int{worker_exception};
        }
    });
    error[QVX_PLUGIN_ERROR_CAPACITY - 1] = '\0';
    return message_submission_result_string(result, QString::fromUtf8(error));
}

}
