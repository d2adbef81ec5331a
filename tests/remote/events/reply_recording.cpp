/*
 * Records the replies that reply sets write, supplies a clock moved by hand and reads diagnostics
 * rows back. A sender carries the reply number it was made for, so one recording can serve many
 * replies, even from several threads, and keeps their overall order under a mutex. Filtering by
 * reply or by event works on copies and keeps that order.
 */
#include "reply_recording.h"

#include <QJsonDocument>

#include <fstream>
#include <stdexcept>

namespace qvx::test {

QVX_Deferred_rpc_reply::State::Sender Reply_recording::sender(int reply, bool throws)
{
    // The sender captures this, so the recording must outlive each reply that holds one.
    return [this, reply, throws](const std::string& text) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.emplace_back(reply, text);
        }
        // The text is recorded before the throw, so a test can still see that a failing send was
        // attempted.
        if (throws)
            throw std::runtime_error("reply ring full");
    };
}

std::vector<std::pair<int, std::string>> Reply_recording::sent() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<std::string> Reply_recording::texts_of(int reply) const
{
    std::vector<std::string> texts;
    for (const auto& [which, text] : sent())
        if (which == reply)
            texts.push_back(text);
    return texts;
}

Deferred_reply_clock Manual_clock::clock()
{
    return {[] { return wall_ms.load(); }, [] { return steady_ns.load(); }};
}

void Manual_clock::advance_ms(std::uint64_t milliseconds)
{
    // Both clocks move by the same span: 5 ms adds 5 to the wall clock and 5,000,000 to the steady
    // one.
    wall_ms += milliseconds;
    steady_ns += milliseconds * 1'000'000;
}

std::vector<QJsonObject> read_json_lines(const std::string& path)
{
    std::vector<QJsonObject> rows;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            rows.push_back(document.object());
        else
            rows.push_back(QJsonObject{{"unparsed", QString::fromStdString(line)}});
    }
    return rows;
}

std::vector<QJsonObject> rows_with_event(const std::vector<QJsonObject>& rows, const char* event)
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& row : rows)
        if (row.value("event").toString() == QLatin1String(event))
            found.push_back(row);
    return found;
}

} // namespace qvx::test
