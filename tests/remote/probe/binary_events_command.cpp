// remote_probe binary-events --count N [--fail-first BYTES] [--hold K] [--payload BYTES] [--expired]
// [--session S]: a peer sends N binary events for (S, 1) to this process's event bridge, the first alone,
// then the others at once. A consumer thread fails the first with BYTES "x", keeps the last K handles and
// releases the others; then the registration is retired and the bridge finalized. Prints
// {"pid":P,"replies":[the peer's reply texts by index]}.

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"
#include "tests/remote/events/event_swarm.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string_view>
#include <thread>

namespace qvx::remote_probe {
namespace {

using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

struct Options {
    std::uint64_t count = 0;
    std::uint64_t fail_first = 0;
    std::uint64_t hold = 0;
    std::uint64_t payload = 16;
    bool expired = false;
    std::uint64_t session = 1;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int at = 0; at < argc; ++at) {
        const auto value = [&]() -> std::optional<std::uint64_t> {
            if (at + 1 >= argc)
                return std::nullopt;
            // Decimal digits only: strtoull would take "-5" as a count near 2^64.
            const std::string_view text = argv[++at];
            std::uint64_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                return std::nullopt;
            return number;
        };
        std::optional<std::uint64_t> given;
        if (std::strcmp(argv[at], "--expired") == 0) {
            options.expired = true;
            continue;
        }
        if (std::strcmp(argv[at], "--count") == 0 && (given = value()))
            options.count = *given;
        else if (std::strcmp(argv[at], "--fail-first") == 0 && (given = value()))
            options.fail_first = *given;
        else if (std::strcmp(argv[at], "--hold") == 0 && (given = value()))
            options.hold = *given;
        else if (std::strcmp(argv[at], "--payload") == 0 && (given = value()))
            options.payload = *given;
        else if (std::strcmp(argv[at], "--session") == 0 && (given = value()))
            options.session = *given;
        else
            return std::nullopt;
    }
    if (options.count == 0 || options.hold > options.count || options.payload < 8 || options.payload > 65536)
        return std::nullopt;
    return options;
}

// The consumer: handles arrive from the bridge's thread and are decided here, as a session's owner would.
class Consumer {
public:
    explicit Consumer(const Options& options) : m_options(options), m_thread([this] { run(); }) {}
    ~Consumer()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }

    void post(const std::string& payload, Handle reply)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(test::series_index_of(payload), std::move(reply));
        }
        m_condition.notify_all();
    }

    bool wait_for_all(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, limit, [this] { return m_decided == m_options.count; });
    }

    void drop_kept()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_kept.clear();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_condition.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto [index, reply] = std::move(m_queue.front());
            m_queue.pop_front();
            if (reply->still_pending()) {
                if (index == 0 && m_options.fail_first > 0)
                    reply->fail(std::string(m_options.fail_first, 'x'));
                else if (index >= m_options.count - m_options.hold)
                    m_kept.push_back(std::move(reply));
            }
            lock.unlock();
            reply.reset();
            lock.lock();
            ++m_decided;
            m_condition.notify_all();
        }
    }

    const Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::pair<std::uint64_t, Handle>> m_queue;
    std::vector<Handle> m_kept;
    std::uint64_t m_decided = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

int run_binary_events_command(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options)
        return fail(
            QStringLiteral("usage: remote_probe binary-events --count N [--fail-first BYTES] [--hold K] "
                           "[--payload BYTES] [--expired] [--session S]"));
    test::Event_swarm events("/proc/self/exe", 1);
    if (!events.ready())
        return fail(QString::fromStdString(events.why()));
    QByteArray replies;
    {
        Consumer consumer(*options);
        auto release = qvx_corvix_register_worker_family_processor_event_handler(
            options->session, 1,
            [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
               const std::string&) {},
            [&consumer](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                        const std::string& payload,
                        Handle reply) { consumer.post(payload, std::move(reply)); });
        using namespace test::worker_event_peer_rpc;
        events.call<start_binary_series>(events.peer(0), events.bridge_name(), options->session,
                                         std::uint64_t{1}, options->count, options->payload,
                                         std::uint64_t{options->expired});
        if (options->expired) {
            // Never handed to the consumer: every reply is already decided.
            replies = QByteArray::fromStdString(events.call<binary_series_replies>(events.peer(0)));
        } else if (!consumer.wait_for_all(std::chrono::seconds(30))) {
            return fail(QStringLiteral("the peer's events did not all arrive"));
        }
        release();
        qvx_corvix_worker_family_event_bridge_finalize();
        if (!options->expired)
            replies = QByteArray::fromStdString(events.call<binary_series_replies>(events.peer(0)));
        consumer.drop_kept();
    }
    print_json(
        {{"pid", static_cast<qint64>(::getpid())}, {"replies", QJsonDocument::fromJson(replies).array()}});
    return 0;
}

} // namespace qvx::remote_probe
