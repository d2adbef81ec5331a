// Provider requests and the close of their worker: a request that misses its deadline retires its generation
// through a close of the session's own, a user's close, a stop and an adverse cleanup end the requests in
// flight before they report, and each request's thread is one the runtime's shutdown waits for.
#include "channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_detached_threads.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/lifecycle_trace.h"
#include "tests/support/event_wait.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Code = qvx::QVX_Hosted_worker_provider_admission_code;
using Status = qvx::QVX_Hosted_worker_provider_request_status;
using Phase = qvx::QVX_Hosted_worker_session_phase;

// Runs a real worker whose provider handler sleeps 300 ms, which leaves time to act while requests
// are in flight. Request results and lifecycle events go into one list, so a test can compare
// their order across both kinds.
class hosted_worker_channels_request_close : public Channels_fixture {
protected:
    void SetUp() override
    {
        Channels_fixture::SetUp();
        qvx::QVX_control_forwarded_provider_export provider_export;
        // The class and action named here are the ones tick() asks for; change them together.
        provider_export.append(
            qvx::QVX_control_provider_class_export().id("worker.clock").class_action("tick", "", {}, ""));
        group = session->mount_forwarded_provider("worker", provider_export);
        ASSERT_TRUE(group.registration_result().ok());
        auto* s = session.get();
        // The session is also the context object, so a result emitted on another thread is queued
        // to the session's thread and reaches the trace only when events are pumped there.
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::provider_request_finished, s,
                         [this](const qvx::QVX_Hosted_worker_provider_request_result& r) {
                             trace << QStringLiteral("request %1 %2").arg(r.correlation_id).arg(int(r.status));
                         });
        trace_lifecycle(*s, trace);
        // The session's own start: its close owns the host, and ends it to cancel calls governed from outside.
        const QJsonObject payload{{"journal", tmpdir.filePath(QStringLiteral("journal"))},
                                  {"provider_response", QJsonObject{{"host_code", 0}, {"payload", "{}"}}},
                                  {"sleep_ms", QJsonObject{{"qvx_on_provider_request", 300}}}};
        // The payload and the library path have to be in place before start_async, and a later
        // restart in the same test relies on them again.
        session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        session->set_worker_dll_path(test_library("tp_provider"));
        ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
        // start_async only sets the start going, so its true result does not yet mean a worker
        // that can take requests.
        ASSERT_TRUE(sorvane::test::wait_until([this] { return session->running(); }, 40000))
            << session->last_error().toStdString();
        // Drops the events of the start, so that each test compares only what it caused.
        trace.clear();
    }

    // Builds a request for the generation running at the time of the call, so it must be called
    // again after a restart. Policy 1 is used here with no deadline set; tests that want one
    // switch to policy 0 and fill in a steady_clock time.
    qvx::QVX_Hosted_worker_provider_request tick(const QString& correlation) const
    {
        qvx::QVX_Hosted_worker_provider_request request;
        request.expected_generation = session->start_generation();
        request.kind = 1;
        request.provider_namespace = "worker";
        request.class_id = "worker.clock";
        request.name = "tick";
        request.payload = "{}";
        request.correlation_id = correlation;
        request.deadline_policy = 1;
        return request;
    }

    qvx::QVX_control_provider_group group;
    QStringList trace;
};

TEST_F(hosted_worker_channels_request_close, a_missed_deadline_closes_its_generation_without_a_close_result)
{
    const unsigned long long generation = session->start_generation();
    auto request = tick("late");
    request.deadline_policy = 0;
    // The handler needs 300 ms, so this deadline passes about 200 ms before an answer could come.
    request.deadline = std::chrono::steady_clock::now() + 100ms;
    ASSERT_EQ(session->request_provider_async(request).code, Code::accepted);
    ASSERT_TRUE(sorvane::test::wait_until([this] { return session->phase() == Phase::idle; }, 20000))
        << trace.join(',').toStdString();
    // Goes on pumping after idle, so that a late event, such as a close result, would still land
    // in the trace and break the exact comparison.
    sorvane::test::pump_events(200);
    // The request reports before the phase first changes, and no close_finished entry follows,
    // since nobody asked for this close.
    EXPECT_EQ(trace, QStringList({QStringLiteral("request late %1").arg(int(Status::deadline_exceeded)), "phase 3",
                                  "phase 0", "stopped"}));
    // Without automatic restarts the retired generation stays the last one.
    EXPECT_EQ(session->start_generation(), generation);
    // A missed deadline belongs to the request's result and is not kept as an error of the
    // session.
    EXPECT_EQ(session->last_error(), QString());
}

TEST_F(hosted_worker_channels_request_close, a_close_with_requests_in_flight_reports_after_their_results)
{
    // Bounded by a deadline: the close waits for their calls to drain and then unloads the worker.
    for (const char* correlation : {"a", "b", "c"}) {
        auto request = tick(correlation);
        request.deadline_policy = 0;
        // Far longer than the 300 ms handler, so the close and not the deadline is what ends these
        // requests.
        request.deadline = std::chrono::steady_clock::now() + 10s;
        ASSERT_EQ(session->request_provider_async(request).code, Code::accepted);
    }
    ASSERT_TRUE(session->close_async());
    ASSERT_TRUE(sorvane::test::wait_until([this] { return trace.contains("close_finished 0"); }, 20000))
        << trace.join(',').toStdString();
    const QString closed = QString::number(int(Status::closed));
    QStringList requests = trace.filter(QStringLiteral("request "));
    // The three may finish in any order, so they are sorted before comparing; their place relative
    // to the close is checked separately.
    requests.sort();
    EXPECT_EQ(requests, QStringList({"request a " + closed, "request b " + closed, "request c " + closed}));
    EXPECT_EQ(trace.last(), QStringLiteral("close_finished 0"));
    // Compares the last request entry with the first stop. If there were no stop at all, indexOf
    // would give -1 and the check would fail too.
    EXPECT_LT(trace.lastIndexOf(QRegularExpression("^request ")), trace.indexOf("stopped"));
    // The worker's late answers find nothing to complete.
    sorvane::test::pump_events(1000);
    // Even three calls run one after another would be answered within 900 ms, so the pump above
    // outlasts them. A second result for any request would raise the count.
    EXPECT_EQ(trace.filter(QStringLiteral("request ")).size(), 3);
}

TEST_F(hosted_worker_channels_request_close, a_stop_or_an_adverse_cleanup_ends_the_requests_in_flight_as_closed_first)
{
    // Lambdas without captures convert to plain function pointers, so both ways of ending the
    // session go through the same steps.
    const struct {
        const char* name;
        bool (*end)(qvx::QVX_Hosted_worker_session&);
    } cases[] = {
        {"stop", [](qvx::QVX_Hosted_worker_session& s) { return s.stop(); }},
        {"adverse cleanup",
         [](qvx::QVX_Hosted_worker_session& s) {
             return s.cleanup_existing_host_adversely(QStringLiteral("ctx"), false);
         }},
    };
    const QString closed = QString::number(int(Status::closed));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the worker from SetUp. It leaves the session idle, so the second has
        // to start a new one.
        if (!session->running()) {
            ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
            ASSERT_TRUE(sorvane::test::wait_until([this] { return session->running(); }, 40000))
            << session->last_error().toStdString();
        }
        // Must follow the restart, whose events would otherwise mix with the previous case's and
        // upset the order check.
        trace.clear();
        // Each call could still complete within the gate's drain, after the session has stopped.
        for (const char* correlation : {"a", "b"}) {
            auto request = tick(correlation);
            request.deadline_policy = 0;
            request.deadline = std::chrono::steady_clock::now() + 10s;
            ASSERT_EQ(session->request_provider_async(request).code, Code::accepted);
        }
        ASSERT_TRUE(c.end(*session)) << session->last_error().toStdString();
        // Delivers results still queued when the call returned, and gives a late answer time to
        // show up as an extra entry.
        sorvane::test::pump_events(1000);
        QStringList requests = trace.filter(QStringLiteral("request "));
        requests.sort();
        // Comparing the whole list catches a missing result, a doubled one and one with a status
        // other than closed.
        EXPECT_EQ(requests, QStringList({"request a " + closed, "request b " + closed})) << trace.join(',').toStdString();
        EXPECT_LT(trace.lastIndexOf(QRegularExpression("^request ")), trace.indexOf("stopped"))
            << trace.join(',').toStdString();
        EXPECT_EQ(session->phase(), Phase::idle);
    }
}

TEST_F(hosted_worker_channels_request_close, a_request_thread_counts_for_the_shutdown_until_it_has_ended)
{
    // The start's own detached threads have ended first.
    ASSERT_TRUE(sorvane::test::wait_until([] { return qvx::hosted_worker_threads::detached_thread_count() == 0; },
                                          10000));
    // The count has to be zero before this, or the 1 expected next could belong to some other
    // thread.
    ASSERT_EQ(session->request_provider_async(tick("a")).code, Code::accepted);
    // The worker takes 300 ms to answer: the thread is still at work.
    EXPECT_EQ(qvx::hosted_worker_threads::detached_thread_count(), 1U);
    ASSERT_TRUE(sorvane::test::wait_until([this] { return trace.contains("request a 0"); }, 20000))
        << trace.join(',').toStdString();
    // Waits instead of checking at once, because the result can arrive while its thread is still
    // finishing.
    EXPECT_TRUE(sorvane::test::wait_until([] { return qvx::hosted_worker_threads::detached_thread_count() == 0; },
                                          10000));
}

}
}
