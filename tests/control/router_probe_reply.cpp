/*
 * Exercises deferred replies directly, without a router, and reports what their callbacks received
 * or how often they ran. One command applies a scripted list of operations in order on the calling
 * thread; the other lets several threads act on the same replies at once and counts callbacks per
 * reply. Neither decides whether the outcome is right: it is printed for the caller to judge.
 */
#include "tests/control/router_probe.h"

#include "control/control_deferred_reply.h"
#include "control/control_json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace qvx;
using namespace qvx::remote_control_internal;

int probe_reply(const QStringList& arguments)
{
    bool deadline_ok = false;
    const long long deadline_ms = arguments[0].toLongLong(&deadline_ok);
    if (!deadline_ok)
        return 2;
    QJsonArray delivered;
    QJsonArray started;
    // The callback refers to delivered, which is declared earlier and so outlives this pointer.
    auto reply = std::make_shared<QVX_control_deferred_reply>(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms),
        [&delivered](QVX_control_result result) {
            delivered.append(envelope_json(result_envelope_string(result)));
        });
    for (int index = 1; index < arguments.size(); ++index) {
        // A complete carries its own index as payload: in "100 complete cancel complete" the first
        // would deliver 1 and the last 3, which shows which one got through. sleep:50 waits 50 ms.
        // An unknown operation returns 2 with nothing printed, though earlier ones have already
        // run.
        const QString& op = arguments[index];
        if (op == u"try_start")
            started.append(reply->try_start());
        else if (op == u"complete")
            reply->complete(QVX_control_result::success(index));
        else if (op == u"cancel")
            reply->cancel();
        else if (op == u"abandon")
            reply->abandon();
        else if (op == u"expire")
            reply->expire();
        else if (op.startsWith(u"sleep:"))
            std::this_thread::sleep_for(std::chrono::milliseconds(op.mid(6).toLongLong()));
        else
            return 2;
    }
    QJsonObject out;
    out.insert(QStringLiteral("try_start"), started);
    out.insert(QStringLiteral("delivered"), delivered);
    print_json_line(out);
    return 0;
}

int probe_reply_race(int threads, int rounds)
{
    if (threads < 1 || rounds < 0)
        return 2;
    std::vector<std::atomic<int>> deliveries(static_cast<size_t>(rounds));
    std::vector<std::shared_ptr<QVX_control_deferred_reply>> replies;
    replies.reserve(static_cast<size_t>(rounds));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    for (int round = 0; round < rounds; ++round) {
        // The vector is sized once and never grows, so this pointer stays valid for the callback.
        std::atomic<int>* counter = &deliveries[static_cast<size_t>(round)];
        replies.push_back(std::make_shared<QVX_control_deferred_reply>(
            deadline, [counter](QVX_control_result) { counter->fetch_add(1); }));
    }
    // Every thread walks all replies with its own operation, so each reply is raced by all of them.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const auto& reply : replies) {
                // With 4 threads, numbers 0 and 3 complete, 1 cancels and 2 expires; fewer than 3
                // threads leave some operations out.
                switch (t % 3) {
                case 0:
                    reply->complete(QVX_control_result::success(t));
                    break;
                case 1:
                    reply->cancel();
                    break;
                default:
                    reply->expire();
                    break;
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    long long total = 0;
    int most = 0;
    for (const std::atomic<int>& count : deliveries) {
        total += count.load();
        // The total alone is not enough: one reply delivered twice and another not at all still
        // add up. The maximum exposes the double delivery.
        most = std::max(most, count.load());
    }
    QJsonObject out;
    out.insert(QStringLiteral("replies"), rounds);
    out.insert(QStringLiteral("deliveries"), total);
    out.insert(QStringLiteral("max_per_reply"), most);
    print_json_line(out);
    return 0;
}
