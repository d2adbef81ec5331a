/*
 * Calls the exported entries of the UI, event and provider bridges one after another with fixed
 * arguments and returns the replies as one JSON object. The bridge names are first resolved to
 * instance ids; each call then goes through a recorder that turns a thrown std::exception into
 * text, so that one failing entry does not keep the later ones from being called. The
 * unsubscription is the one call that depends on an earlier reply.
 */
#include "bridge_entries_peer.h"

#include "remote/qvx_corvix_provider_rpc.h"
#include "remote/qvx_corvix_ui_rpc.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "tests/remote/events/worker_event_peer.h"
#include "tests/remote/provider/provider_fixture.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <type_traits>

namespace qvx::test {
namespace {

template <typename Call> QString reply_or_error(Call&& call)
{
    try {
        // The choice has to be made at compile time: a void result cannot be handed to
        // fromStdString, so that branch must not be instantiated for one-way calls.
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return {};
        } else {
            return QString::fromStdString(call());
        }
    } catch (const std::exception& error) {
        return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

// Answers 0 for a name whose lookup throws, so that the calls are still made and their outcome
// lands in the replies instead of ending the run here.
std::uint64_t instance_named(const std::string& name)
{
    try {
        return corvix::get_instance_id(name);
    } catch (...) {
        return 0;
    }
}

} // namespace

Bridge_entries_peer::Bridge_entries_peer(const std::string& name)
{
    construct("", 0);
    // Exported before the name is assigned, so that the entry is already there when a caller finds
    // the peer by its name.
    m_withdrawals.push_back(export_rpc_impl<bridge_entries_peer_rpc::call_bridge_entries>());
    assign_name(name);
}

Bridge_entries_peer::~Bridge_entries_peer()
{
    // Withdraws in the reverse order of the exports, and before destroy(), while the transceiver
    // is still constructed.
    for (auto it = m_withdrawals.rbegin(); it != m_withdrawals.rend(); ++it)
        (*it)();
    destroy();
}

std::string Bridge_entries_peer::call_bridge_entries(const std::string& ui_bridge,
                                                     const std::string& event_bridge,
                                                     const std::string& provider_bridge,
                                                     const std::string& token)
{
    using Ui = QVX_Corvix_ui_bridge;
    using Events = QVX_Corvix_worker_family_event_bridge;
    using Provider = QVX_Corvix_provider_bridge;
    constexpr std::uint64_t session = bridge_entries_session;
    constexpr std::uint64_t start = bridge_entries_generation;
    const std::uint64_t ui = instance_named(ui_bridge);
    const std::uint64_t events = instance_named(event_bridge);
    const std::uint64_t provider = instance_named(provider_bridge);
    QJsonObject replies;
    // Runs the call at once, so the lambdas may capture locals by reference. The entry name is the
    // key in the answer, and a repeated name would overwrite the earlier reply.
    const auto record = [&](const char* entry, auto&& call) { replies[entry] = reply_or_error(call); };

    record("surface_created", [&] {
        return Ui::rpc_surface_created(ui, session, start, "/surface.qrui", 5, corvix::s_mproc_id);
    });
    record("surface_destroyed", [&] { return Ui::rpc_surface_destroyed(ui, session, start); });
    record("cursor_changed", [&] { return Ui::rpc_cursor_changed(ui, session, start, 4); });
    // The lambdas from here to render_scale_supported return nothing, so an empty reply under
    // their names means just that the call did not throw.
    record("frame_ready", [&] { Ui::rpc_frame_ready(ui, session, start, 5); });
    record("touch_input_supported", [&] { Ui::rpc_touch_input_supported(ui, session, start, true); });
    record("file_drop_supported", [&] { Ui::rpc_file_drop_supported(ui, session, start, false); });
    record("render_scale_supported", [&] { Ui::rpc_render_scale_supported(ui, session, start, true); });

    record("emit_processor_event", [&] {
        return Events::rpc_emit_processor_event(events, session, start, "peer", "log", 2, 1.5, "{}");
    });
    record("publish_native_receipt",
           [&] { return Events::rpc_publish_native_receipt(events, session, start, "cap", "{\"r\":1}"); });
    record("emit_processor_binary_event", [&] {
        // The explicit length 3 keeps the zero byte in the middle of the payload; built from the
        // literal alone, the string would end after its first byte.
        return Events::rpc_emit_processor_binary_event(events, session, start, "peer", "frames", 3, 2.5,
                                                       std::string("\x01\x00\x02", 3),
                                                       wall_clock_ms() + 5000);
    });

    const std::string context = worker_context();
    record("resolve_provider_lease",
           [&] { return Provider::rpc_resolve_provider_lease(provider, token, "t", "t.x"); });
    record("emit_provider_event", [&] {
        return Provider::rpc_emit_provider_event(provider, token, "t", "t.x", "", 0, 1, "tick", "{}", "");
    });
    record("call_provider_route", [&] {
        return Provider::rpc_call_provider_route(provider, token, "action", "t", "t.x", "", 0, "echo",
                                                 "{\"a\":1}", context);
    });
    record("enumerate_provider_instances", [&] {
        return Provider::rpc_enumerate_provider_instances(provider, token, "t", "t.x", 0, "", context);
    });
    record("subscribe_provider_events", [&] {
        return Provider::rpc_subscribe_provider_events(provider, token, "t", "t.x", "", "tick", "{}", 0);
    });
    // The id is read as a JSON string; a number would come out of toString() empty. An "error: "
    // reply is no JSON, so it yields an empty object and the id 0, and the unsubscription below is
    // still called, with 0.
    const std::uint64_t subscription =
        QJsonDocument::fromJson(replies["subscribe_provider_events"].toString().toUtf8())
            .object()
            .value("subscription_id")
            .toString()
            .toULongLong();
    record("unsubscribe_provider_events",
           [&] { return Provider::rpc_unsubscribe_provider_events(provider, token, subscription); });
    // Replies that are JSON themselves are embedded as strings, so a caller parses them a second
    // time.
    return QJsonDocument(replies).toJson(QJsonDocument::Compact).toStdString();
}

std::string bridge_entries_peer_name(std::uint64_t index)
{
    return "bridge_entries." + std::to_string(index);
}

} // namespace qvx::test
