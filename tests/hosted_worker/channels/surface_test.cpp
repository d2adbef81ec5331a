// The worker's remote surface as an item sees it through the session: one adapter per session id, the
// adapter's surface announced as the session's own and then as ready, and pointer-cancel numbers handed out
// only for the current identities.
#include "channels_fixture.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_corvix_ui_bridge.h"
#include "tests/support/event_wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace hosted_worker_test {
namespace {

using Access = qvx::Hosted_worker_session_test_access;
using Surface = qvx::QVX_Remote_surface_session;

// Checks the session's remote surface without starting a worker. The tests set the start
// generation or the pointer-cancel counter in the session's state, or arm the adapter for a
// generation, and then call the session or feed the bridge. An attachment is named by session id
// and start generation together, and a call with either one wrong is refused. Signals are recorded
// in lists, so their order and number can be compared afterwards.
class hosted_worker_channels_surface : public Channels_fixture {};

TEST_F(hosted_worker_channels_surface, each_session_id_has_its_own_adapter)
{
    qvx::QVX_Corvix_remote_surface_adapter* first = Access::state(*session).adapter;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->session_id(), 1U);
    EXPECT_EQ(first->parent(), session.get());
    EXPECT_FALSE(session->connected());
    EXPECT_EQ(session->framebuffer_path(), QString());
    const qvx::QVX_Remote_surface_attachment detached = session->remote_surface_attachment();
    EXPECT_EQ(detached.session_id, 1U);
    EXPECT_EQ(detached.start_generation, 0U);
    EXPECT_TRUE(detached.surface_absent);

    QSignalSpy changed(session.get(), &qvx::QVX_Hosted_worker_session::session_id_changed);
    session->set_session_id(7);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(session->findChildren<qvx::QVX_Corvix_remote_surface_adapter*>().size(), 1);
    // The adapter is read from the state again, because the change of id left a single child and
    // first may no longer point to it.
    EXPECT_EQ(Access::state(*session).adapter->session_id(), 7U);
    EXPECT_TRUE(session->ensure_adapter());
    EXPECT_EQ(session->findChildren<qvx::QVX_Corvix_remote_surface_adapter*>().size(), 1);
}

TEST_F(hosted_worker_channels_surface, a_cleanup_detach_is_refused_while_another_one_runs)
{
    // Arming a generation gives the detach something to disconnect; without it no disconnected
    // signal would come and the nested call would not be tried.
    ASSERT_TRUE(Access::state(*session).adapter->arm_start_generation(1));
    QList<bool> nested;
    QObject::connect(session.get(), &Surface::disconnected, [&](Surface::Disconnect_reason reason) {
        EXPECT_EQ(reason, Surface::Disconnect_reason::closed);
        // Runs inside the outer detach, which is still emitting the signal. The refusal keeps a
        // slot from starting a second cleanup in the middle of the first.
        nested.append(session->detach_remote_surface_for_cleanup());
    });
    EXPECT_TRUE(session->detach_remote_surface_for_cleanup());
    EXPECT_EQ(nested, QList<bool>{false});
    EXPECT_TRUE(session->detach_remote_surface_for_cleanup()) << "the flag is cleared afterwards";
    EXPECT_EQ(nested.size(), 1) << "nothing left to disconnect";
}

// Zero is never a valid number here: as the return value of a reservation it means refused, and as
// the argument of send_pointer_cancel it asks for the next free number.
TEST_F(hosted_worker_channels_surface, pointer_cancel_numbers_are_handed_out_only_for_the_current_start)
{
    EXPECT_FALSE(session->send_pointer_cancel(0)) << "before the first start";
    EXPECT_EQ(session->reserve_pointer_cancel_sequence_if_attachment(1, 0), 0U);
    EXPECT_EQ(Access::state(*session).pointer_cancel_sequence, 0U);

    Access::state(*session).start_generation.store(2);
    for (unsigned long long expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(session->reserve_pointer_cancel_sequence_if_attachment(1, 2), expected);
    EXPECT_EQ(session->reserve_pointer_cancel_sequence_if_attachment(1, 1), 0U) << "a stale generation";
    EXPECT_EQ(session->reserve_pointer_cancel_sequence_if_attachment(2, 2), 0U) << "another session";
    EXPECT_FALSE(session->send_pointer_cancel(5)) << "a number not handed out";
    EXPECT_FALSE(session->send_pointer_cancel_if_attachment(1, 1, 3)) << "a stale generation";
    EXPECT_FALSE(session->send_pointer_cancel_if_attachment(1, 2, 4)) << "a number not handed out";
    EXPECT_FALSE(session->send_pointer_cancel_if_attachment(1, 2, 0));
    // The adapter is not connected, so nothing goes out; the number is taken all the same.
    EXPECT_FALSE(session->send_pointer_cancel(0));
    // Numbers 1 to 3 were reserved in the loop and the last send took 4. The refused calls in
    // between, with a stale generation, another session or a number not handed out, left the
    // counter alone.
    EXPECT_EQ(Access::state(*session).pointer_cancel_sequence, 4U);

    // At the largest value the next step would wrap to 0, the value for a refusal, and then repeat
    // numbers already given out. So the counter stays where it is and further requests are
    // refused.
    Access::state(*session).pointer_cancel_sequence = ~0ULL;
    EXPECT_EQ(session->reserve_pointer_cancel_sequence_if_attachment(1, 2), 0U);
    EXPECT_FALSE(session->send_pointer_cancel(0));
    EXPECT_EQ(Access::state(*session).pointer_cancel_sequence, ~0ULL);
}

TEST_F(hosted_worker_channels_surface, a_created_surface_is_announced_and_then_ready)
{
    // The session's state and the adapter both have to hold generation 1, the one the bridge call
    // below names.
    Access::state(*session).start_generation.store(1);
    ASSERT_TRUE(Access::state(*session).adapter->arm_start_generation(1));
    QStringList order;
    QObject::connect(session.get(), &Surface::surface_created, [&] { order.append("surface_created"); });
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::surface_ready,
                     [&] { order.append("surface_ready"); });
    QObject::connect(session.get(), &Surface::producer_process_id_changed,
                     [&](std::uint64_t pid) { order.append(QStringLiteral("producer %1").arg(pid)); });
    // As the bridge's receiving thread does it; the adapter takes the call over to the session's thread.
    std::thread bridge([] { qvx::qvx_corvix_dispatch_surface_created(1, 1, "/tmp/frames", 3, 4242); });
    const bool ready = sorvane::test::wait_until([&] { return order.contains("surface_ready"); });
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    bridge.join();
    ASSERT_TRUE(ready);
    // Requires surface_ready directly after surface_created, so a change of the producer's id may
    // come before or after the pair but not between them.
    EXPECT_EQ(order.indexOf("surface_created") + 1, order.indexOf("surface_ready")) << order.join(", ").toStdString();
    EXPECT_EQ(session->framebuffer_path(), "/tmp/frames");
    EXPECT_EQ(session->store_generation(), 3U);
    EXPECT_EQ(session->producer_process_id(), 4242U);
}

}
}
