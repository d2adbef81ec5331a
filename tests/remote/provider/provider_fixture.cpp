/*
 * Builds the router, bridge configuration and sample calls that the provider tests share, and
 * turns step lines into bridge calls. Handlers registered by Provider_router record each call in a
 * shared Provider_calls before answering, so a test can take the list and compare it. The identity
 * "s1", "p", "f", 1 is written in the configuration, the worker context and the benchmark call,
 * and these must change together. A step line goes through parse_provider_step and then
 * call_bridge, which picks the bridge method by name.
 */
#include "provider_fixture.h"

#include "control/control_provider_boundary.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qvx::test {
namespace {

// An index past the end or a value that is not a string gives an empty string, so short argument
// lists reach the bridge as empty texts.
std::string text(const QJsonArray& args, int at)
{
    return args.at(at).toString().toStdString();
}

// The cast keeps the low 32 bits: the text "4294967297" becomes 1.
std::uint32_t u32(const QJsonArray& args, int at)
{
    return static_cast<std::uint32_t>(step_number(args.at(at)));
}

// The request is ignored, so both instances come back whatever the limit or cursor.
QVX_control_instance_page listing(const QVX_control_instance_page_request&)
{
    QVX_control_instance_page page;
    for (const char* id : {"i1", "i2"})
        page.instances.append({QString::fromUtf8(id), {}, {}, {}, {}});
    return page;
}

} // namespace

void Provider_calls::record(const QVX_control_call& call)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

// Takes the list and leaves an empty one under the same lock, so a call is handed out once and a
// second take holds just what was recorded since.
std::vector<QVX_control_call> Provider_calls::taken()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_calls, {});
}

Provider_router::Provider_router(int groups_before)
{
    // The returned group is a temporary that ends with its statement, before the next one is made.
    for (int made = 0; made < groups_before; ++made)
        router->make_provider_group(QStringLiteral("pad"));
    group = router->make_provider_group(QStringLiteral("t"));
    QVX_control_provider_class_descriptor descriptor;
    descriptor.id = QStringLiteral("t.x");
    descriptor.instances_enumerable = true;
    group.register_provider_class(descriptor);
    QVX_control_action_descriptor echo;
    echo.name = QStringLiteral("echo");
    // The handler holds its own shared pointer to the call list, not the Provider_router, so the
    // list stays alive for as long as the router keeps the handler.
    group.register_action(QStringLiteral("t.x"), echo, [calls = calls](const QVX_control_call& call) {
        calls->record(call);
        return QVX_control_result::success(call.arguments);
    });
    QVX_control_state_descriptor read;
    read.name = QStringLiteral("read");
    group.register_state_provider(QStringLiteral("t.x"), read, [calls = calls](const QVX_control_call& call) {
        calls->record(call);
        return QVX_control_result::success(QVariantMap{{QStringLiteral("state"), QStringLiteral("read")}});
    });
    group.register_instance_enumerator(QStringLiteral("t.x"), listing);
}

// Routes and emission are granted by separate lists, so a test can change one of them on the
// returned value and leave the other.
QVX_Corvix_provider_bridge_config provider_bridge_config(std::shared_ptr<QVX_control_router> router,
                                                         std::string host_receiver_name)
{
    QVX_Corvix_provider_bridge_config config;
    config.token = provider_token;
    config.host_receiver_name = std::move(host_receiver_name);
    config.router = std::move(router);
    config.caller_session_id = "s1";
    config.caller_package_id = "p";
    config.caller_family_id = "f";
    config.caller_worker_generation = 1;
    config.route_namespaces = {"t"};
    config.emission_namespaces = {"t"};
    return config;
}

// Session and generation can be varied to describe a caller other than the configured worker;
// package, family and request id stay fixed.
std::string worker_context(std::uint64_t deadline_ns, const char* session, std::uint64_t generation)
{
    QVX_control_call_context context;
    context.caller_session_id = QString::fromUtf8(session);
    context.caller_package_id = QStringLiteral("p");
    context.caller_family_id = QStringLiteral("f");
    context.caller_worker_generation = generation;
    return qvx_provider_transport_call_context_json(context, QStringLiteral("r1"), deadline_ns,
                                                    QVX_provider_request_deadline_policy::deadline);
}

QVX_control_call benchmark_action()
{
    QVX_control_call call;
    call.request_id = QStringLiteral("r1");
    call.provider_namespace = QStringLiteral("t");
    call.name = QStringLiteral("echo");
    call.target = qvx_control_class_target(QStringLiteral("t.x"), 0);
    call.arguments = {{QStringLiteral("k"), QStringLiteral("v")}, {QStringLiteral("n"), 1}};
    call.context.caller_session_id = QStringLiteral("s1");
    call.context.caller_package_id = QStringLiteral("p");
    call.context.caller_family_id = QStringLiteral("f");
    call.context.caller_worker_generation = 1;
    call.deadline_ns_from_now = 1000000000;
    return call;
}

// Text that is not JSON gives a null document and so no step. The number and types of the
// arguments are not checked here, and other keys are ignored.
std::optional<Provider_step> parse_provider_step(const std::string& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!document.isObject() || !document.object().value("rpc").isString() ||
        !document.object().value("args").isArray())
        return std::nullopt;
    return Provider_step{document.object().value("rpc").toString().toStdString(),
                         document.object().value("args").toArray()};
}

// A JSON number passes through a double, which is exact for whole numbers up to 2^53.
// 9007199254740993 written as a number becomes 9007199254740992, but as text it is kept. Text that
// is no number gives 0, as does a missing value.
std::uint64_t step_number(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toULongLong();
    return static_cast<std::uint64_t>(value.toDouble());
}

// The token comes separately, so index 0 is the first argument after it. Here an empty optional
// means an unknown name, while a refusal by the bridge is still a reply.
std::optional<std::string> call_bridge(QVX_Corvix_provider_bridge& bridge, const std::string& token,
                                       const Provider_step& step)
{
    const QJsonArray& a = step.args;
    if (step.rpc == "resolve_provider_lease")
        return bridge.resolve_provider_lease(token, text(a, 0), text(a, 1));
    if (step.rpc == "emit_provider_event")
        return bridge.emit_provider_event(token, text(a, 0), text(a, 1), text(a, 2), u32(a, 3),
                                          step_number(a.at(4)), text(a, 5), text(a, 6), text(a, 7));
    if (step.rpc == "call_provider_route")
        return bridge.call_provider_route(token, text(a, 0), text(a, 1), text(a, 2), text(a, 3), u32(a, 4),
                                          text(a, 5), text(a, 6), text(a, 7));
    // The limit must be a JSON number: toInt gives 0 for a text such as "5".
    if (step.rpc == "enumerate_provider_instances")
        return bridge.enumerate_provider_instances(token, text(a, 0), text(a, 1),
                                                   static_cast<std::int32_t>(a.at(2).toInt()), text(a, 3),
                                                   text(a, 4));
    if (step.rpc == "subscribe_provider_events")
        return bridge.subscribe_provider_events(token, text(a, 0), text(a, 1), text(a, 2), text(a, 3),
                                                text(a, 4), u32(a, 5));
    if (step.rpc == "unsubscribe_provider_events")
        return bridge.unsubscribe_provider_events(token, step_number(a.at(0)));
    return std::nullopt;
}

} // namespace qvx::test
