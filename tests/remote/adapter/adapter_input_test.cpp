// What the adapter sends to the worker's input receiver: the checks in front of each operation, the replay
// of recorded state when the transport becomes ready (never overtaken by input of another thread), and the
// mirroring of another adapter's attachment.

#include "adapter_fixture.h"

#include "remote/qvx_corvix_ui_bridge.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qvx::test {
namespace {

using Adapter = QVX_Corvix_remote_surface_adapter;

class remote_adapter_input : public Adapter_runtime {
protected:
    // Reports what the worker can take as the bridge would, from another thread, and then runs the
    // posted work. The start generation is fixed at 1, so a test has to connect with generation 1
    // before it calls this.
    void report_capabilities(bool touch, bool render_scale)
    {
        Bridge_thread_call([=] {
            ui_bridge_detail::dispatch_handler("touch_input_supported", session, 1,
                                               &QVX_Ui_surface_handlers::touch_input_supported, touch);
            qvx_corvix_dispatch_render_scale_supported(session, 1, render_scale);
        }).finish();
        run_posted();
    }
};

// A touch event that passes the adapter's checks once touch is supported; the receiver describes
// it as touch:1.
Remote_ui_touch_event touch_begin()
{
    return {1, 7, 0, 0, {{1, 1, 10.0, 20.0, 0.5}}};
}

// One connected adapter runs through both tables in order. Each case starts with an empty
// receiver, but the adapter's state carries over, so the cases that need missing support have to
// come first.
TEST_F(remote_adapter_input, each_operation_sends_only_what_its_checks_let_through)
{
    ASSERT_NO_FATAL_FAILURE(connect_adapter(1));
    receiver->clear();
    Signal_log log(*adapter);

    struct Case {
        const char* name;
        std::function<bool(Adapter&)> operation;
        bool result;
        // What reaches the receiver: "" for nothing.
        std::string sent;
        // Compared for state messages alone; input, touch and drop messages are checked by their
        // text.
        float value = 0.0f;
        int flag = 0;
    };
    // Wraps operations that return nothing so that they fit the table; their result is then true
    // by construction, and what reached the receiver is the real check.
    const auto ok = [](auto operation) {
        return [operation](Adapter& a) {
            operation(a);
            return true;
        };
    };
    const Case before_support[] = {
        {"touch before the worker reported support", [](Adapter& a) { return a.send_touch_input(touch_begin()); },
         false, ""},
        {"render scale before support", [](Adapter& a) { return a.send_render_scale_factor(0, 0, 0); }, false,
         ""},
    };
    const Case after_support[] = {
        {"touch once supported", [](Adapter& a) { return a.send_touch_input(touch_begin()); }, true, "touch:1"},
        {"the touch probe is the adapter's own", [](Adapter& a) { return a.send_touch_input({}); }, false, ""},
        {"file drop not supported", [](Adapter& a) { return a.send_file_drop({1, {"/tmp/a"}}); }, false, ""},
        {"render scale withdrawn (0, 0, 0)", [](Adapter& a) { return a.send_render_scale_factor(0, 0, 0); }, true,
         "state:6"},
        {"render scale 0 with an input size", [](Adapter& a) { return a.send_render_scale_factor(0, 100, 100); },
         false, ""},
        {"render scale with a zero input width",
         [](Adapter& a) { return a.send_render_scale_factor(1.5f, 0, 100); }, false, ""},
        {"render scale 20000", [](Adapter& a) { return a.send_render_scale_factor(20000, 0, 0); }, false, ""},
        {"render scale NaN",
         [](Adapter& a) { return a.send_render_scale_factor(std::numeric_limits<float>::quiet_NaN(), 0, 0); },
         false, ""},
        {"render scale released", [](Adapter& a) { return a.release_render_scale(); }, true, "state:6", 0.0f, 1},
        {"cadence -1 goes as 0 with flag 1", ok([](Adapter& a) { a.send_presentation_cadence(-1); }), true,
         "state:8", 0.0f, 1},
        {"cadence infinity goes as 0",
         ok([](Adapter& a) { a.send_presentation_cadence(std::numeric_limits<float>::infinity()); }), true,
         "state:8", 0.0f, 1},
        {"resize 0 x 10 is sent", ok([](Adapter& a) { a.send_resize(0, 10); }), true, "state:1"},
        {"a negative scale is sent", ok([](Adapter& a) { a.send_scale_factor(-2); }), true, "state:4", -2.0f},
        {"an empty text does nothing", ok([](Adapter& a) { a.send_text_input(QString()); }), true, ""},
        {"a text of 65,537 bytes is rejected",
         [](Adapter& a) {
             // The budget is 64 x 1024 = 65,536 bytes and this letter takes one byte in UTF-8, so
             // 65,537 letters are one too many. The next case sits exactly on the limit.
             a.send_text_input(QString(65537, QLatin1Char('x')));
             return true;
         },
         true, ""},
        {"a text of 65,536 bytes passes", ok([](Adapter& a) { a.send_text_input(QString(65536, QLatin1Char('x'))); }), true,
         "input:7"},
        {"a mouse move", [](Adapter& a) { return a.send_mouse_move(3, 4, 1, 0, 9); }, true, "input:1"},
        {"a pointer cancel for another session",
         [](Adapter& a) { return a.send_pointer_cancel_for_attachment(session + 1, 1, 0); }, false, ""},
        {"a pointer cancel for another start",
         [](Adapter& a) { return a.send_pointer_cancel_for_attachment(session, 2, 0); }, false, ""},
        {"a pointer cancel for this start",
         [](Adapter& a) { return a.send_pointer_cancel_for_attachment(session, 1, 0); }, true, "input:11"},
    };
    const auto run = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        receiver->clear();
        EXPECT_EQ(c.operation(*adapter), c.result);
        // The marker sent here arrives after whatever the operation sent. That makes the absence
        // of a message testable without waiting for a timeout.
        ASSERT_NO_FATAL_FAILURE(sync_receiver());
        const auto calls = receiver->calls();
        ASSERT_FALSE(calls.empty());
        // Only the marker may have arrived. The count has to decide, since the marker is a state:8
        // and so is a presentation cadence.
        if (c.sent.empty()) {
            EXPECT_EQ(calls.size(), 1u) << calls.front().text;
            return;
        }
        // First the operation's message, then the marker. Two messages from one operation would
        // fail here as well.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].text, c.sent);
        EXPECT_EQ(calls[0].session_id, session);
        EXPECT_EQ(calls[0].start_generation, 1u);
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: state:6 passes and touch:1 does not. For a render scale the flag tells a release
        // (1) from a withdrawal (0), which are both state:6 with value 0.
        if (c.sent.rfind("state:", 0) == 0) {
            EXPECT_EQ(calls[0].state.value, c.value);
            EXPECT_EQ(calls[0].state.flag, c.flag);
        }
    };
    for (const Case& c : before_support)
        ASSERT_NO_FATAL_FAILURE(run(c));
    // Turns on touch and render scale but not file drop, which is why the file drop case of the
    // second table still expects a refusal.
    report_capabilities(true, true);
    for (const Case& c : after_support)
        ASSERT_NO_FATAL_FAILURE(run(c));

    // Sending text returns nothing, so this signal is how a caller learns that its text was
    // refused.
    EXPECT_TRUE(log.entries().contains("input_rejected:Remote UI input exceeds the 64 KiB text budget"));
    // Sending is laxer than recording: 0 x 10 and -2 went out to the receiver, but a later replay
    // would not repeat them.
    EXPECT_EQ(adapter->initial_state().flags, 0u) << "neither the resize nor the scale was recorded";

    // Disconnected: nothing leaves, states are only recorded.
    ASSERT_TRUE(adapter->disconnect(QVX_Remote_surface_session::Disconnect_reason::closed));
    EXPECT_FALSE(adapter->send_mouse_move(1, 1, 0, 0, 0));
    EXPECT_FALSE(adapter->send_pointer_cancel(0));
    adapter->send_resize(300, 200);
    // Flag 1 stands for a recorded size. The next test, which records a scale too, sees 3.
    EXPECT_EQ(adapter->initial_state().flags, 1u);
}

// State set before the start has to reach the worker first, even when another thread is already
// sending input at the moment the transport becomes ready.
TEST_F(remote_adapter_input, a_ready_transport_replays_recorded_state_before_any_racing_input)
{
    adapter->send_scale_factor(2.0f);
    adapter->send_resize(300, 200);
    // An unusable size does not overwrite the recorded one, so 300 x 200 is what the initial state
    // and the replay carry.
    adapter->send_resize(0, 10);
    adapter->send_visible(true);
    adapter->send_dark_mode(true);
    adapter->send_focus(true);
    // Taken while the adapter lives and called again after it is gone, at the end of the test.
    const auto snapshot = adapter->make_initial_state_snapshotter();
    const qvx_ui_initial_state_t initial = adapter->initial_state();
    EXPECT_EQ(initial.flags, 3u);
    EXPECT_EQ(initial.width, 300);
    EXPECT_EQ(initial.height, 200);
    EXPECT_EQ(initial.scale, 2.0f);

    // Armed but not ready, so the racer's moves are refused until set_transport_ready lets them
    // through. This puts its first accepted move as close to the replay as possible.
    ASSERT_TRUE(adapter->arm_start_generation(1));
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    // The racer stops itself after its twentieth accepted move: left to run until this thread looks again, it
    // could flood the ring past what the receiver reads on a busy machine.
    std::thread racer([&] {
        // A refused move is simply tried again; the counter holds accepted ones, so it never
        // exceeds 20.
        while (!stop.load() && accepted.load() < 20) {
            if (adapter->send_mouse_move(1, 2, 0, 0, 0))
                ++accepted;
        }
    });
    // Kept in a variable and asserted after the join. A failing ASSERT here would leave the test
    // while the thread is joinable, and destroying such a thread ends the process.
    const bool ready = adapter->set_transport_ready(1, receiver_id());
    // Bounds the wait in case the moves are never accepted; the test then fails on its checks
    // instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (accepted.load() < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Needed when the deadline passed first: the racer would otherwise keep looping and the join
    // would not return.
    stop = true;
    racer.join();
    ASSERT_TRUE(ready);
    ASSERT_NO_FATAL_FAILURE(sync_receiver());

    const std::vector<std::string> texts = receiver->texts();
    // Has to be fatal, because the next check forms an iterator eight elements past the beginning.
    ASSERT_GE(texts.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 8),
              std::vector<std::string>({"state:4", "state:1", "state:3", "state:5", "state:2", "touch:0", "drop:0",
                                        "state:7"}));
    const auto calls = receiver->calls();
    EXPECT_EQ(calls[0].state.value, 2.0f);
    EXPECT_EQ(calls[1].state.width, 300) << "the last valid size";
    EXPECT_EQ(calls[1].state.height, 200);
    // The bound leaves out the last entry, the marker of sync_receiver. With 20 accepted moves
    // there are 8 + 20 + 1 = 29 entries, and 8 to 27 are compared.
    for (std::size_t i = 8; i + 1 < texts.size(); ++i)
        EXPECT_EQ(texts[i], "input:1");

    adapter.reset();
    EXPECT_EQ(snapshot().flags, 3u) << "the snapshotter outlives the adapter";
}

// The source talks to the real receiver, while the mirror just follows the source's attachment
// events and hands its own requests to two handlers. The mirror is never armed or made ready
// itself.
TEST_F(remote_adapter_input, a_mirror_applies_the_source_attachment_and_routes_its_requests_back)
{
    Adapter source(session);
    Adapter mirror(session);
    Signal_log log(mirror);
    std::vector<QVX_Remote_surface_attachment_event> events;
    // Events are collected rather than applied directly, so that the test can replay, repeat and
    // alter them.
    QObject::connect(&source, &Adapter::attachment_event, &source,
                     [&](const QVX_Remote_surface_attachment_event& event) { events.push_back(event); });
    std::vector<std::string> routed;
    // Each handler notes the kind and the start generation it was given, for example input:1@4.
    mirror.set_attachment_request_handlers(
        [&](std::uint64_t, std::uint64_t generation, const qvx_ui_input_message_t& message) {
            routed.push_back("input:" + std::to_string(message.kind) + "@" + std::to_string(generation));
        },
        [&](std::uint64_t, std::uint64_t generation, const qvx_ui_state_message_t& message) {
            routed.push_back("state:" + std::to_string(message.kind) + "@" + std::to_string(generation));
        });

    ASSERT_TRUE(source.arm_start_generation(4));
    ASSERT_TRUE(source.set_transport_ready(4, receiver_id()));
    // One event for arming and one for the ready transport; the mirror needs both in this order,
    // as their revisions rise.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events)
        EXPECT_TRUE(mirror.apply_attachment_event(event));
    EXPECT_FALSE(mirror.apply_attachment_event(events.back())) << "the same revision twice";
    // The mirror signals the change of connection but sends no attachment event of its own, which
    // would show here as an entry starting with event:.
    EXPECT_EQ(log.take(), QStringList({"connected_changed:1"}));

    // Builds a surface event by hand from the last real one, with the next revision, so that the
    // missing path is the one thing wrong with it at first.
    QVX_Remote_surface_attachment_event created = events.back();
    created.kind = static_cast<std::int32_t>(Attachment_event_kind::surface_created);
    created.attachment.revision += 1;
    created.attachment.surface_absent = false;
    created.attachment.store_generation = 3;
    EXPECT_FALSE(mirror.apply_attachment_event(created)) << "a surface without a path";
    created.attachment.framebuffer_path = QStringLiteral("/tmp/m.qrui");
    // Accepted with the same revision that was refused a moment ago: a refused event does not use
    // its revision up.
    EXPECT_TRUE(mirror.apply_attachment_event(created));
    EXPECT_FALSE(mirror.apply_attachment_event(created));
    EXPECT_EQ(log.take(), QStringList({"surface_created"}));
    EXPECT_EQ(mirror.framebuffer_path(), "/tmp/m.qrui");
    EXPECT_TRUE(mirror.connected());

    QVX_Remote_surface_attachment other = created.attachment;
    // The revision is newer than the mirror's, so a refusal can be put down to the session alone.
    other.revision += 1;
    other.session_id = session + 1;
    EXPECT_FALSE(mirror.apply_attachment_snapshot(other)) << "another session";

    EXPECT_TRUE(mirror.send_mouse_move(1, 1, 0, 0, 0));
    mirror.send_visible(true);
    EXPECT_FALSE(mirror.send_render_scale_factor(0, 0, 0)) << "the source's worker took no render scale";
    // Both requests carry generation 4, which the mirror took from the source's attachment. The
    // refused render scale left no entry.
    EXPECT_EQ(routed, std::vector<std::string>({"input:1@4", "state:3@4"}));

    // A routed adapter never removes the file on a crash disconnect: the source owns it.
    EXPECT_TRUE(mirror.disconnect(QVX_Remote_surface_session::Disconnect_reason::host_ended));
}

}
}
