// The bridge in a process that founds a swarm alone: its life (init, refusal, replacement, finalisation), its
// exports called directly and through the process's own request ring, and the sends as the frames they write
// into the outbound ring, read back byte for byte and by a stand-in input receiver of this process.

#include "remote/qvx_corvix_ui_bridge.h"

#include "tests/hosted_worker/support/log_capture.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvx {
namespace {

using hosted_worker_test::Log_capture;
using namespace std::chrono_literals;

// A receiver in another process, which does not exist: the own reader drops what is sent to it.
constexpr std::uint64_t absent_receiver = (std::uint64_t{5} << 56) | 4200;

// The text is the one part that varies; its length lets the tests stand on either side of the
// limit, where 65536 bytes are sent and 65537 refused.
qvx_ui_input_message_t key_press(std::string text)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::key_press);
    message.key = 65;
    message.modifiers = remote_modifier::shift;
    message.text = std::move(text);
    message.timestamp = 1234;
    message.scan_code = 38;
    return message;
}

// The presence of file_drop selects the payload format, so the kind stays at its default.
qvx_ui_input_message_t file_drop(std::vector<std::string> paths)
{
    qvx_ui_input_message_t message;
    message.file_drop = Remote_ui_file_drop_event{1, std::move(paths)};
    return message;
}

// A default touch event still counts as a touch, because its presence decides and not its
// contents. It encodes to 36 bytes.
qvx_ui_input_message_t touch_probe()
{
    qvx_ui_input_message_t message;
    message.touch = Remote_ui_touch_event{};
    return message;
}

// Every field is set to something other than zero, so that a field lost or moved on the way shows
// in the byte comparison.
qvx_ui_state_message_t render_scale_state()
{
    qvx_ui_state_message_t state;
    state.kind = static_cast<std::uint32_t>(Remote_ui_state_kind::render_scale);
    state.width = 640;
    state.height = 480;
    state.value = 1.5f;
    state.flag = 1;
    return state;
}

// Copies instead of casting, since the offset need not be aligned for T. The offset is not checked
// against the size, so a caller has to assert the frame's length first.
template <typename T> T field_at(const std::string& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// What a worker host's input receiver gets, kept until the test reads it.
struct Received {
    // Guards the three vectors, which the receiver fills while the test waits or reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> payloads;
    std::vector<qvx_ui_state_message_t> states;
    // Two entries for each call, the session and then the start generation, with inputs and states
    // mixed in order of arrival.
    std::vector<std::uint64_t> ids;
};

// One instance for the whole process, and nothing empties it between tests. A further test that
// used it would have to clear it first, or its counts would include the earlier calls.
Received& received()
{
    static Received instance;
    return instance;
}

// In the worker host's place: another class whose calls carry the input receiver's ids and arguments.
class Stand_in_receiver : public corvix::Derived_transceiver<Stand_in_receiver> {
public:
    // The empty name leaves the receiver unpublished, so senders address it by instance_id(). The
    // instance is constructed before its two calls are exported.
    Stand_in_receiver()
    {
        construct("", 0);
        m_withdraw_input = export_rpc_impl<input_call>();
        m_withdraw_state = export_rpc_impl<state_call>();
    }
    // Undoes the constructor in reverse: both exports are withdrawn while the instance still
    // exists, and then it is destroyed.
    ~Stand_in_receiver() override
    {
        m_withdraw_state();
        m_withdraw_input();
        destroy();
    }

    // Stores the payload undecoded, so that the test itself can decode it and check the status.
    // Ids and payload are added under one lock, so a waiter cannot see one without the other.
    void deliver_ui_input(std::uint64_t session, std::uint64_t generation, const std::string& payload)
    {
        Received& r = received();
        const std::lock_guard lock(r.mutex);
        r.ids.insert(r.ids.end(), {session, generation});
        r.payloads.push_back(payload);
        r.changed.notify_all();
    }
    // Unlike an input, a state arrives as the plain structure and needs no decoding.
    void deliver_ui_state(std::uint64_t session, std::uint64_t generation, qvx_ui_state_message_t state)
    {
        Received& r = received();
        const std::lock_guard lock(r.mutex);
        r.ids.insert(r.ids.end(), {session, generation});
        r.states.push_back(state);
        r.changed.notify_all();
    }

    using input_call = corvix::Transceiver::RPCTC_d<decltype(&Stand_in_receiver::deliver_ui_input),
                                                    &Stand_in_receiver::deliver_ui_input,
                                                    ui_input_rpc::deliver_ui_input_id, false, true>;
    using state_call = corvix::Transceiver::RPCTC_d<decltype(&Stand_in_receiver::deliver_ui_state),
                                                    &Stand_in_receiver::deliver_ui_state,
                                                    ui_input_rpc::deliver_ui_state_id, false, true>;

private:
    // What export_rpc_impl returned; the destructor has to run it before destroy().
    std::function<void()> m_withdraw_input;
    std::function<void()> m_withdraw_state;
};

// A transceiver that holds a name, so that the bridge's publication under it is refused.
class Name_holder : public corvix::Derived_transceiver<Name_holder> {
public:
    explicit Name_holder(const std::string& name) { construct(name, 0); }
};

// Each test founds and ends its own runtime, so instance ids and names do not carry over from one
// test to the next.
class remote_ui_bridge_runtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* argv[] = {"remote_ui_bridge"};
        corvix::init(1, argv);
    }

    void TearDown() override
    {
        // The bridge goes first, while the runtime it is published in still exists. Some tests
        // have already made one of these two calls themselves, so both are also run a second time.
        qvx_corvix_ui_bridge_finalize();
        corvix::detail::finalize_impl();
    }

    // A running byte position that grows with each published frame and does not wrap at the ring's
    // size. Two equal readings around a send therefore show that it wrote nothing.
    static std::uint64_t published_head()
    {
        return corvix::detail::shared(corvix::s_mproc->request_ring->control()->leading_sequence).load();
    }

    // The frame that `send` publishes in this process's request ring, as its bytes.
    template <typename Send> static std::string frame_of(Send&& send)
    {
        // Everything published between the two readings is taken for the frame, so `send` has to
        // be the one writer during that time.
        const std::uint64_t start = published_head();
        send();
        const auto& ring = *corvix::s_mproc->request_ring;
        // The remainder turns the running position into an offset in the ring; the difference of
        // the two positions is the frame's length, padding included.
        return std::string(ring.base() + start % ring.byte_size(), published_head() - start);
    }

    // The prefix of a request from this process to the receiver, without a reply expected.
    static void expect_request_prefix(const std::string& frame, std::uint64_t type_id, std::uint64_t receiver)
    {
        // A fatal failure leaves this function but not the test, which is why the callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_GE(frame.size(), 64u);
        EXPECT_EQ(field_at<std::uint64_t>(frame, 0), corvix::message_magic);
        // The length field counts the whole frame with its padding, not the used bytes alone.
        // Bytes 12 to 15 and 60 to 63 of the prefix are not compared.
        EXPECT_EQ(field_at<std::uint32_t>(frame, 8), frame.size());
        EXPECT_EQ(field_at<std::uint64_t>(frame, 16), type_id);
        EXPECT_EQ(field_at<std::uint64_t>(frame, 24), 0u) << "function-instance id";
        EXPECT_EQ(field_at<std::uint64_t>(frame, 32), corvix::s_mproc_id);
        EXPECT_EQ(field_at<std::uint64_t>(frame, 40), receiver);
        EXPECT_EQ(field_at<std::uint64_t>(frame, 48), 0u) << "reader custody identity";
        EXPECT_EQ(field_at<std::uint32_t>(frame, 56), 0u) << "reader occurrence";
    }

    // Waits until the stand-in receiver holds `count` calls.
    static bool received_calls(std::size_t count)
    {
        Received& r = received();
        std::unique_lock lock(r.mutex);
        // The condition is checked before the first wait, so calls that arrived earlier are not
        // missed. Inputs and states count together, and the result is false after ten seconds.
        return r.changed.wait_for(lock, 10s, [&] { return r.payloads.size() + r.states.size() >= count; });
    }
};

TEST_F(remote_ui_bridge_runtime, init_publishes_the_bridge_whose_exports_reach_the_registered_callbacks)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    EXPECT_EQ(qvx_corvix_ui_bridge_name(), "qvx_ui_bridge_test");
    // Looking the name up proves the publication; the calls below are addressed by this id and not
    // by the name.
    const std::uint64_t bridge = corvix::get_instance_id("qvx_ui_bridge_test");
    ASSERT_NE(bridge, 0u);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // Adds the call and its thread under one lock, so threads[i] belongs to calls[i]. Both the
    // test's thread and the request reader come through here.
    const auto record = [&](std::string call) {
        const std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    };
    // surface_destroyed, touch_input_supported and render_scale_supported stay empty, so that
    // calls to the first two can show that a missing callback is accepted.
    QVX_Ui_surface_handlers handlers;
    handlers.surface_created = [&](const std::string& path, std::uint64_t store, std::uint64_t producer) {
        record("surface_created " + path + " " + std::to_string(store) + " " + std::to_string(producer));
    };
    handlers.cursor_changed = [&](std::int32_t cursor) {
        record("cursor_changed " + std::to_string(cursor));
    };
    handlers.frame_ready = [&](std::uint64_t store) { record("frame_ready " + std::to_string(store)); };
    handlers.file_drop_supported = [&](bool on) { record("file_drop_supported " + std::to_string(on)); };
    const auto unregister = qvx_corvix_register_ui_surface_handlers(5, 2, std::move(handlers), nullptr);

    // Called from this process the exports run on the caller's thread; the reply-bearing ones answer "", also
    // when the callback is empty (surface_destroyed) or the call is dropped (the older start).
    using Bridge = QVX_Corvix_ui_bridge;
    Log_capture capture;
    EXPECT_EQ(Bridge::rpc_surface_created(bridge, 5, 2, "/tmp/f.qrui", 9, 4321), "");
    EXPECT_EQ(Bridge::rpc_surface_destroyed(bridge, 5, 2), "");
    EXPECT_EQ(Bridge::rpc_cursor_changed(bridge, 5, 2, 4), "");
    EXPECT_EQ(Bridge::rpc_cursor_changed(bridge, 5, 1, 6), "");
    // Has no reply to compare. It must leave no trace in either the recorded calls or the log.
    Bridge::rpc_touch_input_supported(bridge, 5, 2, true);

    // As a worker host sends them: one-way requests by the calls' resolved ids, read by this process's own
    // request reader.
    corvix::write_outbound_request<ui_bridge_rpc::frame_ready::request_message>(
        corvix::s_mproc_id, bridge, 0, std::uint64_t{5}, std::uint64_t{2}, std::uint64_t{9});
    corvix::write_outbound_request<ui_bridge_rpc::file_drop_supported::request_message>(
        corvix::s_mproc_id, bridge, 0, std::uint64_t{5}, std::uint64_t{2}, false);

    std::unique_lock lock(mutex);
    // Four entries are due: two from the direct calls and two through the ring. The two calls with
    // empty callbacks and the one for the older start add none.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return calls.size() >= 4; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"surface_created /tmp/f.qrui 9 4321", "cursor_changed 4",
                                               "frame_ready 9", "file_drop_supported 0"}));
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
    // The third entry came through the ring, so it ran on the reader's thread and not on the
    // caller's.
    EXPECT_NE(threads[2], std::this_thread::get_id());
    // The test's own mutex is not held while the registry is at work.
    lock.unlock();
    unregister();
    const auto lines = capture.lines();
    // Counts the whole log and not just the dropped lines, so the accepted calls must have been
    // silent too.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "Corvix UI bridge: dropped cursor_changed callback session=5 start_generation=1 "
              "registered_session=5 registered_start_generation=2 active=1");
}

TEST_F(remote_ui_bridge_runtime, a_refused_name_leaves_no_bridge_and_stays_recorded_until_finalisation)
{
    // Has to exist before the init, and goes away at the end of the test body, before TearDown
    // ends the runtime.
    Name_holder holder("qvx_ui_bridge_taken");
    Log_capture capture;
    EXPECT_FALSE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_taken"));
    EXPECT_EQ(capture.count_containing("Failed to assign UI bridge name: qvx_ui_bridge_taken"), 1);
    EXPECT_EQ(capture.lines().back().level, Log_entry::error);
    // The name is recorded even though the publication failed, so a name that is not empty does
    // not prove that a bridge exists.
    EXPECT_EQ(qvx_corvix_ui_bridge_name(), "qvx_ui_bridge_taken");
    // The refused init has not displaced the holder: the name still leads to it.
    EXPECT_EQ(corvix::get_instance_id("qvx_ui_bridge_taken"), holder.instance_id());
    // No bridge: the sends are refused without writing or logging anything.
    const std::uint64_t head = published_head();
    const std::size_t lines = capture.lines().size();
    EXPECT_FALSE(qvx_corvix_send_ui_input(absent_receiver, 1, 1, key_press("a")));
    qvx_corvix_send_ui_state(absent_receiver, 1, 1, render_scale_state());
    EXPECT_EQ(published_head(), head);
    EXPECT_EQ(capture.lines().size(), lines);

    // Clears the recorded name even though there is no bridge to destroy.
    qvx_corvix_ui_bridge_finalize();
    EXPECT_EQ(qvx_corvix_ui_bridge_name(), "");
}

TEST_F(remote_ui_bridge_runtime, a_second_init_destroys_the_first_bridge_before_it_publishes_the_same_name)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    const std::uint64_t first = corvix::get_instance_id("qvx_ui_bridge_test");
    // The same name can be published again because the first bridge is gone by then; a name still
    // held would be refused, as in the test above.
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    const std::uint64_t second = corvix::get_instance_id("qvx_ui_bridge_test");
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    // The old id is not passed on to the new bridge: a caller that kept it gets an exception and
    // has to look the name up again.
    EXPECT_THROW(QVX_Corvix_ui_bridge::rpc_surface_destroyed(first, 1, 1), corvix::rpc_unavailable);
    EXPECT_EQ(QVX_Corvix_ui_bridge::rpc_surface_destroyed(second, 1, 1), "");
}

TEST_F(remote_ui_bridge_runtime, finalisation_withdraws_registrations_unpublishes_and_refuses_later_sends)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    // Handed in rather than left to the registry, so that the test can watch the finalisation
    // deactivate it.
    auto token = std::make_shared<QVX_Ui_surface_handler_liveness>(3, 1);
    int frames = 0;
    QVX_Ui_surface_handlers handlers;
    handlers.frame_ready = [&frames](std::uint64_t) { ++frames; };
    const auto unregister = qvx_corvix_register_ui_surface_handlers(3, 1, std::move(handlers), token);
    // True means that the request was written, not that it arrived: this receiver does not exist.
    EXPECT_TRUE(qvx_corvix_send_ui_input(absent_receiver, 3, 1, key_press("a")));

    qvx_corvix_ui_bridge_finalize();
    EXPECT_FALSE(token->active());
    EXPECT_EQ(qvx_corvix_ui_bridge_name(), "");
    // 0 is the answer for a name that nobody holds.
    EXPECT_EQ(corvix::get_instance_id("qvx_ui_bridge_test"), 0u);
    Log_capture capture;
    const std::uint64_t head = published_head();
    EXPECT_FALSE(qvx_corvix_send_ui_input(absent_receiver, 3, 1, key_press("a")));
    qvx_corvix_send_ui_state(absent_receiver, 3, 1, render_scale_state());
    EXPECT_EQ(published_head(), head);
    qvx_corvix_dispatch_frame_ready(3, 1, 1);
    EXPECT_EQ(frames, 0);
    // The registration is already withdrawn, so the late action finds nothing to do. It runs
    // before the log is checked and must be silent as well.
    unregister();
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(remote_ui_bridge_runtime, sends_refuse_a_missing_receiver_before_validating_and_log_what_else_fails)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    qvx_ui_input_message_t invalid = key_press("a");
    invalid.kind = 0;
    qvx_ui_input_message_t both = touch_probe();
    // A message may hold a touch or a file drop but not both, so this one is refused when encoded.
    both.file_drop = Remote_ui_file_drop_event{};
    struct Case {
        const char* name;
        std::uint64_t receiver;
        qvx_ui_input_message_t message;
        const char* logged; // empty: nothing
    };
    // The first case has two faults, a receiver of 0 and an invalid kind. Its empty log shows that
    // the receiver is checked first, since an invalid payload would have left a line.
    const Case cases[] = {
        {"no receiver, invalid", 0, invalid, ""},
        {"no receiver, valid", 0, key_press("a"), ""},
        {"invalid kind", absent_receiver, invalid,
         "qvx_corvix_send_ui_input: Invalid remote UI input payload"},
        {"touch and drop", absent_receiver, both,
         "qvx_corvix_send_ui_input: Invalid remote UI input payload"},
        {"text one byte over", absent_receiver, key_press(std::string(65537, 'k')),
         "qvx_corvix_send_ui_input: Invalid remote UI input payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so that the count of one line refers to this case alone.
        Log_capture capture;
        const std::uint64_t head = published_head();
        EXPECT_FALSE(qvx_corvix_send_ui_input(c.receiver, 1, 1, c.message));
        EXPECT_EQ(published_head(), head);
        const auto lines = capture.lines();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].message, c.logged);
            EXPECT_EQ(lines[0].level, Log_entry::debug_info);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    const std::uint64_t head = published_head();
    // This send returns nothing, so the unmoved head is the one sign that it was refused.
    qvx_corvix_send_ui_state(0, 1, 1, render_scale_state());
    EXPECT_EQ(published_head(), head);
}

TEST_F(remote_ui_bridge_runtime, sends_after_the_transport_went_are_logged_failures)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    // Ends the runtime but leaves the bridge in place. The sends therefore get past the check for
    // a bridge and meet the error in the call itself, which they turn into a log line instead of
    // letting the exception out.
    ASSERT_TRUE(corvix::detail::finalize_impl());
    Log_capture capture;
    EXPECT_FALSE(qvx_corvix_send_ui_input(absent_receiver, 1, 1, key_press("a")));
    qvx_corvix_send_ui_state(absent_receiver, 1, 1, render_scale_state());
    const char* const teardown = "Attempted to make an RPC call after teardown or before corvix::init().";
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, QString("qvx_corvix_send_ui_input: ") + teardown);
    EXPECT_EQ(lines[1].message, QString("qvx_corvix_send_ui_state: ") + teardown);
    EXPECT_EQ(lines[1].level, Log_entry::debug_info);
}

TEST_F(remote_ui_bridge_runtime, a_state_message_travels_as_one_112_byte_frame)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    const qvx_ui_state_message_t state = render_scale_state();
    // The session id needs more than 32 bits, so cutting it down on the way would show at offset
    // 64.
    const std::string frame =
        frame_of([&] { qvx_corvix_send_ui_state(absent_receiver, 0x1122334455, 7, state); });
    ASSERT_EQ(frame.size(), 112u);
    ASSERT_NO_FATAL_FAILURE(expect_request_prefix(frame, 0x8000000076554a05, absent_receiver));
    EXPECT_EQ(field_at<std::uint64_t>(frame, 64), 0x1122334455u);
    EXPECT_EQ(field_at<std::uint64_t>(frame, 72), 7u);
    // Little-endian fields: kind 6, width 640 = 0x280 as 80 02, height 480 = 0x1e0 as e0 01, the
    // float 1.5 = 0x3fc00000 as 00 00 c0 3f, then the flag 1 followed by three zero bytes.
    const unsigned char expected_state[20] = {6, 0, 0, 0, 0x80, 2,    0, 0, 0xe0, 1,
                                              0, 0, 0, 0, 0xc0, 0x3f, 1, 0, 0,    0};
    EXPECT_EQ(frame.substr(80, 20), std::string(reinterpret_cast<const char*>(expected_state), 20));
}

TEST_F(remote_ui_bridge_runtime, an_input_request_carries_the_encoded_payload_after_the_two_ids)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    // The length is given because the literal contains zero bytes, at which the string would
    // otherwise end. The 6 before the path is the path's length: 20 bytes in front and 6 of path
    // make 26.
    const std::string drop_golden("QUIF\x01\0\0\0\x01\0\0\0\x01\0\0\0\x06\0\0\0/tmp/x", 26);
    const std::string probe_golden = std::string("QIUT\x01", 5) + std::string(31, '\0');
    struct Case {
        const char* name;
        qvx_ui_input_message_t message;
        std::string payload;
    };
    // The first two payloads are spelled out byte by byte. Those of the key presses come from the
    // encoder itself, so these cases check where the payload lies in the frame and not how it is
    // encoded.
    const Case cases[] = {
        {"file drop", file_drop({"/tmp/x"}), drop_golden},
        {"touch probe", touch_probe(), probe_golden},
        {"key press", key_press("é"), encode_remote_ui_input(key_press("é"))},
        {"largest key press", key_press(std::string(65536, 'k')),
         encode_remote_ui_input(key_press(std::string(65536, 'k')))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool sent = false;
        const std::string frame =
            frame_of([&] { sent = qvx_corvix_send_ui_input(absent_receiver, 42, 3, c.message); });
        EXPECT_TRUE(sent);
        // The 26 bytes of the file drop end at 122 and give a frame of 128; the 36 of the touch
        // probe end at 132 and give 144.
        ASSERT_EQ(frame.size(), (96 + c.payload.size() + 15) / 16 * 16);
        ASSERT_NO_FATAL_FAILURE(expect_request_prefix(frame, 0x8000000076554a04, absent_receiver));
        EXPECT_EQ(field_at<std::uint64_t>(frame, 64), 42u);
        EXPECT_EQ(field_at<std::uint64_t>(frame, 72), 3u);
        // The length without padding, which lets a reader tell the payload from the filling bytes
        // behind it.
        EXPECT_EQ(field_at<std::uint64_t>(frame, 80), c.payload.size()) << "payload length";
        // Counted from the start of this pair of fields: 80 + 16 = 96, where the payload begins.
        EXPECT_EQ(field_at<std::int64_t>(frame, 88), 16) << "payload distance";
        // Compared as a condition, so a mismatch in the largest case does not print 64 KiB of
        // text.
        EXPECT_TRUE(frame.compare(96, c.payload.size(), c.payload) == 0);
    }
}

TEST_F(remote_ui_bridge_runtime, a_receiver_in_this_process_decodes_what_the_sends_wrote)
{
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_ui_bridge_test"));
    Stand_in_receiver receiver;
    const qvx_ui_input_message_t sent[] = {key_press("ok"), file_drop({"/tmp/a", "/tmp/b"}), touch_probe()};
    for (const qvx_ui_input_message_t& message : sent)
        ASSERT_TRUE(qvx_corvix_send_ui_input(receiver.instance_id(), 9, 4, message));
    qvx_corvix_send_ui_state(receiver.instance_id(), 9, 4, render_scale_state());
    // Three inputs and one state. The sends return once the requests are written, so the test has
    // to wait for their delivery.
    ASSERT_TRUE(received_calls(4));

    Received& r = received();
    const std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.payloads.size(), 3u);
    // Relies on the inputs arriving in the order in which they were sent.
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        qvx_ui_input_message_t decoded;
        EXPECT_EQ(decode_remote_ui_input_payload(r.payloads[index], decoded), Remote_ui_input_status::ok);
        EXPECT_EQ(decoded, sent[index]);
    }
    ASSERT_EQ(r.states.size(), 1u);
    const qvx_ui_state_message_t expected = render_scale_state();
    // Compares every byte of the structure, so no field can be left out.
    EXPECT_EQ(std::memcmp(&r.states[0], &expected, sizeof expected), 0);
    EXPECT_EQ(r.ids, (std::vector<std::uint64_t>{9, 4, 9, 4, 9, 4, 9, 4}));
}

}
}
