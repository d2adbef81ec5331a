#include "control/control_deferred_reply.h"
#include "control/control_json.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace qvx;
using namespace qvx::remote_control_internal;

namespace {

using Clock = std::chrono::steady_clock;

// Records every delivery a reply makes.
struct Deliveries {
    QList<QVX_control_result> results;

    QVX_control_completion sink()
    {
        return [this](QVX_control_result result) { results.append(std::move(result)); };
    }
};

std::shared_ptr<QVX_control_deferred_reply> reply_until(Clock::time_point deadline, Deliveries& deliveries)
{
    return std::make_shared<QVX_control_deferred_reply>(deadline, deliveries.sink());
}

const Clock::time_point far_future = Clock::time_point::max();

Clock::time_point past()
{
    return Clock::now() - std::chrono::seconds(1);
}

void expect_single(const Deliveries& deliveries, const char* code, const char* message)
{
    ASSERT_EQ(deliveries.results.size(), 1);
    EXPECT_FALSE(deliveries.results[0].ok);
    EXPECT_EQ(deliveries.results[0].error_code, code);
    EXPECT_EQ(deliveries.results[0].message, message);
}

QJsonObject run_probe(const QStringList& arguments)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + "/router_probe", arguments);
    EXPECT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0);
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

}

TEST(control_replies, try_start_starts_once_before_the_deadline)
{
    Deliveries deliveries;
    auto reply = reply_until(far_future, deliveries);
    EXPECT_TRUE(reply->try_start());
    EXPECT_FALSE(reply->try_start());
    EXPECT_FALSE(reply->finished());
    EXPECT_GT(reply->remaining_ns(), 0);
    EXPECT_TRUE(deliveries.results.isEmpty());
}

TEST(control_replies, try_start_after_the_deadline_delivers_the_expiry_before_returning)
{
    Deliveries deliveries;
    auto reply = reply_until(past(), deliveries);
    EXPECT_FALSE(reply->try_start());
    ASSERT_NO_FATAL_FAILURE(expect_single(deliveries, "deadline_expired", "Request deadline expired."));
    EXPECT_TRUE(reply->finished());
    EXPECT_EQ(reply->remaining_ns(), 0);
}

TEST(control_replies, complete_after_the_deadline_replaces_the_result)
{
    Deliveries deliveries;
    auto reply = reply_until(past(), deliveries);
    reply->complete(QVX_control_result::success(QVariant(1)));
    ASSERT_NO_FATAL_FAILURE(expect_single(deliveries, "deadline_expired", "Request deadline expired."));
    EXPECT_FALSE(deliveries.results[0].payload.isValid());
}

TEST(control_replies, first_finisher_wins)
{
    const struct {
        const char* what;
        std::function<void(QVX_control_deferred_reply&)> first;
        int deliveries;
        const char* code;
    } cases[] = {
        {"complete without start", [](auto& r) { r.complete(QVX_control_result::success(7)); }, 1, ""},
        {"cancel", [](auto& r) { r.cancel(); }, 1, "provider_unavailable"},
        {"abandon", [](auto& r) { r.abandon(); }, 0, ""},
        {"expire before the deadline changes nothing", [](auto& r) { r.expire(); }, 1, ""},
    };
    for (const auto& c : cases) {
        Deliveries deliveries;
        auto reply = reply_until(far_future, deliveries);
        c.first(*reply);
        reply->complete(QVX_control_result::success(8));
        reply->cancel();
        ASSERT_EQ(deliveries.results.size(), c.deliveries) << c.what;
        if (c.deliveries == 1) {
            EXPECT_EQ(deliveries.results[0].error_code, c.code) << c.what;
        }
    }
    Deliveries cancelled;
    auto reply = reply_until(far_future, cancelled);
    reply->cancel();
    reply->complete(QVX_control_result::success(1));
    ASSERT_NO_FATAL_FAILURE(
        expect_single(cancelled, "provider_unavailable", "Provider is no longer available."));
}

TEST(control_replies, expire_after_the_deadline_delivers_once)
{
    Deliveries deliveries;
    auto reply = reply_until(past(), deliveries);
    reply->expire();
    reply->expire();
    reply->cancel();
    ASSERT_NO_FATAL_FAILURE(expect_single(deliveries, "deadline_expired", "Request deadline expired."));
}

TEST(control_replies, dropping_the_last_pointer_delivers_nothing)
{
    Deliveries deliveries;
    auto reply = reply_until(far_future, deliveries);
    ASSERT_TRUE(reply->try_start());
    reply.reset();
    EXPECT_TRUE(deliveries.results.isEmpty());
}

TEST(control_replies, a_completion_that_completes_again_delivers_nothing_more)
{
    int calls = 0;
    std::shared_ptr<QVX_control_deferred_reply> reply;
    reply = std::make_shared<QVX_control_deferred_reply>(far_future, [&](QVX_control_result) {
        ++calls;
        reply->complete(QVX_control_result::success(2));
    });
    reply->complete(QVX_control_result::success(1));
    EXPECT_EQ(calls, 1);
}

TEST(control_replies, probe_reports_each_operation_sequence)
{
    const QJsonObject late = run_probe({"reply", "0", "try_start", "complete"});
    EXPECT_EQ(
        QJsonDocument(late).toJson(QJsonDocument::Compact),
        R"({"delivered":[{"error":"Request deadline expired.","error_code":"deadline_expired","ok":false}],)"
        R"("try_start":[false]})");
    const QJsonObject started = run_probe({"reply", "60000", "try_start", "try_start", "complete", "cancel"});
    EXPECT_EQ(QJsonDocument(started).toJson(QJsonDocument::Compact),
              R"({"delivered":[{"ok":true,"payload":3}],"try_start":[true,false]})");
}

// Complete, cancel and expire race on every reply; each reply still delivers exactly once.
TEST(control_replies, racing_finishers_deliver_once_per_reply)
{
    const QJsonObject race = run_probe({"reply-race", "8", "10000"});
    EXPECT_EQ(race.value("replies").toInt(), 10000);
    EXPECT_EQ(race.value("deliveries").toInt(), 10000);
    EXPECT_EQ(race.value("max_per_reply").toInt(), 1);
}
