// A worker's provider action through its transport and the application's bridge, against the same action
// called on the router directly: p50, p99 and the rate of each, and the ratios. This process is the
// application's, the coordinator of a test swarm with the bridge; the worker host is a remote_probe swarm node,
// which times its own calls. The provider echoes its arguments and records nothing worth the name.
// Usage: provider_transport_benchmark [calls], 10000 by default.

#include "tests/corvix/support/call_timing.h"
#include "tests/remote/events/event_swarm.h"
#include "tests/remote/provider/provider_fixture.h"
#include "tests/remote/provider/provider_peer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace qvx;
    const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    test::Event_swarm events(REMOTE_PROBE, 1);
    if (!events.ready()) {
        std::fprintf(stderr, "%s\n", events.why().c_str());
        return 1;
    }
    test::Provider_router fixture;
    QVX_Corvix_provider_bridge bridge;
    bridge.configure(test::provider_bridge_config(fixture.router, events.provider_peer_name(0)));
    if (!bridge.assign_name("qvx_provider_bridge_1"))
        return 1;
    const QJsonObject transported = QJsonDocument::fromJson(
        QByteArray::fromStdString(events.call<test::provider_peer_rpc::measure_actions>(
            events.provider_peer(0), std::string("qvx_provider_bridge_1"), test::provider_token, calls)))
                                        .object();
    const QVX_control_call call = test::benchmark_action();
    const corvix::test::Call_timing direct = corvix::test::time_calls(calls, 0, [&](std::uint64_t) {
        return fixture.router
            ->call_action(call.target, call.name, call.arguments, call.request_id, call.context,
                          call.deadline_ns_from_now)
            .ok;
    });
    fixture.calls->taken();
    const double transported_p50 = transported.value("p50_ns").toDouble();
    const double transported_rate = transported.value("calls_per_s").toDouble();
    QJsonObject report{{"calls", static_cast<qint64>(calls)},
                       {"transport", transported},
                       {"direct", QJsonObject{{"p50_ns", static_cast<qint64>(direct.p50_ns)},
                                              {"p99_ns", static_cast<qint64>(direct.p99_ns)},
                                              {"calls_per_s", static_cast<qint64>(direct.calls_per_s)}}},
                       {"p50_ratio", direct.p50_ns > 0 ? transported_p50 / direct.p50_ns : 0.0},
                       {"rate_ratio", transported_rate > 0 ? direct.calls_per_s / transported_rate : 0.0}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    bridge.clear();
    return 0;
}
