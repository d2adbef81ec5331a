/*
 * Plays the worker's end of the provider bridge. A step line arrives at transport_step, is turned
 * into a typed transport call by run_step and is answered as JSON text. In the other direction,
 * deliver_provider_event records each event and answers it in the mode last set by
 * set_delivery_answer. The mode, its text, the count and the last delivery are shared between
 * these calls and guarded by m_mutex.
 */
#include "provider_peer.h"

#include "provider_fixture.h"

#include "remote/provider_bridge_admission.h"
#include "remote/provider_bridge_replies.h"
#include "remote/qvx_corvix_provider_transport.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"

#include "control/control_provider_boundary.h"
#include "tests/corvix/support/call_timing.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/rpc_call.h>

#include <QJsonDocument>

namespace qvx::test {
namespace {

using namespace std::chrono_literals;

QString text(const QJsonArray& args, int at)
{
    return args.at(at).toString();
}

// The call a route or an enumeration step describes: its context JSON is read as the bridge reads it.
QVX_provider_transport_call_context context_of(const QJsonValue& json)
{
    bool ok = false;
    return qvx_provider_transport_call_context_from_json(json.toString().toStdString(), &ok);
}

// The arguments are, from index 1, namespace, class, instance, the target's number, route name,
// argument JSON and context JSON. The route kind at index 0 is left to run_step, which picks the
// transport method by it.
QVX_control_call route_call(const QJsonArray& a)
{
    const QVX_provider_transport_call_context context = context_of(a.at(7));
    QVX_control_call call;
    call.provider_namespace = text(a, 1);
    // An empty instance text selects the class itself: "t.x" with "" is a class target, and "t.x"
    // with "i1" is an instance target.
    call.target = text(a, 3).isEmpty()
                      ? qvx_control_class_target(text(a, 2), static_cast<int>(step_number(a.at(4))))
                      : qvx_control_instance_target(text(a, 2), text(a, 3), static_cast<int>(step_number(a.at(4))));
    call.name = text(a, 5);
    bool ok = false;
    call.arguments = qvx_json_object_from_string(text(a, 6).toStdString(), &ok);
    // The request id and the deadline are fields of the call and not of its context, so they are
    // copied separately from the parsed context.
    call.context = provider_bridge_detail::control_context_of(context);
    call.request_id = context.request_id;
    call.deadline_ns_from_now = context.deadline_ns_from_now;
    return call;
}

// Uses the result and JSON helpers of provider_bridge_detail, so that a step's answer has their
// field names. The extra field is added beside the result's own fields and is left out when no
// name is given.
std::string result_text(const QVX_control_result& result, const char* extra = nullptr, QJsonValue value = {})
{
    QJsonObject object = provider_bridge_detail::result_object(result);
    if (extra)
        object.insert(QString::fromUtf8(extra), value);
    return provider_bridge_detail::json_string(object);
}

std::string run_step(QVX_Corvix_provider_transport& transport, const Provider_step& step)
{
    const QJsonArray& a = step.args;
    if (step.rpc == "resolve_provider_lease") {
        // The transport takes the class first and then the namespace, the reverse of the step's
        // order.
        const int generation = transport.provider_class_lease_generation(text(a, 1), text(a, 0));
        QVX_control_result result = QVX_control_result::success(QVariant());
        // The transport returns a bare number, so success is derived from it: generation 1 gives
        // ok true, and 0 gives ok false with the other result fields left as success set them.
        result.ok = generation > 0;
        return result_text(result, "lease_generation", generation);
    }
    if (step.rpc == "call_provider_route") {
        const QVX_control_call call = route_call(a);
        // Any kind other than "state" goes out as an action, so "Action", which the bridge refuses
        // when it is called directly, is not refused at this point.
        return result_text(text(a, 0) == "state" ? transport.read_provider_state(call)
                                                 : transport.call_provider_action(call));
    }
    if (step.rpc == "enumerate_provider_instances") {
        const QVX_provider_transport_call_context context = context_of(a.at(4));
        QVX_control_instance_page_request request;
        request.provider_class = text(a, 1);
        request.limit = a.at(2).toInt();
        request.cursor = text(a, 3);
        request.context = provider_bridge_detail::control_context_of(context);
        request.request_id = context.request_id;
        request.deadline_ns_from_now = context.deadline_ns_from_now;
        return result_text(transport.enumerate_provider_instances(text(a, 0), request));
    }
    if (step.rpc == "emit_provider_event") {
        QVX_control_provider_event event;
        event.namespace_ = text(a, 0);
        event.provider_class = text(a, 1);
        event.instance_id = text(a, 2);
        // The lease generation is narrowed to int, while the sequence keeps its full 64 bits.
        event.lease_generation = static_cast<int>(step_number(a.at(3)));
        event.sequence = step_number(a.at(4));
        event.event_type = text(a, 5);
        bool ok = false;
        event.payload = qvx_json_object_from_string(text(a, 6).toStdString(), &ok);
        event.correlation_id = text(a, 7);
        return result_text(transport.emit_provider_event(event));
    }
    if (step.rpc == "subscribe_provider_events") {
        QVX_control_provider_event_subscription subscription;
        subscription.namespace_ = text(a, 0);
        subscription.provider_class = text(a, 1);
        subscription.instance_id = text(a, 2);
        subscription.event_type = text(a, 3);
        bool ok = false;
        subscription.filter = qvx_json_object_from_string(text(a, 4).toStdString(), &ok);
        subscription.lease_generation = static_cast<int>(step_number(a.at(5)));
        quint64 id = 0;
        const QVX_control_result result = transport.subscribe_provider_events(subscription, {}, &id);
        // The id stays 0 unless the transport writes one. It is printed as text because a reader
        // that takes JSON numbers as doubles would round ids above 2^53.
        return result_text(result, "subscription_id", QString::number(id));
    }
    if (step.rpc == "unsubscribe_provider_events")
        return result_text(transport.unsubscribe_provider_events(step_number(a.at(0))));
    return "{\"error\":\"unknown step\"}";
}

} // namespace

std::string provider_peer_name(std::uint64_t index)
{
    return "qvx_hosted_worker_host_" + std::to_string(index);
}

// The calls are exported before the name is assigned, so whoever finds the peer by its name finds
// them in place. Each export returns a function that withdraws it, kept for the destructor.
Provider_peer::Provider_peer(const std::string& name)
{
    m_withdrawals.push_back(export_rpc_impl<provider_peer_rpc::transport_step>());
    m_withdrawals.push_back(export_rpc_impl<provider_peer_rpc::set_delivery_answer>());
    m_withdrawals.push_back(export_rpc_impl<provider_peer_rpc::deliveries>());
    m_withdrawals.push_back(export_rpc_impl<provider_peer_rpc::measure_actions>());
    assign_name(name);
}

// destroy() comes first, while the members that the handlers use still exist; then the exports are
// withdrawn in the reverse of the order they were made.
Provider_peer::~Provider_peer()
{
    destroy();
    for (auto it = m_withdrawals.rbegin(); it != m_withdrawals.rend(); ++it)
        (*it)();
}

std::string Provider_peer::transport_step(const std::string& bridge, const std::string& token,
                                          const std::string& step)
{
    const auto parsed = parse_provider_step(step);
    if (!parsed)
        return "{\"error\":\"not a step\"}";
    // The name is asked afresh: the tests make a new bridge under the same name while this peer lives.
    corvix::s_mproc->instance_name_cache.invalidate_name(bridge);
    // The transport lives for this one step, so nothing it caches carries over to the next. Events
    // of a subscription made here arrive through deliver_provider_event.
    const auto transport = qvx_make_corvix_provider_transport(bridge, token);
    return run_step(*transport, *parsed);
}

// The meaning of the text depends on the mode: for "echo" it is the name of the instance to send
// deliveries to, for "silent" it is unused, and for any other mode it is the literal answer. Both
// change under one lock, so a delivery never sees a new mode with an old text.
std::string Provider_peer::set_delivery_answer(const std::string& mode, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
    m_text = text;
    return {};
}

// One transport and one prepared call serve all the timed calls, so building them stays out of the
// measured times. Each timed call reports whether its action succeeded.
std::string Provider_peer::measure_actions(const std::string& bridge, const std::string& token,
                                           std::uint64_t calls)
{
    const auto transport = qvx_make_corvix_provider_transport(bridge, token);
    const QVX_control_call call = benchmark_action();
    const corvix::test::Call_timing timing = corvix::test::time_calls(
        calls, 0, [&](std::uint64_t) { return transport->call_provider_action(call).ok; });
    return "{\"p50_ns\":" + std::to_string(timing.p50_ns) + ",\"p99_ns\":" + std::to_string(timing.p99_ns) +
           ",\"calls_per_s\":" + std::to_string(timing.calls_per_s) + "}";
}

std::string Provider_peer::deliveries()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // m_last is already JSON text and goes in without quotes, as a nested object.
    return "{\"count\":" + std::to_string(m_count) + ",\"last\":" + m_last + "}";
}

std::string Provider_peer::deliver_provider_event(const std::string& token, const std::string& provider_namespace,
                                                  const std::string& class_id, const std::string& instance_id,
                                                  std::uint32_t lease_generation, std::uint64_t subscription_id,
                                                  std::uint64_t emitter, const std::string& event_type,
                                                  const std::string& payload_json,
                                                  const std::string& correlation_id)
{
    QJsonObject delivery;
    delivery["token"] = QString::fromStdString(token);
    delivery["namespace"] = QString::fromStdString(provider_namespace);
    delivery["class_id"] = QString::fromStdString(class_id);
    delivery["instance_id"] = QString::fromStdString(instance_id);
    // QJsonValue has no unsigned constructor, and qint64 holds every 32-bit value. The two 64-bit
    // ids below are written as text to keep all their digits.
    delivery["lease_generation"] = static_cast<qint64>(lease_generation);
    delivery["subscription_id"] = QString::number(subscription_id);
    delivery["emitter"] = QString::number(emitter);
    delivery["event_type"] = QString::fromStdString(event_type);
    // The payload stays an escaped string and is not parsed, so a test can compare the exact text
    // that was delivered.
    delivery["payload"] = QString::fromStdString(payload_json);
    delivery["correlation_id"] = QString::fromStdString(correlation_id);
    const std::string last = provider_bridge_detail::json_string(delivery);
    std::string mode;
    std::string answer;
    {
        // The delivery is counted in every mode, even when no answer follows. Mode and text are
        // copied out so that the lock is free during the echo, which may wait up to 20 seconds and
        // would otherwise block deliveries and set_delivery_answer.
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_last = last;
        mode = m_mode;
        answer = m_text;
    }
    if (mode == "silent") {
        // Marking the reply as deferred keeps the empty string below from being sent as the
        // answer, so the caller is left waiting.
        corvix::s_tl_rpc_reply_deferred = true;
        return {};
    }
    if (mode == "echo") {
        // In this mode the stored text is an instance name, resolved again for each delivery.
        const std::uint64_t bridge = corvix::get_instance_id(answer);
        // The whole delivery record travels back as the event's last argument. Waiting for the
        // reply before returning means that this delivery is not answered until its echo has been,
        // which keeps echoes in order when deliveries come one after another.
        const std::string reply = corvix::Transceiver::rpc_async_impl<worker_event_rpc::emit_processor_event>(
                                      bridge, std::uint64_t{1}, std::uint64_t{1}, std::string("provider"),
                                      std::string("events"), std::int32_t{0}, 0.0, last)
                                      .get_until(std::chrono::steady_clock::now() + 20s);
        // An empty reply means that the echo was accepted and gives host code 0; any text in it is
        // taken as a refusal and gives 2.
        return reply.empty() ? "{\"host_code\":0,\"unsubscribe_after_delivery\":false}"
                             : "{\"host_code\":2,\"unsubscribe_after_delivery\":false}";
    }
    return answer;
}

} // namespace qvx::test
