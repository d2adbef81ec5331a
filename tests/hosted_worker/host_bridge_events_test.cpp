// A worker's JSON events on their way to the application's real worker-family event bridge, published in
// this lone swarm: a plug-in's plain events through the host's event transport, and a family adapter's
// events through the callback the host hands to the adapter. Each reaches the registration of its start.
#include "host_fixture.h"

#include "hosted_worker/corvix_worker_event_transport.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"

#include <corvix/detail/coordinator_calls.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Hosted_worker_host;

// Session id, source, stream, stream index, time stamp and payload of one JSON event the bridge handed on.
using Received = std::tuple<std::uint64_t, std::string, std::string, std::int32_t, double, std::string>;

// The bridge under the name "events" and a registration of the fixture's start (session 7, generation 3)
// that records the JSON events it is handed.
class hosted_worker_host_bridge : public hosted_worker_host {
protected:
    void SetUp() override
    {
        hosted_worker_host::SetUp();
        ASSERT_TRUE(qvx::qvx_corvix_worker_family_event_bridge_init("events"));
        // The registration is keyed by session and generation. Binary events go to the second
        // handler, which ignores them, so they never show up in the recorded list.
        release = qvx::qvx_corvix_register_worker_family_processor_event_handler(
            7, 3,
            [this](std::uint64_t session_id, const std::string& source, const std::string& stream,
                   std::int32_t stream_index, double timestamp, const std::string& payload) {
                // The event is recorded before the wait, and the wait gives up the mutex, so a
                // test can look at or release an event whose answer is still outstanding.
                std::unique_lock lock(mutex);
                received.emplace_back(session_id, source, stream, stream_index, timestamp, payload);
                // While nothing is held back, the count goes up and down under one lock and is
                // never seen above zero from outside.
                ++held;
                changed.wait(lock, [this] { return !holding; });
                --held;
            },
            [](auto&&...) {});
    }
    void TearDown() override
    {
        // A test that ended early may have left a handler waiting; it is let go before its
        // registration is withdrawn and the bridge is finalized.
        hold(false);
        // Empty when the setup failed before it got as far as registering.
        if (release)
            release();
        qvx::qvx_corvix_worker_family_event_bridge_finalize();
        hosted_worker_host::TearDown();
    }

    std::vector<Received> taken()
    {
        // Reading also empties the list, so each case compares only the events it caused itself.
        const std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }

    // The JSON events that reach the registration wait for this to be false before they are answered.
    void hold(bool held_back)
    {
        const std::lock_guard lock(mutex);
        holding = held_back;
        changed.notify_all();
    }
    int held_events()
    {
        const std::lock_guard lock(mutex);
        return held;
    }

    qvx::Worker_event_release release;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int held = 0;
    std::vector<Received> received;
};

TEST_F(hosted_worker_host_bridge, plain_json_events_reach_the_registration_of_their_start)
{
    // Zero means that the name was not resolved. It must be ruled out, as the second case passes
    // zero on purpose to have the name looked up for each event.
    const std::uint64_t bridge = corvix::detail::resolve_instance_at_coordinator("events");
    ASSERT_NE(bridge, 0u);
    const struct {
        const char* name;
        std::uint64_t bridge_instance_id;
        std::uint64_t generation;
        bool delivered;
    } cases[] = {
        {"the bridge resolved at the start", bridge, 3, true},
        {"the bridge resolved by name for each event", 0, 3, true},
        {"another start of the session", bridge, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvx::Corvix_worker_event_transport transport("events", c.bridge_instance_id, 7, c.generation);
        EXPECT_EQ(transport.emit_event_json({"worker", "status", 2, 1.5, R"({"n":1,"text":"ä\u0000"})"}), 0)
            << "a JSON event is answered with nothing, delivered or not";
        const std::vector<Received> expected =
            c.delivered
                ? std::vector<Received>{{7, "worker", "status", 2, 1.5, R"({"n":1,"text":"ä\u0000"})"}}
                : std::vector<Received>{};
        // No polling is needed: the emitting call comes back only once the event has been
        // answered. Generation 4 finds no registration, since the fixture's is for 3, yet the call
        // still returns 0.
        EXPECT_EQ(taken(), expected);
    }
}

TEST_F(hosted_worker_host_bridge, a_binary_event_from_another_thread_is_not_held_behind_a_json_event_awaiting_its_answer)
{
    const std::uint64_t bridge = corvix::detail::resolve_instance_at_coordinator("events");
    ASSERT_NE(bridge, 0u);
    qvx::Corvix_worker_event_transport transport("events", bridge, 7, 3);
    hold(true);
    // The launch policy forces a thread of its own; a deferred task would not run before get and
    // no event would ever be held.
    std::future<int> json = std::async(std::launch::async, [&transport] {
        return transport.emit_event_json({"worker", "status", 1, 0.5, "{}"});
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held_events() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held_events(), 1) << "the JSON event reached the registration";

    std::future<int> sent = std::async(std::launch::async, [&transport] {
        return transport.emit_event_binary({"worker", "frames", 2, 0.5, QByteArray(16, 'x')});
    });
    // A bounded wait and not get, because the JSON event is released only further down: if the
    // binary event queued behind it, get would never return.
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the binary event waited for the application's answer to the JSON event";
    hold(false);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(json.get(), 0);
    EXPECT_EQ(taken(), (std::vector<Received>{{7, "worker", "status", 1, 0.5, "{}"}}));
}

TEST_F(hosted_worker_host_bridge, a_family_adapter_event_reaches_the_registration_through_the_host_callback)
{
    // A load that worked is answered with a JSON object, hence the check for the brace. The
    // settings name the bridge to which the host sends the adapter's events.
    ASSERT_EQ(host->load_family_worker(
                      std::string(HOSTED_WORKER_TEST_ADAPTERS) + "/libta_family.so", "",
                      R"({"remote_ui_input_protocol_version":2,"event_bridge_name":"events"})", 7, 3, false)
                  .front(),
              '{');
    ASSERT_EQ(host->start("{}", 0, 0, 0, 1.0f), "");
    const std::string payload = R"({"progress":0.5})";
    // The given length decides, not the terminating null: of {"progress":0.5} a length of 2
    // delivers only the brace and the quote, and 0 delivers an empty text.
    const struct {
        const char* name;
        std::uint32_t length;
        std::string delivered;
    } cases[] = {
        {"the whole payload", std::uint32_t(payload.size()), payload},
        {"the payload's given length only", 2, "{\""},
        {"an empty payload", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with a visible character, so that an empty text afterwards proves the callback
        // wrote the terminator. The 64 passed below is this buffer's size.
        std::string error(64, '#');
        // The test plays the adapter here: it calls the static callback directly, with the host as
        // the context pointer.
        EXPECT_EQ(QVX_Hosted_worker_host::event_emit_json_callback(host.get(), 7, 3, "adapter", "progress", 1,
                                                                   2.5, payload.c_str(), c.length, 64,
                                                                   error.data()),
                  0);
        EXPECT_STREQ(error.c_str(), "");
        EXPECT_EQ(taken(), (std::vector<Received>{{7, "adapter", "progress", 1, 2.5, c.delivered}}));
    }
    ASSERT_EQ(host->stop(), "");
    ASSERT_EQ(host->unload_in_process(), "");
}

}
}
