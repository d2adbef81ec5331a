// Worker events as the session receives them: from this test acting as a worker host on the process-wide
// bridge, and from a worker in a real host. Only JSON objects and events of the generation the session runs
// become signals; a binary event's reply goes back when its holder lets it go, so a held reply stalls the
// worker, and one the session never took because it went first says so.
#include "channels_fixture.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_worker_events.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/qvx_deferred_rpc_reply.h"
#include "tests/support/event_wait.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/rpc_call.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Access = qvx::Hosted_worker_session_test_access;
namespace rpc = qvx::worker_event_rpc;

// Sends worker events through the process-wide bridge and follows them to the session's signals
// and back to the caller as a reply. In most tests register_generation_1 registers the handlers
// without a host and gives the bridge's instance id, which the test then calls as a worker host
// would. The last test has a real worker emit the events instead. Handlers run on the session's
// thread, which is the test's own, so a binary call has to be started asynchronously and events
// have to run before it can be answered. The function below turns a delay into the wall-clock
// deadline in Unix milliseconds that such calls carry.
std::uint64_t unix_ms_in(std::chrono::milliseconds later)
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           (std::chrono::system_clock::now() + later).time_since_epoch())
                                           .count());
}

class hosted_worker_channels_events : public Channels_fixture {
protected:
    // The session's handlers for generation 1, without a host.
    std::uint64_t register_generation_1()
    {
        // Set before the handlers are prepared, so that they belong to generation 1, the one the
        // events below name.
        Access::state(*session).start_generation.store(1);
        EXPECT_TRUE(session->prepare_worker_event_bridge_for_start()) << session->last_error().toStdString();
        const QString name = Access::state(*session).event_bridge_name;
        // A worker learns the bridge's name from its start payload, so the name put there has to
        // be the one the handlers were registered under.
        EXPECT_EQ(QJsonDocument::fromJson(session->build_start_payload_json().toUtf8())
                      .object()
                      .value("framework")
                      .toObject()
                      .value("event_bridge_name")
                      .toString(),
                  name);
        // Turns the name into the instance id that the calls are addressed to. The callers that
        // check it treat 0 as not found.
        return corvix::detail::resolve_instance_at_coordinator(name.toStdString());
    }

    // The bridge's answer to one binary event of session 1, the session's thread running meanwhile.
    static std::string binary_event(std::uint64_t bridge, std::uint64_t generation, const std::function<void()>& before_delivery = {})
    {
        auto handle = corvix::Transceiver::rpc_async_impl<rpc::emit_processor_binary_event>(
            bridge, std::uint64_t{1}, generation, std::string("tp"), std::string("main"), std::int32_t{3}, 1.5,
            std::string("bytes"), unix_ms_in(4000ms));
        // The call is already under way here, but its event cannot be delivered before this thread
        // runs its loop. What this callback changes is therefore in force when the session looks
        // at the event.
        if (before_delivery)
            before_delivery();
        // Asking with a deadline of now polls without blocking, and wait_until runs events between
        // the polls. Blocking in get() straight away would hold up the very thread that has to
        // deliver the event.
        EXPECT_TRUE(sorvane::test::wait_until(
            [&] { return handle.wait_until(std::chrono::steady_clock::now()) == corvix::detail::Rpc_wait_status::completed; }));
        return handle.get();
    }
};

TEST_F(hosted_worker_channels_events, only_json_objects_become_worker_events)
{
    const std::uint64_t bridge = register_generation_1();
    ASSERT_NE(bridge, 0U);
    QSignalSpy events(session.get(), &qvx::QVX_Hosted_worker_session::worker_event);
    // The empty answer says that the bridge took the event, not that a signal follows: the array,
    // the number, the string and the broken text get it too and are then dropped. The object comes
    // last, so the four others were sent before the one signal that is waited for.
    for (const char* payload : {"[1,2]", "42", "\"text\"", "{", R"({"a":1})"}) {
        EXPECT_EQ(qvx::QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(
                      bridge, 1, 1, "tp", "main", 3, 1.5, payload),
                  "");
    }
    ASSERT_TRUE(sorvane::test::wait_until([&] { return events.count() == 1; }));
    // Leaves time for a signal from one of the dropped payloads, which would raise the count above
    // one.
    sorvane::test::pump_events(100);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events[0], (QVariantList{"tp", "main", 3, 1.5, QVariantMap{{"a", 1}}}));
}

TEST_F(hosted_worker_channels_events, a_binary_event_reaches_its_consumer_only_while_its_generation_runs)
{
    const std::uint64_t bridge = register_generation_1();
    std::vector<std::shared_ptr<qvx::QVX_Deferred_rpc_reply>> held;
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::worker_binary_event,
                     [&](QString source, QString stream, int index, double timestamp, QByteArray payload,
                         std::shared_ptr<qvx::QVX_Deferred_rpc_reply> reply) {
                         EXPECT_EQ(QVariantList({source, stream, index, timestamp, payload}),
                                   (QVariantList{"tp", "main", 3, 1.5, QByteArray("bytes")}));
                         // Taking over the shared pointer keeps the reply alive beyond the slot,
                         // and the caller waits for as long as that is so.
                         held.push_back(std::move(reply));
                     });
    auto handle = corvix::Transceiver::rpc_async_impl<rpc::emit_processor_binary_event>(
        bridge, std::uint64_t{1}, std::uint64_t{1}, std::string("tp"), std::string("main"), std::int32_t{3}, 1.5,
        std::string("bytes"), unix_ms_in(4000ms));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return held.size() == 1; }));
    sorvane::test::pump_events(100);
    // timed_out after a wait until now means that the call is still open, although its event was
    // delivered more than 100 ms ago.
    EXPECT_EQ(handle.wait_until(std::chrono::steady_clock::now()), corvix::detail::Rpc_wait_status::timed_out)
        << "answered while its reply is held";
    // Drops the last reference to the reply, which sends the empty answer that get() returns.
    held.clear();
    EXPECT_EQ(handle.get(), "");

    // Posted before, delivered after the session moved on to its next start.
    EXPECT_EQ(binary_event(bridge, 1, [&] { Access::state(*session).start_generation.store(2); }),
              "Binary worker event generation was retired");
    // The retired event was answered with its reason and raised no signal, so no new reply was put
    // on the list.
    EXPECT_TRUE(held.empty());
    // With the handler gone the bridge has nobody to ask, and the caller hears of a missing
    // receiver instead of a retired generation.
    session->reset_worker_event_handler();
    EXPECT_EQ(binary_event(bridge, 1), "Binary worker event receiver is not registered");
}

TEST_F(hosted_worker_channels_events, a_binary_event_still_queued_when_the_session_goes_is_not_answered_as_taken)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool queued = false;
    // Installed before the registration below, because a start reports to the observer that was
    // there when it was made.
    qvx::set_hosted_worker_event_diagnostic_observer([&](const qvx::Hosted_worker_event_diagnostic& diagnostic) {
        const std::lock_guard lock(mutex);
        // Stage 1 is reported when the event waits in the session's queue. The flag stays set once
        // it is true, so a later stage cannot undo it before the waiting thread looks.
        queued = queued || diagnostic.stage == 1;
        changed.notify_all();
    });
    const std::uint64_t bridge = register_generation_1();
    // The start just registered goes on reporting to the observer it was made with, as the wait
    // for queued relies on. Clearing it here keeps later starts from calling a lambda that refers
    // to this test's locals.
    qvx::set_hosted_worker_event_diagnostic_observer({});
    auto handle = corvix::Transceiver::rpc_async_impl<rpc::emit_processor_binary_event>(
        bridge, std::uint64_t{1}, std::uint64_t{1}, std::string("tp"), std::string("main"), std::int32_t{3}, 1.5,
        std::string("bytes"), unix_ms_in(4000ms));
    {
        // This thread runs no events meanwhile: the event waits in the session's queue.
        std::unique_lock lock(mutex);
        // A condition variable and not wait_until, which would run events and deliver the very
        // event that has to stay queued.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return queued; }));
    }
    // Destroys the session with the event still in its queue. The caller must get an error then,
    // since an empty reply would tell it that the event was taken.
    session.reset();
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return handle.wait_until(std::chrono::steady_clock::now()) == corvix::detail::Rpc_wait_status::completed; }));
    EXPECT_EQ(handle.get(), "Binary worker event session was destroyed");
}

TEST_F(hosted_worker_channels_events, an_observer_sees_image_events_of_starts_made_after_it_was_installed)
{
    std::mutex mutex;
    std::vector<qvx::Hosted_worker_event_diagnostic> reports;
    const std::uint64_t bridge = register_generation_1();
    // Installed after the registration, so the first event below has to go unreported; the second
    // call of prepare_worker_event_bridge_for_start picks the observer up.
    qvx::set_hosted_worker_event_diagnostic_observer([&](const qvx::Hosted_worker_event_diagnostic& diagnostic) {
        const std::lock_guard lock(mutex);
        reports.push_back(diagnostic);
    });
    QSignalSpy events(session.get(), &qvx::QVX_Hosted_worker_session::worker_event);
    const auto send = [&](const char* payload) {
        EXPECT_EQ(qvx::QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(
                      bridge, 1, 1, "tp", "main", 3, 1.5, payload),
                  "");
        // Read after the call has returned and still before delivery, because the signal needs
        // this thread's event loop. The wait for one more is therefore exact.
        const int before = static_cast<int>(events.count());
        EXPECT_TRUE(sorvane::test::wait_until([&] { return events.count() == before + 1; }));
    };
    const char* image = R"({"kind":"terminal_canvas_images","surface_id":4,"revision":5,"image_revision":6,)"
                        R"("chunk_index":1,"chunk_count":3,"canvas_demand":{"demand_generation":9}})";
    send((std::string(R"({"kind":"terminal_canvas_batch","events":[{"kind":"other"},)") + image + "]}").c_str());
    EXPECT_TRUE(reports.empty()) << "the running start registered before the observer was installed";

    ASSERT_TRUE(session->prepare_worker_event_bridge_for_start());
    send((std::string(R"({"kind":"terminal_canvas_batch","events":[{"kind":"other"},)") + image + "]}").c_str());
    // Two images in one batch leave no single identity to report: the count is 2, the ids and
    // revisions are 0 and the chunk index is -1.
    send((std::string(R"({"kind":"terminal_canvas_batch","events":[)") + image + "," + image + "]}").c_str());
    // The wrapped event is of another kind, so the row range in the payload, 10 with 2 rows, is
    // not reported: the first row stays -1 and the rows 0.
    send(R"({"kind":"terminal_canvas_row_coverage","first_logical_row":10,"rows":2,"event":{"kind":"other"}})");
    qvx::set_hosted_worker_event_diagnostic_observer({});
    // The observer may be called on another thread, so the list is read under the same lock that
    // it is written under.
    const std::lock_guard lock(mutex);
    // Three events sent after the second registration, each reported at the stages 0, 1 and 2.
    ASSERT_EQ(reports.size(), 9U);
    struct Expected {
        std::uint32_t stage, shape, count;
        std::uint64_t surface, revision, image_revision, demand;
        std::int64_t chunk_index, first_row, rows;
    };
    // One line per event, one entry per stage. The first line traces the image above: surface 4,
    // revision 5, image revision 6, demand 9, chunk 1. The other event in its batch adds nothing
    // to the count of 1.
    const Expected expected[] = {
        {0, 1, 1, 4, 5, 6, 9, 1, -1, 0}, {1, 1, 1, 4, 5, 6, 9, 1, -1, 0}, {2, 1, 1, 4, 5, 6, 9, 1, -1, 0},
        {0, 1, 2, 0, 0, 0, 0, -1, -1, 0}, {1, 1, 2, 0, 0, 0, 0, -1, -1, 0}, {2, 1, 2, 0, 0, 0, 0, -1, -1, 0},
        {0, 0, 0, 0, 0, 0, 0, -1, -1, 0}, {1, 0, 0, 0, 0, 0, 0, -1, -1, 0}, {2, 0, 0, 0, 0, 0, 0, -1, -1, 0},
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const qvx::Hosted_worker_event_diagnostic& report = reports[index];
        const Expected& e = expected[index];
        EXPECT_EQ(report.stage, e.stage) << index;
        EXPECT_EQ(report.detail, 0U) << index;
        EXPECT_EQ(report.shape, e.shape) << index;
        EXPECT_EQ(report.identity_count, e.count) << index;
        EXPECT_EQ(report.surface_id, e.surface) << index;
        EXPECT_EQ(report.revision, e.revision) << index;
        EXPECT_EQ(report.image_revision, e.image_revision) << index;
        EXPECT_EQ(report.demand_generation, e.demand) << index;
        EXPECT_EQ(report.chunk_index, e.chunk_index) << index;
        EXPECT_EQ(report.first_logical_row, e.first_row) << index;
        EXPECT_EQ(report.rows, e.rows) << index;
        // index / 3 * 3 is the first report of the same event, for example 3 for index 5, so the
        // three stages of one event share a number.
        EXPECT_EQ(report.observation_sequence, reports[index / 3 * 3].observation_sequence) << index;
        EXPECT_EQ(report.session_id, 1U);
        EXPECT_EQ(report.generation, 1U);
    }
    EXPECT_LT(reports[0].observation_sequence, reports[3].observation_sequence);
}

TEST_F(hosted_worker_channels_events, a_held_binary_reply_stalls_the_worker)
{
    ASSERT_NO_FATAL_FAILURE(start("tp_inputs"));
    std::vector<std::shared_ptr<qvx::QVX_Deferred_rpc_reply>> held;
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::worker_binary_event,
                     [&](QString, QString, int, double, QByteArray, std::shared_ptr<qvx::QVX_Deferred_rpc_reply> reply) {
                         held.push_back(std::move(reply));
                     });
    QSignalSpy events(session.get(), &qvx::QVX_Hosted_worker_session::worker_event);
    // The journal is read again at each call, so last() gives the line of the latest emit.
    const auto emits = [this] { return journal_lines().filter(QRegularExpression("^emit ")); };
    // The array reaches the session but raises no signal; the object sent after it is the one
    // event counted.
    EXPECT_EQ(submit_text("emit-json:[1]"), 0);
    EXPECT_EQ(submit_text(R"(emit-json:{"b":2})"), 0);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return events.count() == 1; }));
    EXPECT_EQ(events[0].last().toMap(), (QVariantMap{{"b", 2}}));

    EXPECT_EQ(submit_text("emit-binary:9:xyz"), 0);
    // One code for each of the nine events: eight are taken and the ninth comes back with 6,
    // because eight replies are held and none has been let go.
    EXPECT_EQ(emits().last(), "emit binary=0,0,0,0,0,0,0,0,6");
    ASSERT_TRUE(sorvane::test::wait_until([&] { return held.size() == 8; }));
    held.clear();
    // The release of the replies takes a while to reach the worker, so a new event is tried until
    // one gets through. Each try is a submission of its own, and an event that is taken adds its
    // reply to the list again.
    EXPECT_TRUE(sorvane::test::wait_until([&] {
        submit_text("emit-binary:1:xyz");
        return emits().last() == "emit binary=0";
    }));
    sorvane::test::pump_events(100);
    // Binary events have their own signal, so the count is still the one from the JSON object.
    EXPECT_EQ(events.count(), 1);
}

}
}
