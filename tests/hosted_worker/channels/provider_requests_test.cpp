// Provider requests to a worker in a real worker host: the admission checks in their order, the backlog of
// live requests apart from the gate's slots, one published result per admission, a missed deadline that
// retires its generation, and a close that ends the requests in flight first.
#include "channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "tests/support/event_wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Access = qvx::Hosted_worker_session_test_access;
using Code = qvx::QVX_Hosted_worker_provider_admission_code;
using Status = qvx::QVX_Hosted_worker_provider_request_status;
using Request = qvx::QVX_Hosted_worker_provider_request;
using Result = qvx::QVX_Hosted_worker_provider_request_result;
using Clock = std::chrono::steady_clock;

// Sends provider requests through request_provider_async and checks two things: the admission that
// comes back at once and the result published later. SetUp mounts one forwarded class and collects
// the published results in a list. start_worker starts a plug-in with a canned answer and a chosen
// delay, and tick builds a request that passes as it stands, so a test changes just the fields it
// is about. Results arrive through the event loop of the test's thread. calls_done therefore waits
// for host calls without publishing anything, while wait_until and pump_events let the results in.
class hosted_worker_channels_provider_requests : public Channels_fixture {
protected:
    void SetUp() override
    {
        Channels_fixture::SetUp();
        qvx::QVX_control_forwarded_provider_export provider_export;
        // The worker.clock class with its one action tick is the whole export, which is why
        // worker.calendar in the admission cases is refused as not available.
        provider_export.append(qvx::QVX_control_provider_class_export().id("worker.clock").class_action("tick", "", {}, ""));
        // Stored in the fixture, so the group object lasts for the whole test instead of ending
        // with SetUp.
        group = session->mount_forwarded_provider("worker", provider_export);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without its mounted class.
        ASSERT_TRUE(group.registration_result().ok());
        QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::provider_request_finished,
                         [this](const Result& result) { results.append(result); });
    }

    // The plug-in answers with host code 0 and the payload {"t":5}, which the backlog test
    // compares with what it gets. sleep_ms holds up the worker's request callback: 1500 against a
    // deadline of 300 ms makes the deadline pass first.
    void start_worker(int sleep_ms = 0)
    {
        start("tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}, {"payload", R"({"t":5})"}}},
                              {"sleep_ms", QJsonObject{{"qvx_on_provider_request", sleep_ms}}}});
    }

    Request tick(const QString& correlation) const
    {
        Request request;
        // Read at the moment of the call, so a request has to be built after the start it is meant
        // for. One built before the first start is refused because it carries no usable
        // generation.
        request.expected_generation = session->start_generation();
        request.kind = 1;
        request.provider_namespace = "worker";
        request.class_id = "worker.clock";
        request.name = "tick";
        request.payload = R"({"n":1})";
        request.correlation_id = correlation;
        // Policy 1 leaves the end of the request to an outside cancellation and is refused
        // together with a deadline. A test that wants a deadline has to set policy 0 as well as
        // the time.
        request.deadline_policy = 1;
        return request;
    }

    // Waits for the host calls without running this thread's event loop, so no result is published meanwhile.
    bool calls_done() const
    {
        // The steady clock bounds the wait at 10 s, so a host call that hangs gives false instead
        // of blocking the test run. True means that the gate holds no call any more; the results
        // of those calls may still be unpublished.
        const auto began = Clock::now();
        while (session->rpc_gate_snapshot()->in_flight() != 0) {
            if (Clock::now() - began > 10s)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    qvx::QVX_control_provider_group group;
    QList<Result> results;
};

// Goes from a session that was never started, through malformed requests to a running worker, to
// phases written into the state by hand. The error texts are compared as well as the codes, since
// many different refusals share invalid_request and the code alone would not show which check
// spoke.
TEST_F(hosted_worker_channels_provider_requests, admission_checks_come_in_their_order)
{
    EXPECT_EQ(session->request_provider_async(tick("c")).error, "Expected Hosted worker generation is required.");
    Request idle = tick("c");
    idle.expected_generation = 0;
    EXPECT_EQ(session->request_provider_async(idle).error, "Expected Hosted worker generation is required.");
    start_worker(1000);
    const unsigned long long generation = session->start_generation();

    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        Code code;
        QString error;
    };
    const QString identity = "Hosted provider request identity is invalid.";
    const QString correlation = "Hosted provider correlation identity is invalid.";
    const QString not_object = "Hosted provider payload must be a valid JSON object.";
    // Both ends of the valid ranges are tried. Kinds 0 and 4 lie just outside 1 to 3, and 129
    // one-byte characters are one more than the 128 accepted further down. A deadline of now is
    // refused because the steady clock has at least reached it when the check reads the time.
    const Case cases[] = {
        {"kind 0", [](Request& r) { r.kind = 0; }, Code::invalid_request, "Hosted provider request kind is invalid."},
        {"kind 4", [](Request& r) { r.kind = 4; }, Code::invalid_request, "Hosted provider request kind is invalid."},
        {"empty name", [](Request& r) { r.name.clear(); }, Code::invalid_request, identity},
        {"state without name", [](Request& r) { r.kind = 2; r.name.clear(); }, Code::invalid_request, identity},
        {"empty namespace", [](Request& r) { r.provider_namespace.clear(); }, Code::invalid_request, identity},
        {"empty class", [](Request& r) { r.class_id.clear(); }, Code::invalid_request, identity},
        {"NUL in name", [](Request& r) { r.name = QStringLiteral("a") + QChar(0); }, Code::invalid_request, identity},
        {"empty correlation", [](Request& r) { r.correlation_id.clear(); }, Code::invalid_request, correlation},
        {"129 bytes", [](Request& r) { r.correlation_id = QString(129, 'c'); }, Code::invalid_request, correlation},
        {"NUL in correlation", [](Request& r) { r.correlation_id = QStringLiteral("c") + QChar(0); },
         Code::invalid_request, correlation},
        {"bytes", [](Request& r) { r.payload = "{\"a\":\"\xff\"}"; }, Code::invalid_request,
         "Hosted provider payload bytes are invalid."},
        {"array", [](Request& r) { r.payload = "[1]"; }, Code::invalid_request, not_object},
        {"number", [](Request& r) { r.payload = "42"; }, Code::invalid_request, not_object},
        {"empty payload", [](Request& r) { r.payload.clear(); }, Code::invalid_request, not_object},
        {"policy 2", [](Request& r) { r.deadline_policy = 2; }, Code::invalid_request,
         "Hosted provider deadline policy is invalid."},
        {"cancelled with deadline", [](Request& r) { r.deadline = Clock::now() + 5s; }, Code::invalid_request,
         "Externally cancelled Hosted provider requests cannot carry a deadline."},
        {"deadline now", [](Request& r) { r.deadline_policy = 0; r.deadline = Clock::now(); }, Code::invalid_request,
         "Hosted provider deadline must be in the future."},
        {"no deadline", [](Request& r) { r.deadline_policy = 0; }, Code::invalid_request,
         "Hosted provider deadline must be in the future."},
        {"other generation", [](Request& r) { ++r.expected_generation; }, Code::generation_mismatch,
         "Hosted worker generation does not match."},
        {"unknown class", [](Request& r) { r.class_id = "worker.calendar"; }, Code::invalid_request,
         "Hosted provider class is not available."},
    };
    // A fresh request per case keeps one case's change from leaking into the next, so the expected
    // error belongs to that change alone.
    for (const Case& c : cases) {
        Request request = tick("c");
        c.change(request);
        const auto admission = session->request_provider_async(request);
        EXPECT_EQ(admission.code, c.code) << c.what;
        EXPECT_EQ(admission.error, c.error) << c.what;
        // An invalid request reports generation 0. The mismatch reports the generation that really
        // runs: with 1 running and 2 asked for, the admission says 1.
        EXPECT_EQ(admission.generation, c.code == Code::invalid_request ? 0 : generation) << c.what;
        // The correlation comes back unchanged even when it is the very thing refused, such as the
        // empty one or the one of 129 bytes.
        EXPECT_EQ(admission.correlation_id, request.correlation_id) << c.what;
    }
    // Checked after the whole table, so a slot leaked by one of the refusals would still be
    // counted here.
    EXPECT_EQ(session->rpc_gate_snapshot()->in_flight(), 0) << "a refusal reserved a slot";

    // Kind 3 passes without a name, whereas kinds 1 and 2 were refused without one. Its
    // correlation has exactly the longest accepted length, 128 bytes.
    Request enumeration = tick(QString(128, 'c'));
    enumeration.kind = 3;
    enumeration.name.clear();
    EXPECT_EQ(session->request_provider_async(enumeration).code, Code::accepted);
    // The live request is of kind 3 and this one of kind 1, so the correlation alone makes them
    // duplicates, whatever else differs.
    const auto duplicate = session->request_provider_async(tick(QString(128, 'c')));
    EXPECT_EQ(duplicate.code, Code::duplicate_correlation);
    EXPECT_EQ(duplicate.error, "Hosted provider correlation is already live.");
    Request timed = tick("d");
    timed.deadline_policy = 0;
    timed.deadline = Clock::now() + 10s;
    EXPECT_EQ(session->request_provider_async(timed).code, Code::accepted);
    // Two results, for the enumeration and the timed request; the refused duplicate gets none.
    // Running the event loop here is also what publishes them and so frees the long correlation
    // for the next line.
    ASSERT_TRUE(sorvane::test::wait_until([this] { return results.size() == 2; }));
    EXPECT_EQ(session->request_provider_async(tick(QString(128, 'c'))).code, Code::accepted)
        << "a correlation is free again once its result was published";

    // Writing the phase straight into the state leaves the worker running, so just the admission's
    // reading of the phase is tested. The same request gives closed in phase 3 and unavailable in
    // phase 1.
    Access::state(*session).phase.store(3);
    EXPECT_EQ(session->request_provider_async(tick("e")).code, Code::closed);
    EXPECT_EQ(session->request_provider_async(tick("e")).error, "Hosted worker session is closing.");
    Access::state(*session).phase.store(1);
    EXPECT_EQ(session->request_provider_async(tick("e")).code, Code::unavailable);
    EXPECT_EQ(session->request_provider_async(tick("e")).error, "Hosted worker session is not running.");
    // Once a close was asked for, a session that is not running is closing, whatever its phase.
    Access::state(*session).close_requested.store(true);
    const auto closing = session->request_provider_async(tick("e"));
    EXPECT_EQ(closing.code, Code::closed);
    EXPECT_EQ(closing.error, "Hosted worker session is closing.");
}

// A request counts as live until its result is published, while its gate slot is free as soon as
// the host call ends. Holding back the event loop pulls the two apart: eight finished calls fill
// the backlog although the gate is empty.
TEST_F(hosted_worker_channels_provider_requests, a_ninth_live_request_is_refused_while_gate_slots_are_free)
{
    start_worker();
    // The results wait for this thread's event loop, which does not run until all are in.
    for (int index = 0; index < 8; ++index) {
        // Waits for r0 to r3 to leave the gate before r4 to r7 enter, so at most four calls hold
        // slots at once and the gate's own limit does not get in the way of the backlog's.
        if (index == 4) {
            ASSERT_TRUE(calls_done());
        }
        const auto admission = session->request_provider_async(tick(QStringLiteral("r%1").arg(index)));
        ASSERT_EQ(admission.code, Code::accepted) << index << admission.error.toStdString();
    }
    // Empties the gate once more, so that the refusal of r8 can come from nothing but the
    // unpublished results.
    ASSERT_TRUE(calls_done());
    const auto backlog_full = session->request_provider_async(tick("r8"));
    EXPECT_EQ(backlog_full.code, Code::backpressured);
    EXPECT_EQ(backlog_full.error, "Hosted worker provider delivery backlog is full.");
    EXPECT_EQ(session->rpc_gate_snapshot()->in_flight(), 0);
    EXPECT_TRUE(results.isEmpty());

    ASSERT_TRUE(sorvane::test::wait_until([this] { return results.size() == 8; }));
    // Gives a surplus result time to show up; the count of correlations below would then be more
    // than eight.
    sorvane::test::pump_events(100);
    QStringList correlations;
    for (const Result& result : results) {
        correlations.append(result.correlation_id);
        EXPECT_EQ(result.status, Status::completed) << result.error.toStdString();
        EXPECT_EQ(result.host_code, 0);
        EXPECT_EQ(result.payload, R"({"t":5})");
        EXPECT_EQ(result.generation, session->start_generation());
    }
    // Sorted because the order of publication is not what is tested, just that each correlation
    // comes back once.
    correlations.sort();
    EXPECT_EQ(correlations, (QStringList{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}));
    // The request refused above now passes, since publishing the eight results emptied the
    // backlog.
    EXPECT_EQ(session->request_provider_async(tick("r8")).code, Code::accepted);
}

TEST_F(hosted_worker_channels_provider_requests, a_missed_deadline_is_published_and_retires_its_generation)
{
    start_worker(1500);
    QList<unsigned long long> retired;
    // Replaces the registry's callback with a recorder, so the test sees which generation is to be
    // retired.
    session->delivery_registry()->retire_timeouts = [&](unsigned long long generation) { retired.append(generation); };
    Request request = tick("late");
    request.deadline_policy = 0;
    // The worker answers after 1500 ms, so the deadline passes about 1200 ms before there is an
    // answer to publish.
    request.deadline = Clock::now() + 300ms;
    ASSERT_EQ(session->request_provider_async(request).code, Code::accepted);
    ASSERT_TRUE(sorvane::test::wait_until([this] { return results.size() == 1; }));
    EXPECT_EQ(results[0].status, Status::deadline_exceeded);
    EXPECT_EQ(results[0].error, "Timed out while forwarding Hosted worker provider request");
    // Host code 7 stands in the result when no answer of the worker was taken; the requests ended
    // by a close carry it too.
    EXPECT_EQ(results[0].host_code, 7);
    // Waited for separately, because the retirement may follow the published result instead of
    // coming with it.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !retired.isEmpty(); }));
    EXPECT_EQ(retired, QList<unsigned long long>{session->start_generation()});
}

TEST_F(hosted_worker_channels_provider_requests, a_close_ends_every_request_in_flight_before_it_returns)
{
    start_worker(500);
    for (const char* correlation : {"a", "b", "c"})
        ASSERT_EQ(session->request_provider_async(tick(correlation)).code, Code::accepted);
    EXPECT_TRUE(session->close_provider_request_admission());
    // Checked without running the event loop first: the three results have to be published inside
    // the close call itself, not queued for later.
    ASSERT_EQ(results.size(), 3);
    for (const Result& result : results) {
        EXPECT_EQ(result.status, Status::closed);
        EXPECT_EQ(result.error, "Hosted provider request was closed during session shutdown.");
        EXPECT_EQ(result.host_code, 7);
    }
    // The session itself was not closed, just its admission, hence a text other than the one for a
    // closing session.
    const auto refused = session->request_provider_async(tick("d"));
    EXPECT_EQ(refused.code, Code::closed);
    EXPECT_EQ(refused.error, "Hosted worker provider admission is closed.");
    // The worker's late answers find nothing to complete.
    ASSERT_TRUE(calls_done());
    // calls_done let the worker's 500 ms calls run out while events stood still. Pumping now
    // delivers whatever they queued, and the count has to stay at three.
    sorvane::test::pump_events(200);
    EXPECT_EQ(results.size(), 3);
}

}
}
