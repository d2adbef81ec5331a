// remote_probe provider [--peer] < STEPS: the provider bridge of one worker start over the router of the
// provider tests, published as "qvx_provider_bridge_1", its events going to the worker host stand-in of the
// peer (with --peer, one remote_probe swarm node). One JSON line is answered per step line:
// {"rpc":NAME,"args":[…]} the bridge's reply verbatim (the token first among the arguments), or with --peer
// (the arguments without the token) the result of the peer's transport, or {"error":…} when the line
// cannot reach the peer (longer than one message holds); {"op":"clear"} clears the bridge
// ({}); {"op":"publish","count":N} publishes N events "tick" of "t.x" in the router, which the peer echoes as
// JSON worker events of (1, 1): {"delivered","echoed_in_order"}, delivered as the peer counted them (without
// a peer, as the router did).

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/worker_event_handler_registry.h"
#include "tests/remote/events/event_swarm.h"
#include "tests/remote/provider/provider_fixture.h"
#include "tests/remote/provider/provider_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>

namespace qvx::remote_probe {
namespace {

constexpr const char* bridge_name = "qvx_provider_bridge_1";

void print_line(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The echoes of the peer, in the order they came.
class Echoes {
public:
    void add(const std::string& payload)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_payloads.push_back(payload);
    }
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_payloads, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

// True when echo k carries the event published k-th.
bool in_order(const std::vector<std::string>& echoes, int count)
{
    if (static_cast<int>(echoes.size()) != count)
        return false;
    for (int index = 0; index < count; ++index) {
        const QJsonObject echo = QJsonDocument::fromJson(QByteArray::fromStdString(echoes[index])).object();
        const QJsonObject payload = QJsonDocument::fromJson(echo.value("payload").toString().toUtf8()).object();
        if (payload.value("i").toInt(-1) != index)
            return false;
    }
    return true;
}

// Delivered: what the peer counted, or without a peer what the router counted as delivered.
QJsonObject publish(const QVX_control_router& router, Echoes& echoes, int count,
                    const std::function<qint64()>& peer_count)
{
    echoes.take();
    const qint64 peer_before = peer_count ? peer_count() : 0;
    quint64 delivered = 0;
    for (int index = 0; index < count; ++index) {
        QVX_control_provider_event event;
        event.namespace_ = QStringLiteral("t");
        event.provider_class = QStringLiteral("t.x");
        event.event_type = QStringLiteral("tick");
        event.payload = {{QStringLiteral("i"), index}};
        event.sequence = static_cast<quint64>(index);
        const QVX_control_result result = router.publish_provider_event(event);
        if (result.ok)
            delivered += result.payload.toULongLong();
    }
    const qint64 reported = peer_count ? peer_count() - peer_before : static_cast<qint64>(delivered);
    return {{"delivered", reported}, {"echoed_in_order", in_order(echoes.take(), count)}};
}

// The peer's answer to one step line; a line too long for one message, or a call that fails, is answered
// with an error and ends nothing.
std::string peer_step(test::Event_swarm& events, const std::string& line)
{
    try {
        return events.call<test::provider_peer_rpc::transport_step>(
            events.provider_peer(0), std::string(bridge_name), test::provider_token, line);
    } catch (const std::exception& failure) {
        return QJsonDocument(
                   QJsonObject{{"error", QStringLiteral("the step could not be sent to the peer: %1")
                                             .arg(QString::fromUtf8(failure.what()))}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }
}

} // namespace

int run_provider_command(int argc, char** argv)
{
    const bool peer = argc >= 1 && std::strcmp(argv[0], "--peer") == 0;
    test::Event_swarm events("/proc/self/exe", peer ? 1 : 0);
    if (!events.ready())
        return fail(QString::fromStdString(events.why()));
    Echoes echoes;
    auto release = qvx_corvix_register_worker_family_processor_event_handler(
        1, 1,
        [&echoes](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                  const std::string& payload) { echoes.add(payload); },
        {});
    if (peer)
        events.call<test::provider_peer_rpc::set_delivery_answer>(events.provider_peer(0), std::string("echo"),
                                                                  events.bridge_name());
    std::function<qint64()> peer_count;
    if (peer)
        peer_count = [&events] {
            const std::string counted =
                events.call<test::provider_peer_rpc::deliveries>(events.provider_peer(0));
            return static_cast<qint64>(
                QJsonDocument::fromJson(QByteArray::fromStdString(counted)).object().value("count").toInteger());
        };
    test::Provider_router fixture;
    QVX_Corvix_provider_bridge bridge;
    bridge.configure(test::provider_bridge_config(
        fixture.router, peer ? events.provider_peer_name(0) : test::provider_peer_name(3)));
    if (!bridge.assign_name(bridge_name))
        return fail(QStringLiteral("the provider bridge could not be published"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject op = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (op.value("op") == "clear") {
            bridge.clear();
            print_json(QJsonObject());
        } else if (op.value("op") == "publish") {
            print_json(publish(*fixture.router, echoes, op.value("count").toInt(), peer_count));
        } else if (auto step = test::parse_provider_step(line); step && peer) {
            print_line(peer_step(events, line));
        } else if (step && !step->args.isEmpty()) {
            const std::string token = step->args.first().toString().toStdString();
            step->args.removeFirst();
            print_line(test::call_bridge(bridge, token, *step).value_or("{\"error\":\"unknown step\"}"));
        } else {
            print_json({{"error", "unknown step"}});
        }
    }
    bridge.clear();
    release();
    return 0;
}

} // namespace qvx::remote_probe
