// The adapter across start generations with the bridge's calls made on a thread of the test: what arming,
// transport readiness, surfaces, frames and late callbacks of an earlier start do to its state and signals.

#include "adapter_fixture.h"

#include "remote/qvx_corvix_ui_bridge.h"

#include "tests/hosted_worker/support/log_capture.h"

#include <QCoreApplication>

namespace qvx::test {
namespace {

using hosted_worker_test::Log_capture;
using Reason = QVX_Remote_surface_session::Disconnect_reason;

class remote_adapter_generations : public Adapter_runtime {};

// Arguments of announce_surface are start generation, path, store generation and producer process
// id, as the getters checked below confirm with 5 and 777.
TEST_F(remote_adapter_generations, a_new_generation_drops_the_surface_and_late_callbacks_of_the_old_one)
{
    Signal_log log(*adapter);
    // The helpers assert inside themselves, and a fatal failure there returns just from the
    // helper. The macro makes the test stop too instead of going on with an unconnected adapter.
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/ui_surface_777_x_surf5.qrui", 5, 777));
    // Exact order matters to listeners: the first three entries come from connecting, the last
    // three from the surface. The attachment event precedes the plain signals of the same change.
    EXPECT_EQ(log.take(), QStringList({"event:armed", "event:transport_ready", "connected_changed:1",
                                       "event:surface_created", "producer_process_id_changed:777",
                                       "surface_created"}));
    EXPECT_EQ(adapter->framebuffer_path(), "/tmp/ui_surface_777_x_surf5.qrui");
    EXPECT_EQ(adapter->store_generation(), 5u);

    // A frame of the store this surface replaced is ignored; one of the current store is taken.
    Bridge_thread_call([] { qvx_corvix_dispatch_frame_ready(session, 1, 4); }).finish();
    // A bridge call made on another thread changes nothing by itself; its effect is posted and
    // happens here, on the test's thread.
    run_posted();
    EXPECT_TRUE(log.take().isEmpty());
    Bridge_thread_call([] { qvx_corvix_dispatch_frame_ready(session, 1, 5); }).finish();
    run_posted();
    EXPECT_EQ(log.take(), QStringList({"event:frame_ready", "frame_ready"}));

    // Queued for generation 1, run after generation 2 was armed.
    Log_capture capture;
    // No run_posted follows this thread, so both callbacks are still waiting when generation 2 is
    // armed. They carry generation 1 and store 5, which were valid when they were sent.
    Bridge_thread_call([] {
        qvx_corvix_dispatch_cursor_changed(session, 1, 3);
        qvx_corvix_dispatch_frame_ready(session, 1, 5);
    }).join();
    // Read after the callbacks were queued, so that the difference checked below comes from the
    // arming alone.
    const std::uint64_t revision_before = adapter->remote_surface_attachment().revision;
    EXPECT_TRUE(adapter->arm_start_generation(2));
    // Clearing the surface on arming sends neither surface_destroyed nor
    // producer_process_id_changed, although the producer goes from 777 to 0. A listener learns of
    // it from the armed event and its attachment.
    EXPECT_EQ(log.take(), QStringList({"event:armed", "connected_changed:0"}));
    // Path, store generation, producer and connection all change under a single new revision, so a
    // mirror never sees half of the reset.
    EXPECT_EQ(log.last_attachment.revision, revision_before + 1);
    EXPECT_FALSE(adapter->has_surface());
    EXPECT_TRUE(adapter->framebuffer_path().isEmpty());
    EXPECT_EQ(adapter->store_generation(), 0u);
    EXPECT_EQ(adapter->producer_process_id(), 0u);
    EXPECT_FALSE(adapter->connected());

    // Now the two old callbacks run against generation 2 and have to leave no signal behind.
    run_posted();
    EXPECT_TRUE(log.take().isEmpty());
    // The whole message is matched, so a change of its wording or field order has to be made here
    // as well.
    EXPECT_EQ(capture.count_containing("Remote surface adapter: dropped cursor_changed callback session=41 "
                                       "start_generation=1 current_start_generation=2 active=0 "
                                       "reason=stale_or_inactive_registration"),
              1);
    // A stale frame notice is dropped without a log line, unlike the cursor change above.
    EXPECT_EQ(capture.count_containing("dropped frame_ready"), 0);

    // Ready for generation 2: once with the same receiver, which sends nothing more; never another.
    receiver->clear();
    EXPECT_FALSE(adapter->set_transport_ready(1, receiver_id()));
    EXPECT_TRUE(adapter->set_transport_ready(2, receiver_id()));
    // state:7 ends the replay that a ready transport sends, so clearing after it leaves no replay
    // message that could arrive late and spoil the next check.
    ASSERT_TRUE(receiver->wait_for("state:7"));
    receiver->clear();
    EXPECT_TRUE(adapter->set_transport_ready(2, receiver_id()));
    EXPECT_FALSE(adapter->set_transport_ready(2, receiver_id() + 1));
    ASSERT_NO_FATAL_FAILURE(sync_receiver());
    // The one message left is the marker that sync_receiver itself sends. It arrives behind
    // whatever was sent before it, so a second replay would show up in front of it.
    EXPECT_EQ(receiver->texts(), std::vector<std::string>({"state:8"}));
    EXPECT_EQ(log.take(), QStringList({"event:transport_ready", "connected_changed:1"}));
}

// Refused calls and calls without effect have to leave signals, log and revision as they were; the
// return values alone would not show a state change made on the way to a refusal.
TEST_F(remote_adapter_generations, refusals_and_quiet_cases_change_nothing)
{
    Signal_log log(*adapter);
    Log_capture capture;
    EXPECT_FALSE(adapter->set_transport_ready(1, receiver_id())) << "nothing armed";
    EXPECT_FALSE(adapter->arm_start_generation(0));
    EXPECT_TRUE(adapter->disconnect(Reason::closed)) << "never armed: still disconnected";
    EXPECT_FALSE(adapter->retire_start_generation(0, Reason::closed));
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_EQ(capture.count_containing("Remote surface adapter"), 0);
    // Revision 0 is the state before the first arming, so none of the five calls above has
    // published a new attachment.
    EXPECT_EQ(adapter->remote_surface_attachment().revision, 0u);

    ASSERT_TRUE(adapter->arm_start_generation(3));
    // Generation 3 is armed and would be accepted, so it is the receiver id 0 that causes the
    // refusal.
    EXPECT_FALSE(adapter->set_transport_ready(3, 0));
    // Capabilities are taken only while connected.
    Bridge_thread_call([] { qvx_corvix_dispatch_render_scale_supported(session, 3, true); }).finish();
    run_posted();
    EXPECT_EQ(log.take(), QStringList({"event:armed"}));
    EXPECT_FALSE(adapter->retire_start_generation(2, Reason::closed)) << "not the armed generation";
    EXPECT_TRUE(adapter->retire_start_generation(3, Reason::closed));
    // connected_changed is absent because the transport was never ready in generation 3; retiring
    // still reports the disconnect.
    EXPECT_EQ(log.take(), QStringList({"event:disconnected_closed", "disconnected:closed"}));
}

TEST_F(remote_adapter_generations, surfaces_cursors_and_capabilities_signal_what_changed)
{
    Signal_log log(*adapter);
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    log.take();
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/a.qrui", 1, 500));
    Bridge_thread_call([] { qvx_corvix_dispatch_surface_destroyed(session, 1); }).finish();
    // Destroying the first surface set the producer back to 0, so the same process 500 counts as a
    // change again and is signalled a second time.
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/b.qrui", 2, 500));
    EXPECT_EQ(log.take(),
              QStringList({"event:surface_created", "producer_process_id_changed:500", "surface_created",
                           "event:surface_destroyed", "producer_process_id_changed:0", "surface_destroyed",
                           "event:surface_created", "producer_process_id_changed:500", "surface_created"}));
    // The same producer again: no producer change.
    ASSERT_NO_FATAL_FAILURE(announce_surface(1, "/tmp/c.qrui", 3, 500));
    EXPECT_EQ(log.take(), QStringList({"event:surface_created", "surface_created"}));

    // The render scale is reported twice with the same value, and the expected list holds one
    // event and one signal for both.
    Bridge_thread_call([] {
        qvx_corvix_dispatch_cursor_changed(session, 1, 42);
        qvx_corvix_dispatch_render_scale_supported(session, 1, true);
        qvx_corvix_dispatch_render_scale_supported(session, 1, true);
    }).finish();
    run_posted();
    EXPECT_EQ(log.take(), QStringList({"event:cursor_changed", "cursor_changed:42", "event:input_capability_changed",
                                       "render_scale_supported_changed"}));
    EXPECT_TRUE(adapter->render_scale_supported());

    EXPECT_TRUE(adapter->disconnect(Reason::host_ended));
    // The connection falls first and the reason comes last, so a listener of disconnected already
    // sees the adapter unconnected and without a producer. No surface_destroyed is sent for the
    // surface that was still shown.
    EXPECT_EQ(log.take(), QStringList({"connected_changed:0", "event:disconnected_host_ended",
                                       "producer_process_id_changed:0", "disconnected:host_ended"}));
    EXPECT_FALSE(adapter->render_scale_supported()) << "reads false while not connected";
    const QVX_Remote_surface_attachment attachment = adapter->remote_surface_attachment();
    EXPECT_TRUE(attachment.surface_absent);
    EXPECT_TRUE(attachment.render_scale_supported) << "kept in the snapshot";
}

}
}
