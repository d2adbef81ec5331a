#pragma once

// What the worker-event tests share: a sender that records the replies it is asked to write, a clock the test
// moves by hand, and the rows of a diagnostics file.

#include "remote/qvx_deferred_rpc_reply.h"

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qvx::test {

// The replies written through its senders, in order; a sender can be made to throw.
class Reply_recording {
public:
    QVX_Deferred_rpc_reply::State::Sender sender(int reply, bool throws = false);
    // (reply, text) in the order written.
    std::vector<std::pair<int, std::string>> sent() const;
    std::vector<std::string> texts_of(int reply) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_sent;
};

// A clock for reply sets that moves only when the test says so; one per process.
struct Manual_clock {
    static inline std::atomic<std::uint64_t> wall_ms{1'700'000'000'000};
    static inline std::atomic<std::uint64_t> steady_ns{1'000'000'000};
    static Deferred_reply_clock clock();
    static void advance_ms(std::uint64_t milliseconds);
};

// Every line of a JSON-lines file, parsed; a line that does not parse is an empty object with its text under
// "unparsed".
std::vector<QJsonObject> read_json_lines(const std::string& path);
std::vector<QJsonObject> rows_with_event(const std::vector<QJsonObject>& rows, const char* event);

} // namespace qvx::test
