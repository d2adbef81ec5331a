// How the bridge's calls reach the adapter's owner thread: blocking surface announcements, the shutdown
// drain that cancels one still queued, frame notices coalesced per store generation, and an adapter deleted
// from inside its own callback.

#include "adapter_fixture.h"

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/remote_surface_adapter_private.h"

#include "tests/hosted_worker/support/log_capture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <chrono>
#include <optional>
#include <thread>

namespace qvx::test {
namespace {

using hosted_worker_test::Log_capture;
using Reason = QVX_Remote_surface_session::Disconnect_reason;
using namespace std::chrono_literals;

class remote_adapter_delivery : public Adapter_runtime {
protected:
    // The gate and the callback context are internal to the adapter, so the tests reach them
    // through its access class.
    Owner_thread_call_gate& gate() { return *Remote_surface_adapter_access::state(*adapter).call_gate; }
    QObject* context() { return Remote_surface_adapter_access::state(*adapter).callback_context; }

    // Waits until a bridge thread's call is queued to the owner and waits there.
    bool wait_until_queued()
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const Owner_thread_call_gate::Counters counters = gate().counters();
            // One call has been admitted and none is left to be handed over, so the call sits in
            // the owner's event queue. The loop sleeps instead of processing events, because
            // serving the queue here would run the very call the test wants to catch waiting.
            if (counters.admitted_calls == 1 && counters.undispatched_calls == 0)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// Counts the queued calls the owner runs on the callback context.
class Queued_call_counter : public QObject {
public:
    int calls = 0;
    // Qt delivers a queued invocation to its receiver as a MetaCall event, so counting those
    // counts the calls. Returning false lets each event go on to the context, and the calls still
    // run.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

// The owner serves no events until finish(), so the bridge thread has to stay blocked up to then.
// The slot records has_surface() to show that the adapter's state is updated before the signal
// goes out.
TEST_F(remote_adapter_delivery, surface_created_returns_to_the_bridge_thread_only_after_the_owner_handled_it)
{
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    bool present_in_slot = false;
    QObject::connect(adapter.get(), &QVX_Remote_surface_session::surface_created, adapter.get(),
                     [&] { present_in_slot = adapter->has_surface(); });
    Bridge_thread_call call([] { qvx_corvix_dispatch_surface_created(session, 1, "/tmp/s.qrui", 9, 1); });
    ASSERT_TRUE(wait_until_queued());
    // Gives a call that wrongly does not wait the time to return and be noticed.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(call.returned()) << "returned before the owner ran it";
    EXPECT_FALSE(adapter->has_surface());
    ASSERT_TRUE(call.finish());
    EXPECT_TRUE(present_in_slot);
    EXPECT_EQ(adapter->store_generation(), 9u);
}

// Shutdown goes in steps: closing stops new arming but leaves the queued call pending, the drain
// is refused while a start generation is armed, and the disconnect disarms it. Only then does the
// drain cancel the queued call, which frees the bridge thread without the surface ever appearing.
TEST_F(remote_adapter_delivery, a_shutdown_drain_cancels_a_queued_surface_created_and_releases_the_bridge_thread)
{
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    Signal_log log(*adapter);
    Log_capture capture;
    Bridge_thread_call call([] { qvx_corvix_dispatch_surface_created(session, 1, "/tmp/s.qrui", 9, 1); });
    ASSERT_TRUE(wait_until_queued());

    // False because one call is still outstanding; closing alone neither runs nor cancels it.
    EXPECT_FALSE(adapter->close_callback_delivery_for_shutdown());
    EXPECT_TRUE(log.entries().isEmpty()) << "drained only by the owner's drain";
    EXPECT_FALSE(adapter->drain_callback_delivery_for_shutdown()) << "still armed";
    EXPECT_TRUE(adapter->disconnect(Reason::closed));
    // Disconnecting does not reopen delivery: a new generation is refused for good once the
    // adapter is closed.
    EXPECT_FALSE(adapter->arm_start_generation(2));
    EXPECT_EQ(capture.count_containing("Remote surface adapter cannot arm callback delivery after closure: "
                                       "session=41 start_generation=2"),
              1);
    // Throws away the signals of the disconnect, so that the later check sees only what the drain
    // causes.
    log.take();

    EXPECT_TRUE(adapter->drain_callback_delivery_for_shutdown());
    ASSERT_TRUE(call.finish(5s));
    EXPECT_FALSE(adapter->has_surface());
    // The call was made for generation 1, but the disconnect has already reset the current one to
    // 0. The reason tells a call cancelled in the queue from one that ran and was turned away.
    EXPECT_EQ(capture.count_containing("Remote surface adapter: dropped surface_created callback session=41 "
                                       "start_generation=1 current_start_generation=0 active=0 "
                                       "reason=cancelled_before_execution"),
              1);
    run_posted();
    EXPECT_EQ(log.take(), QStringList({"callback_delivery_drained"}));
    EXPECT_TRUE(adapter->callback_delivery_is_drained());
    adapter.reset();
    EXPECT_TRUE(log.entries().isEmpty()) << "destruction emits nothing";
}

// With no call outstanding there is nothing to wait for, so closing returns true and has already
// emitted the drained signal. A further notification must not emit it again.
TEST_F(remote_adapter_delivery, closing_normally_with_nothing_admitted_reports_the_drain_at_once)
{
    Signal_log log(*adapter);
    EXPECT_TRUE(adapter->close_callback_delivery());
    EXPECT_EQ(log.take(), QStringList({"callback_delivery_drained"}));
    adapter->notify_callback_delivery_drained();
    EXPECT_TRUE(log.entries().isEmpty()) << "once";
}

TEST_F(remote_adapter_delivery, a_frame_flood_reaches_the_owner_once_per_store_generation)
{
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/s.qrui", 5, 1));
    Signal_log log(*adapter);
    // Installed after the connection and the surface announcement, so their own queued calls are
    // not counted.
    Queued_call_counter counter;
    context()->installEventFilter(&counter);

    // The owner stays busy (runs no events) while the host sends.
    Bridge_thread_call([] {
        // 20000 notices alternate between store generations 5 and 6, yet only one of each may wait
        // in the queue, so the owner gets two calls. The surface was announced with store
        // generation 5, so only that notice becomes a frame_ready signal.
        for (int i = 0; i < 10000; ++i) {
            qvx_corvix_dispatch_frame_ready(session, 1, 5);
            qvx_corvix_dispatch_frame_ready(session, 1, 6);
        }
    }).join();
    // The sending thread was joined without serving events, so both notices are still queued here
    // and run now.
    run_posted();
    EXPECT_EQ(counter.calls, 2) << "one notice of each store generation queued";
    EXPECT_EQ(log.take(), QStringList({"event:frame_ready", "frame_ready"})) << "6 is not the surface's store";

    // Once dispatched, the generation may queue again.
    Bridge_thread_call([] { qvx_corvix_dispatch_frame_ready(session, 1, 5); }).finish();
    // A frame notice does not wait for the owner, so finish() may return before the notice has
    // run; this runs whatever is left.
    run_posted();
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(log.take(), QStringList({"event:frame_ready", "frame_ready"}));
}

// The slot deletes the adapter while the adapter is still emitting and the bridge thread is still
// waiting for that call. The deletion must not wait for the drain, since the drain cannot complete
// until the running callback returns.
TEST_F(remote_adapter_delivery, an_adapter_deleted_in_its_own_surface_destroyed_slot_goes_cleanly)
{
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/s.qrui", 5, 1));
    Log_capture capture;
    // Watches the context without owning it. The context has to outlive the adapter, because a
    // queued call may still be addressed to it.
    const QPointer<QObject> context_alive(context());
    QObject::connect(adapter.get(), &QVX_Remote_surface_session::surface_destroyed, adapter.get(),
                     [this] { adapter.reset(); }, Qt::DirectConnection);
    Bridge_thread_call call([] { qvx_corvix_dispatch_surface_destroyed(session, 1); });
    // Makes sure surface_destroyed is queued first, so that the cursor call lands behind it and
    // runs after the deletion.
    ASSERT_TRUE(wait_until_queued());
    // Queued behind it: it finds the adapter gone.
    Bridge_thread_call([] { qvx_corvix_dispatch_cursor_changed(session, 1, 2); }).join();
    ASSERT_TRUE(call.finish(5s)) << "the deletion waited for its own drain";
    EXPECT_EQ(adapter, nullptr);
    // The context goes once the bridge thread released its call and the drain reached the owner.
    EXPECT_TRUE(spin_until([&] { return context_alive.isNull(); }));
    EXPECT_EQ(capture.count_containing("Remote surface adapter: dropped cursor_changed callback session=41 "
                                       "start_generation=1 current_start_generation=0 active=0 "
                                       "reason=adapter_retired"),
              1);
}

// Takes the obstacles to a drain one at a time: delivery not closed for shutdown, a generation
// still armed, a callback still running, and a surface still present. Only when none of them holds
// does the drain succeed.
TEST_F(remote_adapter_delivery, the_shutdown_drain_refuses_while_anything_could_still_arrive)
{
    EXPECT_FALSE(adapter->drain_callback_delivery_for_shutdown()) << "not closed for shutdown";
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/s.qrui", 5, 1));
    // Starts empty, so a slot that never ran can be told from a drain that was refused.
    std::optional<bool> inside_callback;
    QObject::connect(adapter.get(), &QVX_Remote_surface_session::surface_destroyed, adapter.get(), [&] {
        adapter->close_callback_delivery_for_shutdown();
        EXPECT_FALSE(adapter->drain_callback_delivery_for_shutdown()) << "armed";
        EXPECT_TRUE(adapter->disconnect(Reason::closed));
        // The adapter is closed and disarmed by now, so the only thing left to refuse the drain is
        // the callback this slot runs in.
        inside_callback = adapter->drain_callback_delivery_for_shutdown();
    });
    ASSERT_TRUE(Bridge_thread_call([] { qvx_corvix_dispatch_surface_destroyed(session, 1); }).finish());
    ASSERT_TRUE(inside_callback.has_value());
    EXPECT_FALSE(*inside_callback) << "from inside a callback";

    // A mirrored snapshot brings a surface without a connection.
    QVX_Remote_surface_attachment snapshot = adapter->remote_surface_attachment();
    // Each snapshot handed over carries a revision one higher than the last, so it counts as newer
    // state.
    snapshot.revision += 1;
    snapshot.surface_absent = false;
    snapshot.framebuffer_path = QStringLiteral("/tmp/t.qrui");
    snapshot.store_generation = 6;
    ASSERT_TRUE(adapter->accept_attachment_state(snapshot));
    EXPECT_FALSE(adapter->drain_callback_delivery_for_shutdown()) << "a surface is present";
    // The second snapshot takes the surface away again, clearing its path and store generation
    // along with the flag, which removes the last obstacle.
    snapshot.revision += 1;
    snapshot.surface_absent = true;
    snapshot.framebuffer_path.clear();
    snapshot.store_generation = 0;
    ASSERT_TRUE(adapter->accept_attachment_state(snapshot));
    EXPECT_TRUE(adapter->drain_callback_delivery_for_shutdown());
    EXPECT_TRUE(adapter->callback_delivery_is_drained());
}

}
}
