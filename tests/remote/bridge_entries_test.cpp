// Every blocking entry of the application's bridges, called by a peer process of a test swarm the way a
// worker host calls them: each reaches the real bridge of this process, which hands it on as it hands on a
// host's calls, and brings back the bridge's own reply.

#include "events/event_swarm.h"
#include "provider/provider_fixture.h"
#include "support/bridge_entries_peer.h"

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/worker_event_handler_registry.h"
#include "tests/support/event_wait.h"

#include <corvix/detail/instance_id.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace qvx::test {
namespace {

using Lines = std::vector<std::string>;

// What the bridges handed on, one line per call.
class Handed_on {
public:
    // Handlers may run on another thread than the test that polls lines(), so both take the lock.
    void add(std::string line)
    {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    Lines lines() const
    {
        const std::lock_guard lock(m_mutex);
        // The copy is made under the lock, so a caller compares a list that no later call can
        // change.
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    Lines m_lines;
};

// The handlers hold a reference to the record, so it has to outlive their registration; the test
// withdraws them before its records go out of scope.
QVX_Ui_surface_handlers recording_ui_handlers(Handed_on& to)
{
    QVX_Ui_surface_handlers handlers;
    // The third argument is left out of the line, so the expected text depends on path and store
    // generation alone.
    handlers.surface_created = [&to](const std::string& path, std::uint64_t store_generation, std::uint64_t) {
        to.add("surface_created " + path + " " + std::to_string(store_generation));
    };
    handlers.surface_destroyed = [&to] { to.add("surface_destroyed"); };
    handlers.cursor_changed = [&to](std::int32_t cursor) {
        to.add("cursor_changed " + std::to_string(cursor));
    };
    handlers.frame_ready = [&to](std::uint64_t store_generation) {
        to.add("frame_ready " + std::to_string(store_generation));
    };
    // Builds a handler that holds its name by value, since the name parameter is gone once the
    // builder returns. A false for file_drop_supported is recorded as "file_drop_supported 0".
    const auto capability = [&to](const char* name) {
        return [&to, name](bool supported) { to.add(std::string(name) + (supported ? " 1" : " 0")); };
    };
    handlers.touch_input_supported = capability("touch_input_supported");
    handlers.file_drop_supported = capability("file_drop_supported");
    handlers.render_scale_supported = capability("render_scale_supported");
    return handlers;
}

QJsonObject object_of(const QString& text)
{
    // Text that is no JSON object gives an empty object; lookups in it then yield false or "", so
    // a bad reply fails an expectation instead of stopping the test.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(remote_bridge_entries,
     each_entry_called_from_a_host_process_reaches_the_real_bridge_and_brings_its_reply)
{
    Event_swarm events(REMOTE_PROBE, 1);
    ASSERT_TRUE(events.ready()) << events.why();
    const std::string ui_bridge = "qvx_remote_entries_ui_bridge";
    ASSERT_TRUE(qvx_corvix_ui_bridge_init(ui_bridge));
    Provider_router provider;
    QVX_Corvix_provider_bridge provider_bridge;
    provider_bridge.configure(provider_bridge_config(provider.router, "qvx_remote_entries_no_host"));
    const std::string provider_bridge_name = "qvx_remote_entries_provider_bridge";
    // Named only after it was configured, so a call that finds the bridge by name meets the router
    // behind it.
    ASSERT_TRUE(provider_bridge.assign_name(provider_bridge_name));

    constexpr std::uint64_t session = bridge_entries_session;
    constexpr std::uint64_t start = bridge_entries_generation;
    Handed_on ui;
    // All handlers are registered before the peer is told to call, under the session and
    // generation constants that go with the peer.
    const auto withdraw_ui =
        qvx_corvix_register_ui_surface_handlers(session, start, recording_ui_handlers(ui), {});
    Handed_on worker_events;
    Worker_event_release release_events = qvx_corvix_register_worker_family_processor_event_handler(
        session, start,
        [&](std::uint64_t, const std::string& source, const std::string& stream, std::int32_t index, double,
            const std::string& payload) {
            // The unnamed id and the double are left out; source, stream, index and payload give
            // "event peer log 2 {}".
            worker_events.add("event " + source + " " + stream + " " + std::to_string(index) + " " + payload);
        },
        // The reply goes, as success, when the handle is let go.
        [&](std::uint64_t, const std::string& source, const std::string& stream, std::int32_t index, double,
            const std::string& payload, std::shared_ptr<QVX_Deferred_rpc_reply>) {
            // Only the payload's size is kept, as its bytes need not be text: index 3 with three
            // bytes gives "binary peer frames 3 3".
            worker_events.add("binary " + source + " " + stream + " " + std::to_string(index) + " " +
                              std::to_string(payload.size()));
        });
    // Bound to the process id of node 0, the one node of this swarm, and to "cap". Its true goes
    // with the accepted reply expected below.
    Worker_event_release release_receipts = qvx_corvix_register_worker_family_native_receipt_handler(
        session, start, events.swarm().node_process_id(0), "cap", [&](const std::string& payload) {
            worker_events.add("receipt " + payload);
            return true;
        });

    const std::uint64_t peer =
        corvix::get_instance_id(bridge_entries_peer_name(events.swarm().node(0).index()));
    // One call makes the peer go through all entries; their replies come back as one object keyed
    // by entry name.
    const QJsonObject replies =
        object_of(QString::fromStdString(events.call<bridge_entries_peer_rpc::call_bridge_entries>(
            peer, ui_bridge, events.bridge_name(), provider_bridge_name, provider_token)));

    struct Reply {
        const char* entry;
        const char* text;
    };
    // The bridges' own answers: the UI bridge's and the event bridge's replies are empty for success.
    const Reply exact[] = {
        {"surface_created", ""},
        {"surface_destroyed", ""},
        {"cursor_changed", ""},
        {"frame_ready", ""},
        {"touch_input_supported", ""},
        {"file_drop_supported", ""},
        {"render_scale_supported", ""},
        {"emit_processor_event", ""},
        {"publish_native_receipt", "qvx.native_receipt.accepted"},
        {"emit_processor_binary_event", ""},
    };
    // A missing entry also reads as "" here and would pass for an empty reply; the count of
    // replies further down closes that gap.
    for (const Reply& reply : exact)
        EXPECT_EQ(replies.value(reply.entry).toString().toStdString(), reply.text) << reply.entry;
    for (const char* entry :
         {"resolve_provider_lease", "emit_provider_event", "call_provider_route",
          "enumerate_provider_instances", "subscribe_provider_events", "unsubscribe_provider_events"}) {
        // A provider reply is itself JSON text inside the outer object, so it is parsed a second
        // time before its "ok" can be read.
        const QJsonObject answer = object_of(replies.value(entry).toString());
        EXPECT_TRUE(answer.value("ok").toBool())
            << entry << ": " << replies.value(entry).toString().toStdString();
    }
    EXPECT_EQ(object_of(replies.value("call_provider_route").toString()).value("payload").toObject(),
              (QJsonObject{{"a", 1}}));
    // Ten exact replies and six provider replies; an entry that is left out or added changes the
    // count.
    EXPECT_EQ(replies.size(), 16);

    // The one-way calls are handed on after the reply-bearing ones before them, in the order sent.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return ui.lines().size() >= 7; }, 10000));
    // Comparing the whole list checks the order as well, and that nothing was handed on twice up
    // to this point.
    EXPECT_EQ(ui.lines(), (Lines{"surface_created /surface.qrui 5", "surface_destroyed", "cursor_changed 4",
                                 "frame_ready 5", "touch_input_supported 1", "file_drop_supported 0",
                                 "render_scale_supported 1"}));
    // Read without polling, unlike the UI lines: each of these three entries has already brought
    // back its reply, checked above.
    EXPECT_EQ(worker_events.lines(),
              (Lines{"event peer log 2 {}", "receipt {\"r\":1}", "binary peer frames 3 3"}));
    const auto calls = provider.calls->taken();
    // Of the six provider entries only the route call may appear among the recorded calls, and
    // just once. It is an ASSERT because the next line reads the first element.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, QStringLiteral("echo"));

    // Undone in reverse order of registration and before the bridges go down: the handlers refer
    // to this test's local records and must not run after it returns.
    release_receipts();
    release_events();
    withdraw_ui();
    provider_bridge.clear();
    qvx_corvix_ui_bridge_finalize();
}

}
}
