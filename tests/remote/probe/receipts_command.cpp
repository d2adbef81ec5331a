// remote_probe receipts: the receipt capability "cap" of (1, 1) is reserved for the first of two peers;
// prints the bridge's reply to each caller: {"registered","other_process","other_capability","same_process",
// "unregistered"}.

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"
#include "tests/remote/events/event_swarm.h"

namespace qvx::remote_probe {

int run_receipts_command(int, char**)
{
    test::Event_swarm events("/proc/self/exe", 2);
    if (!events.ready())
        return fail(QString::fromStdString(events.why()));
    using test::worker_event_peer_rpc::publish_receipt;
    const std::string& bridge = events.bridge_name();
    auto release = qvx_corvix_register_worker_family_native_receipt_handler(
        1, 1, events.swarm().node_process_id(0), "cap", [](const std::string&) { return true; });
    const auto from_peer = [&](int peer, std::uint64_t generation, const std::string& capability) {
        return QString::fromStdString(events.call<publish_receipt>(events.peer(peer), bridge,
                                                                   std::uint64_t{1}, generation, capability,
                                                                   std::string("{\"kept\":true}")));
    };
    QJsonObject replies;
    replies["registered"] = from_peer(0, 1, "cap");
    replies["other_process"] = from_peer(1, 1, "cap");
    replies["other_capability"] = from_peer(0, 1, "other");
    replies["same_process"] = QString::fromStdString(events.call<worker_event_rpc::publish_native_receipt>(
        corvix::get_instance_id(bridge), std::uint64_t{1}, std::uint64_t{1}, std::string("cap"),
        std::string("{\"kept\":true}")));
    replies["unregistered"] = from_peer(0, 2, "cap");
    release();
    print_json(replies);
    return 0;
}

} // namespace qvx::remote_probe
