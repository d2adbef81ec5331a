// The event bridge from a worker host's side: a peer process of a test swarm sends JSON and binary events and
// native receipts through the transport, this process is the application with the bridge and the
// registrations. Also the bridge's own start and end, and deferring outside a transported request.

#include "event_swarm.h"

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"
#include "tests/hosted_worker/support/log_capture.h"

#include <corvix/detail/messaging/reader_thread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace qvx::test {
namespace {

using namespace std::chrono_literals;
using namespace worker_event_peer_rpc;
using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

// Replies are compared as exact text: an empty string means the event was accepted, and anything
// else is the reason it was not.
constexpr const char* expired = "Binary delivery deadline expired";
constexpr const char* retired = "Binary delivery receiver was retired";

// One event as a callback received it. JSON and binary events go into the same list, so a test can
// count both.
struct Received {
    std::uint64_t session_id = 0;
    std::string source;
    std::string stream;
    std::int32_t stream_index = 0;
    double timestamp = 0;
    std::string payload;
};

// Each test gets a new swarm with one child and a new bridge. The recording callbacks capture the
// fixture, so they may only run while it is alive.
class remote_events_peer : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.emplace(REMOTE_PROBE, 1);
        // A fatal failure in SetUp skips the test body, so the tests can use `events` without
        // checking it again.
        ASSERT_TRUE(events->ready()) << events->why();
    }
    // `received` and `mutex` are destroyed before `events` takes the bridge down. Retiring the
    // registrations first keeps a late event from reaching a callback whose fixture members are
    // gone.
    void TearDown() override { retire_all(); }

    static void retire_all() { worker_event_detail::retire_all_registrations(); }

    std::string binary(std::uint64_t session, std::uint64_t generation, const std::string& payload,
                       std::int64_t deadline_offset_ms = 5000)
    {
        return events->call<emit_binary>(events->peer(0), events->bridge_name(), session, generation, payload,
                                         deadline_offset_ms);
    }
    std::string json(std::uint64_t session, std::uint64_t generation, const std::string& payload)
    {
        return events->call<emit_json>(events->peer(0), events->bridge_name(), session, generation, payload);
    }
    // A binary call whose answer the test waits for itself.
    corvix::Rpc_handle<std::string> binary_async(std::uint64_t session, const std::string& payload)
    {
        // Goes to the transport directly because Event_swarm::call() waits for the answer, which
        // would block a test that has to act while the reply is still open.
        return corvix::Transceiver::rpc_async_impl<emit_binary>(
            events->peer(0), events->bridge_name(), session, std::uint64_t{1}, payload, std::int64_t{5000});
    }

    // Registers (session, 1) with a JSON callback that records and a binary callback given by the test.
    Worker_event_release register_events(std::uint64_t session,
                                         Processor_binary_event_callback binary_callback)
    {
        return qvx_corvix_register_worker_family_processor_event_handler(
            session, 1,
            [this](std::uint64_t session_id, const std::string& source, const std::string& stream,
                   std::int32_t stream_index, double timestamp, const std::string& payload) {
                // Events from the peer arrive on a thread other than the test's, so every access
                // to the list takes this lock.
                const std::lock_guard<std::mutex> lock(mutex);
                received.push_back({session_id, source, stream, stream_index, timestamp, payload});
            },
            std::move(binary_callback));
    }

    Processor_binary_event_callback record_binary()
    {
        // The handle parameter is left unnamed and goes away with the call. A handle released
        // without fail() sends the empty reply, so recording an event also accepts it.
        return [this](std::uint64_t session_id, const std::string& source, const std::string& stream,
                      std::int32_t stream_index, double timestamp, const std::string& payload, Handle) {
            const std::lock_guard<std::mutex> lock(mutex);
            received.push_back({session_id, source, stream, stream_index, timestamp, payload});
        };
    }

    // Returns a copy made under the lock, so the test can look through it while further events
    // arrive.
    std::vector<Received> received_so_far()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::optional<Event_swarm> events;
    std::mutex mutex;
    std::vector<Received> received;
};

TEST_F(remote_events_peer, binary_payloads_arrive_whole_up_to_the_limit_and_larger_ones_are_refused_unlooked)
{
    std::string full(65536, '\0');
    // 131 is odd, so each run of 256 positions takes every byte value once, starting with 0x00 at
    // position 0. A payload cut at a zero byte or altered by a text conversion would not compare
    // equal.
    for (std::size_t at = 0; at < full.size(); ++at)
        full[at] = static_cast<char>(at * 131 % 256);
    full[1] = '\xff';
    auto release = register_events(5, record_binary());
    struct Case {
        const char* name;
        std::uint64_t session;
        std::string payload;
        std::string reply;
        bool delivered;
    };
    // 65,536 bytes is the largest payload accepted. Session 6 is not registered, yet with one byte
    // more it gets the limit text and not the registration text, which shows that the size is
    // checked before the receiver is looked up.
    const std::vector<Case> cases = {
        {"65,536 bytes with 0x00 and 0xFF", 5, full, "", true},
        {"empty", 5, "", "", true},
        {"65,537 bytes, registered", 5, full + "!", "Binary worker event exceeds its transport limit", false},
        {"65,537 bytes, unregistered", 6, full + "!", "Binary worker event exceeds its transport limit",
         false},
        {"65,536 bytes, unregistered", 6, full, "Binary worker event receiver is not registered", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::size_t before = received_so_far().size();
        EXPECT_EQ(binary(test.session, 1, test.payload), test.reply);
        const auto now = received_so_far();
        // Compares with the count from before the call, so an event delivered twice fails as well
        // as one that was lost or wrongly delivered.
        ASSERT_EQ(now.size(), before + (test.delivered ? 1 : 0));
        if (!test.delivered)
            continue;
        // A plain comparison keeps a failure from printing two 64 KiB payloads.
        EXPECT_TRUE(now.back().payload == test.payload) << "payload changed on the way";
        EXPECT_EQ(now.back().session_id, 5u);
        EXPECT_EQ(now.back().source, "peer");
        EXPECT_EQ(now.back().stream, "frames");
        EXPECT_EQ(now.back().stream_index, 3);
        EXPECT_EQ(now.back().timestamp, 1.5);
    }
}

TEST_F(remote_events_peer, a_deadline_not_ahead_is_answered_as_expired_without_the_callback)
{
    auto release = register_events(7, record_binary());
    // An offset of 0 is no longer ahead once the event arrives, so it counts as expired just like
    // one in the past.
    for (const std::int64_t offset : {std::int64_t{-1000}, std::int64_t{0}}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(binary(7, 1, "late", offset), expired);
    }
    EXPECT_TRUE(received_so_far().empty());
    // The same registration accepts an event in time, so the refusals above came from the deadline
    // and not from a missing receiver.
    EXPECT_EQ(binary(7, 1, "in time", 5000), "");
    EXPECT_EQ(received_so_far().size(), 1u);
}

TEST_F(remote_events_peer, what_the_binary_callback_does_decides_the_reply)
{
    struct Case {
        const char* name;
        Processor_binary_event_callback callback;
        std::string reply;
    };
    // The first answer settles the reply. A second fail() or an exception after it changes
    // nothing, an exception before it becomes the failure text, and a callback that does neither
    // has accepted the event. Only standard exceptions carry their own text; others get a fixed
    // one.
    const std::vector<Case> cases = {
        {"releases at once", [](auto&&...) {}, ""},
        {"fails twice",
         [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double, const std::string&,
            Handle reply) {
             // Only this text reaches the peer; the next call finds the reply already answered.
             reply->fail("first");
             reply->fail("second");
         },
         "first"},
        {"throws a standard exception",
         [](auto&&...) -> void { throw std::runtime_error("decoder rejected the frame"); },
         "decoder rejected the frame"},
        {"throws something else", [](auto&&...) -> void { throw 42; }, "Binary worker event receiver failed"},
        {"fails, then throws",
         [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double, const std::string&,
            Handle reply) {
             reply->fail("first");
             // The bridge still catches this, but the reply went out with "first", so the
             // exception text is not sent.
             throw std::runtime_error("later");
         },
         "first"},
        {"has no binary callback", nullptr, "Binary worker event receiver is unavailable"},
    };
    std::uint64_t session = 100;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A session of its own for every case, from 101 on, keeps one case from meeting the
        // registration of another.
        auto release = register_events(++session, test.callback);
        EXPECT_EQ(binary(session, 1, "frame"), test.reply);
        release();
    }
}

TEST_F(remote_events_peer, a_handle_kept_on_another_thread_answers_when_released)
{
    std::promise<Handle> handed_over;
    // Moving the handle into the promise lets the callback return while the reply stays open; from
    // then on the holder decides when the peer is answered.
    auto release = register_events(
        8, [&handed_over](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                          const std::string&, Handle reply) { handed_over.set_value(std::move(reply)); });
    auto call = binary_async(8, "frame");
    auto handover = handed_over.get_future();
    ASSERT_EQ(handover.wait_for(20s), std::future_status::ready);
    // The task owns the handle. Because the lambda is mutable it can reset its captured copy, and
    // that reset on the consumer thread is what sends the reply.
    std::packaged_task<void()> consume([held = handover.get()]() mutable {
        EXPECT_TRUE(held->still_pending());
        held.reset();
    });
    auto consumed = consume.get_future();
    // Still held: no answer yet, though the bridge's method has long returned.
    EXPECT_EQ(call.wait_until(std::chrono::steady_clock::now() + 300ms),
              corvix::detail::Rpc_wait_status::timed_out);
    std::thread consumer(std::move(consume));
    consumer.join();
    // Released without a failure, so the delayed answer is the same empty text as an immediate
    // one.
    EXPECT_EQ(call.get_until(std::chrono::steady_clock::now() + 20s), "");
}

TEST_F(remote_events_peer, json_events_reach_the_registered_generation_only)
{
    auto release = register_events(9, record_binary());
    EXPECT_EQ(json(9, 1, "{\"a\":1}"), "");
    // A JSON event with no matching registration is dropped and still answered with an empty
    // reply, whereas a binary one is refused with a text. The reply alone therefore cannot show
    // delivery, and the recorded list has to.
    EXPECT_EQ(json(9, 2, "{\"other generation\":1}"), "");
    EXPECT_EQ(json(10, 1, "{\"other session\":1}"), "");
    release();
    EXPECT_EQ(json(9, 1, "{\"released\":1}"), "");
    const auto got = received_so_far();
    // Of the four events only the first matched both session and generation while registered.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "{\"a\":1}");
    EXPECT_EQ(got[0].source, "peer");
    EXPECT_EQ(got[0].stream, "log");
    EXPECT_EQ(got[0].timestamp, 2.5);
}

TEST_F(remote_events_peer, a_json_callback_that_throws_fails_the_call)
{
    auto release = qvx_corvix_register_worker_family_processor_event_handler(
        11, 1,
        [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double, const std::string&) {
            throw std::runtime_error("event schema mismatch");
        },
        nullptr);
    EXPECT_EQ(json(11, 1, "{}"), "error: event schema mismatch");
    // Registered, but without a JSON callback. This is an error and not a silent drop as for an
    // unknown session; only the "error: " prefix is compared, since the rest of the text is not
    // part of the rule.
    auto no_json = qvx_corvix_register_worker_family_processor_event_handler(12, 1, nullptr, nullptr);
    EXPECT_EQ(json(12, 1, "{}").rfind("error: ", 0), 0u);
    // The failed calls left no lease behind: retiring does not wait.
    auto retired_in_time = std::async(std::launch::async, [&] {
        release();
        no_json();
    });
    EXPECT_EQ(retired_in_time.wait_for(10s), std::future_status::ready);
}

TEST_F(remote_events_peer, finalizing_answers_held_replies_and_later_events_find_no_registration)
{
    std::vector<Handle> kept;
    std::mutex kept_mutex;
    std::promise<void> arrived;
    auto release = register_events(13, [&](std::uint64_t, const std::string&, const std::string&,
                                           std::int32_t, double, const std::string&, Handle reply) {
        // The handle is stored before `arrived` is set, so once the test wakes up the list is sure
        // to hold it.
        const std::lock_guard<std::mutex> lock(kept_mutex);
        kept.push_back(std::move(reply));
        arrived.set_value();
    });
    auto call = binary_async(13, "held");
    ASSERT_EQ(arrived.get_future().wait_for(20s), std::future_status::ready);

    // Finalizing must not wait for the holder of the handle: it answers the open reply itself with
    // the retired text.
    qvx_corvix_worker_family_event_bridge_finalize();
    EXPECT_EQ(call.get_until(std::chrono::steady_clock::now() + 20s), retired);
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), "");
    {
        const std::lock_guard<std::mutex> lock(kept_mutex);
        // The handle object outlives the bridge and can still be asked; it only reports that its
        // reply has been given. Dropping it afterwards sends nothing more.
        EXPECT_FALSE(kept.front()->still_pending());
        kept.clear();
    }
    // Its release changes nothing now.
    release();

    // A new bridge: the session's old registration is gone, one made while there was no bridge is served.
    auto release_next = register_events(14, record_binary());
    // The same name as before, because the peer addresses the bridge by name.
    ASSERT_TRUE(qvx_corvix_worker_family_event_bridge_init(events->bridge_name()));
    EXPECT_EQ(json(13, 1, "{}"), "");
    EXPECT_EQ(binary(13, 1, "frame"), "Binary worker event receiver is not registered");
    // Session 13 got an empty JSON reply and a binary refusal, and neither event reached a
    // callback.
    EXPECT_TRUE(received_so_far().empty());
    EXPECT_EQ(json(14, 1, "{\"next\":1}"), "");
    ASSERT_EQ(received_so_far().size(), 1u);
    EXPECT_EQ(received_so_far()[0].payload, "{\"next\":1}");
}

TEST_F(remote_events_peer, receipts_are_accepted_only_from_the_reserved_host_and_capability)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> callback;
        std::uint64_t generation;
        std::string capability;
        std::string reply;
    };
    // The process id of the only child, which is the sender the registration reserves. The sender
    // has to match this as well as the capability.
    const std::uint64_t host = events->swarm().node_process_id(0);
    // The registration is the same in every case but for its callback, and the event varies. A
    // wrong generation finds no entry at all, while a wrong capability finds the entry and fails
    // its provenance check. The peer gets a fixed text when the callback throws, so "disk" does
    // not reach it, unlike the exception text of a binary callback.
    const std::vector<Case> cases = {
        {"accepted", [](const std::string& payload) { return payload == "{}"; }, 1, "cap",
         "qvx.native_receipt.accepted"},
        {"refused", [](const std::string&) { return false; }, 1, "cap",
         "Native receipt retention or persistence was refused"},
        {"callback throws", [](const std::string&) -> bool { throw std::runtime_error("disk"); }, 1, "cap",
         "Native receipt retention or persistence failed"},
        {"another capability", [](const std::string&) { return true; }, 1, "cap2",
         "Native receipt provenance does not match the reserved host"},
        {"another generation", [](const std::string&) { return true; }, 2, "cap",
         "Native receipt capability is not registered"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto release =
            qvx_corvix_register_worker_family_native_receipt_handler(1, 1, host, "cap", test.callback);
        EXPECT_EQ(events->call<publish_receipt>(events->peer(0), events->bridge_name(), std::uint64_t{1},
                                                test.generation, test.capability, std::string("{}")),
                  test.reply);
        // The next case registers the same session and generation, so this entry has to go first.
        release();
    }
    // Registered for another host: this peer is refused.
    auto release = qvx_corvix_register_worker_family_native_receipt_handler(
        1, 1, corvix::test::swarm_process_id(90), "cap", [](const std::string&) { return true; });
    EXPECT_EQ(events->call<publish_receipt>(events->peer(0), events->bridge_name(), std::uint64_t{1},
                                            std::uint64_t{1}, std::string("cap"), std::string("{}")),
              "Native receipt provenance does not match the reserved host");
}

// JSON events from this process call the bridge directly; binary events go through the transport like any
// other, since their replies are deferred.
TEST_F(remote_events_peer, callers_in_the_application_s_own_process)
{
    // A default id belongs to no thread, so the comparison below also fails if the callback never
    // ran. No lock is needed because the callback is expected on this very thread.
    std::thread::id json_thread;
    std::promise<Handle> handed_over;
    auto release = qvx_corvix_register_worker_family_processor_event_handler(
        15, 1,
        [&json_thread](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                       const std::string&) { json_thread = std::this_thread::get_id(); },
        [&handed_over](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                       const std::string&, Handle reply) { handed_over.set_value(std::move(reply)); });
    const std::uint64_t bridge = corvix::get_instance_id(events->bridge_name());
    EXPECT_EQ(QVX_Corvix_worker_family_event_bridge::rpc_emit_processor_event(bridge, 15, 1, "app", "log", 0,
                                                                              0.0, "{}"),
              "");
    // Equal ids show that the callback ran inside the call above and not on a transport thread.
    EXPECT_EQ(json_thread, std::this_thread::get_id());

    // The deadline is an absolute wall-clock time in milliseconds, here 5 s ahead.
    auto call = corvix::Transceiver::rpc_async_impl<worker_event_rpc::emit_processor_binary_event>(
        bridge, std::uint64_t{15}, std::uint64_t{1}, std::string("app"), std::string("frames"),
        std::int32_t{0}, 0.0, std::string("frame"), wall_clock_ms() + 5000);
    auto handover = handed_over.get_future();
    ASSERT_EQ(handover.wait_for(20s), std::future_status::ready);
    Handle held = handover.get();
    // The handle is still held, so the call has to stay open even though the caller and the bridge
    // are in one process.
    EXPECT_EQ(call.wait_until(std::chrono::steady_clock::now() + 100ms),
              corvix::detail::Rpc_wait_status::timed_out);
    // The failure text is the answer; releasing the handle after it must not replace it with an
    // empty one.
    held->fail("consumer gave up");
    held.reset();
    EXPECT_EQ(call.get_until(std::chrono::steady_clock::now() + 20s), "consumer gave up");
}

TEST_F(remote_events_peer, the_bridge_keeps_its_first_name_until_finalized)
{
    const hosted_worker_test::Log_capture log;
    const std::string name = events->bridge_name();
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), name);
    // Starting again under the same name succeeds and logs nothing, so repeated initialisation is
    // harmless.
    EXPECT_TRUE(qvx_corvix_worker_family_event_bridge_init(name));
    EXPECT_TRUE(log.lines().empty());
    // A different name is refused with one log line, and the running bridge keeps its name. An
    // instance id of 0 means that no receiver is known by that name.
    EXPECT_FALSE(qvx_corvix_worker_family_event_bridge_init("another_name"));
    EXPECT_EQ(log.count_containing(
                  QString::fromStdString("Worker-family event bridge is already initialized as: " + name)),
              1);
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), name);
    EXPECT_NE(corvix::get_instance_id(name), 0u);
    EXPECT_EQ(corvix::get_instance_id("another_name"), 0u);

    qvx_corvix_worker_family_event_bridge_finalize();
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), "");
    EXPECT_EQ(corvix::get_instance_id(name), 0u);
    // Only after finalizing is another name accepted. The fixture's teardown ends this bridge too,
    // since finalizing takes no name.
    EXPECT_TRUE(qvx_corvix_worker_family_event_bridge_init("another_name"));
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), "another_name");
    EXPECT_NE(corvix::get_instance_id("another_name"), 0u);
}

TEST_F(remote_events_peer, deferring_needs_a_transported_request_for_the_target)
{
    // A bare receiver whose instance id the hand-made requests below can name.
    struct Target : corvix::Derived_transceiver<Target> {
        Target() { construct("", 0); }
    };
    Target target;
    QVX_Deferred_rpc_replies replies;
    // Per-thread flag that tells the transport not to send the method's return value. It is
    // cleared here so that the check at the end shows that no refused attempt has set it.
    corvix::s_tl_rpc_reply_deferred = false;
    // No message is being handled on this thread, so there is no caller whose reply could be
    // deferred.
    EXPECT_THROW(replies.defer_string_reply(target, wall_clock_ms() + 5000), std::logic_error);

    // A request to another receiver, or one nobody waits for, is no better.
    corvix::Message_prefix request{};
    request.sender_instance_id = events->swarm().node_process_id(0);
    // A function instance id of 0 marks a request nobody waits for, so this attempt fails although
    // the receiver matches.
    request.function_instance_id = 0;
    request.receiver_instance_id = target.instance_id();
    // Makes this thread look as if it were handling the request. Later changes to `request` show
    // through the pointer, so each attempt only edits the fields it needs.
    corvix::s_tl_current_message = &request;
    EXPECT_THROW(replies.defer_string_reply(target, wall_clock_ms() + 5000), std::logic_error);
    // Any id other than 0 makes somebody wait; now the receiver is the one thing that is wrong.
    request.function_instance_id = 77;
    request.receiver_instance_id = target.instance_id() + 1;
    EXPECT_THROW(replies.defer_string_reply(target, wall_clock_ms() + 5000), std::logic_error);

    // A closed set makes no handle and leaves the method's own reply to be sent.
    request.receiver_instance_id = target.instance_id();
    // The request is now valid in every respect, so the null handle below comes from the closed
    // set alone. A closed set is an expected state and not a misuse, hence null and no exception.
    replies.close(retired);
    EXPECT_EQ(replies.defer_string_reply(target, wall_clock_ms() + 5000), nullptr);
    EXPECT_FALSE(corvix::s_tl_rpc_reply_deferred);
    // The pointer is per thread and would outlive `request`, which is a local, so code run later
    // on this thread would read a destroyed message.
    corvix::s_tl_current_message = nullptr;
}

} // namespace
} // namespace qvx::test
