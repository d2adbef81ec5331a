/*
 * Runs a JSON script against a real router and prints one JSON line per step. The script's groups
 * are mounted first, either registered in this process or forwarded through callbacks, with
 * handlers whose answers the script also sets. The steps then call, subscribe, publish, inspect or
 * clear, in order, and share one Probe_run: an asynchronous call or a subscription is stored under
 * its step index, and later steps name that index to fetch the result or the events. Deferred
 * answers come from worker threads, which are joined when the run ends.
 */
#include "tests/control/router_probe.h"

#include "control/control_json.h"
#include "control/control_router.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace qvx;
using namespace qvx::remote_control_internal;

namespace {

constexpr long long nanoseconds_per_ms = 1000000;

// A value that the control JSON check does not accept as exact is sent as decimal text, so no
// digits are lost.
QVariant exact_number(quint64 value)
{
    if (qvx_control_json_is_exact_unsigned_integer(value))
        return QVariant(quint64(value));
    return QVariant(QString::number(value));
}

// Echoes a call back as data, so the script's reader can check what the router passed to the
// handler.
QVariantMap call_fields(const QVX_control_call& call)
{
    const QVariantMap target{{"scope", qvx_control_target_scope_name(call.target.scope)},
                             {"provider_class", call.target.provider_class},
                             {"instance_id", call.target.instance_id},
                             {"lease_generation", call.target.lease_generation}};
    const QVariantMap context{
        {"caller_session_id", call.context.caller_session_id},
        {"caller_worker_generation", exact_number(call.context.caller_worker_generation)},
        {"caller_package_id", call.context.caller_package_id},
        {"caller_family_id", call.context.caller_family_id},
        {"caller_lease_handle", exact_number(call.context.caller_lease_handle)},
        {"caller_lease_generation", call.context.caller_lease_generation}};
    return {{"request_id", call.request_id},
            {"provider_namespace", call.provider_namespace},
            {"name", call.name},
            {"target", target},
            {"arguments", call.arguments},
            {"context", context},
            {"deadline_ns_from_now", exact_number(call.deadline_ns_from_now)}};
}

// Builds a result from its scripted form. A missing ok reads as false, so an empty object gives a
// failure with an empty message and code.
QVX_control_result result_from_envelope(const QJsonObject& envelope)
{
    if (envelope.value("ok").toBool())
        return QVX_control_result::success(envelope.value("payload").toVariant());
    QVX_control_result failure = QVX_control_result::failure(envelope.value("error").toString(),
                                                             envelope.value("payload").toVariant());
    failure.error_code = envelope.value("error_code").toString();
    return failure;
}

// Deferred replies the probe's providers hold until their group is cleared.
struct Held_replies {
    std::mutex mutex;
    std::vector<std::shared_ptr<QVX_control_deferred_reply>> replies;
    std::vector<std::thread> workers;

    // Destroying a joinable std::thread ends the program, so every worker is joined here,
    // including those that finished long ago.
    ~Held_replies()
    {
        for (std::thread& worker : workers)
            worker.join();
    }
};

// Picks the behaviour once, when the handler is built: throw wins over result, and a reply with
// neither, or no reply at all, echoes the call. For example, {"result":{"ok":true,"payload":5}}
// answers each call with success and 5.
QVX_control_handler answer_with(const QJsonValue& reply)
{
    const QJsonObject behaviour = reply.toObject();
    if (behaviour.contains("throw")) {
        const std::string text = behaviour.value("throw").toString().toStdString();
        return [text](const QVX_control_call&) -> QVX_control_result { throw std::runtime_error(text); };
    }
    if (behaviour.contains("result")) {
        const QVX_control_result result = result_from_envelope(behaviour.value("result").toObject());
        return [result](const QVX_control_call&) { return result; };
    }
    return [](const QVX_control_call& call) { return QVX_control_result::success(call_fields(call)); };
}

bool is_deferred(const QJsonValue& reply)
{
    const QJsonObject behaviour = reply.toObject();
    return behaviour.contains("defer_ms") || behaviour.contains("defer");
}

// Builds a handler that answers later. The returned function refers to held, so held has to live
// as long as calls can arrive.
QVX_control_deferred_handler defer_with(const QJsonValue& reply, Held_replies& held)
{
    const QJsonObject behaviour = reply.toObject();
    // A held reply is neither started nor completed here. Storing the pointer just keeps it alive,
    // so its ending has to come from outside this handler.
    if (behaviour.value("defer").toString() == u"hold") {
        return [&held](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply> deferred) {
            std::lock_guard lock(held.mutex);
            held.replies.push_back(std::move(deferred));
        };
    }
    const int delay_ms = behaviour.value("defer_ms").toInt();
    const QVX_control_result result = result_from_envelope(behaviour.value("result").toObject());
    return [&held, delay_ms, result](const QVX_control_call&,
                                     std::shared_ptr<QVX_control_deferred_reply> deferred) {
        // When the start is refused, no worker is created and no result is sent from here.
        if (!deferred->try_start())
            return;
        // The lock covers only the list of workers. The sleep runs on the new thread, outside it,
        // so one slow reply does not hold up another.
        std::lock_guard lock(held.mutex);
        held.workers.emplace_back([deferred, delay_ms, result] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            deferred->complete(result);
        });
    };
}

// Pages through the ids, using the index of the next id as the cursor. With 5 ids and a limit of
// 2, an empty cursor gives ids 0 and 1 and cursor 2, that gives 2 and 3 and cursor 4, and the last
// page holds id 4 without a cursor.
QVX_control_instance_enumerator enumerator_of(const QStringList& ids)
{
    return [ids](const QVX_control_instance_page_request& request) {
        QVX_control_instance_page page;
        const int offset = request.cursor.toInt();
        const int end = std::min<int>(int(ids.size()), offset + request.limit);
        for (int index = offset; index < end; ++index)
            page.instances.append({ids[index], {}, {}, {}, {}});
        if (end < ids.size())
            page.next_cursor = QString::number(end);
        return page;
    };
}

// Anything but the word instance, a missing target included, means class scope.
QVX_control_target_scope scope_of(const QJsonObject& callable)
{
    return callable.value("target").toString() == u"instance" ? QVX_control_target_scope::instance_scope
                                                              : QVX_control_target_scope::class_scope;
}

template <typename Descriptor> Descriptor descriptor_of(const QJsonObject& callable)
{
    Descriptor descriptor;
    descriptor.name = callable.value("name").toString();
    descriptor.target = scope_of(callable);
    return descriptor;
}

// Registers each scripted class with its tags, instances, actions and states. Refusals are not
// looked at here; a registration step prints the failures the group has collected.
QVX_control_provider_group same_process_group(QVX_control_router& router, const QJsonObject& group_script,
                                              Held_replies& held)
{
    QVX_control_provider_group group = router.make_provider_group(group_script.value("namespace").toString());
    for (const QJsonValue& class_value : group_script.value("classes").toArray()) {
        const QJsonObject class_script = class_value.toObject();
        QVX_control_provider_class_descriptor descriptor;
        descriptor.id = class_script.value("id").toString();
        for (const QJsonValue& tag : class_script.value("tags").toArray())
            descriptor.tags.append(tag.toString());
        group.register_provider_class(descriptor);
        // An empty instances array still registers an enumerator, one with no ids; a missing key
        // registers none.
        if (class_script.contains("instances"))
            group.register_instance_enumerator(
                descriptor.id, enumerator_of(class_script.value("instances").toVariant().toStringList()));
        for (const QJsonValue& action_value : class_script.value("actions").toArray()) {
            const QJsonObject action = action_value.toObject();
            const auto action_descriptor = descriptor_of<QVX_control_action_descriptor>(action);
            // Only actions in this kind of group can be deferred. A state with defer_ms and a
            // result answers at once, because answer_with looks at no deferral key.
            if (is_deferred(action.value("reply")))
                group.register_async_action(descriptor.id, action_descriptor,
                                            defer_with(action.value("reply"), held));
            else
                group.register_action(descriptor.id, action_descriptor, answer_with(action.value("reply")));
        }
        for (const QJsonValue& state_value : class_script.value("states").toArray()) {
            const QJsonObject state = state_value.toObject();
            group.register_state_provider(descriptor.id, descriptor_of<QVX_control_state_descriptor>(state),
                                          answer_with(state.value("reply")));
        }
    }
    return group;
}

// A forwarded group answers every call by the callable's name, as the exporting process would.
QVX_control_provider_group forwarded_group(QVX_control_router& router, const QJsonObject& group_script)
{
    QVX_control_forwarded_provider_export provider_export;
    // Both callbacks read this one map, and the shared pointer keeps it alive after this function
    // returns.
    auto behaviours = std::make_shared<std::map<QString, QVX_control_handler>>();
    std::map<QString, QStringList> instances;
    for (const QJsonValue& class_value : group_script.value("classes").toArray()) {
        const QJsonObject class_script = class_value.toObject();
        QVX_control_provider_class_export class_export;
        class_export.id(class_script.value("id").toString());
        for (const QJsonValue& tag : class_script.value("tags").toArray())
            class_export.tag(tag.toString());
        if (class_script.contains("instances")) {
            class_export.set_enumerable_instances(true);
            instances[class_export.descriptor.id] =
                class_script.value("instances").toVariant().toStringList();
        }
        for (const QJsonValue& action_value : class_script.value("actions").toArray()) {
            const QJsonObject action = action_value.toObject();
            // The export carries only the descriptor; the answer goes into the map under class,
            // kind and name, such as door/action/open. The kind keeps an action and a state of the
            // same name apart.
            class_export.actions.append(descriptor_of<QVX_control_action_descriptor>(action));
            (*behaviours)[class_export.descriptor.id + "/action/" + action.value("name").toString()] =
                answer_with(action.value("reply"));
        }
        for (const QJsonValue& state_value : class_script.value("states").toArray()) {
            const QJsonObject state = state_value.toObject();
            class_export.state_providers.append(descriptor_of<QVX_control_state_descriptor>(state));
            (*behaviours)[class_export.descriptor.id + "/state/" + state.value("name").toString()] =
                answer_with(state.value("reply"));
        }
        provider_export.append(class_export);
    }
    const auto dispatch = [behaviours](const QString& kind) {
        return [behaviours, kind](const QVX_control_call& call) {
            // at() throws std::out_of_range for a callable the script did not list, where
            // operator[] would insert an empty handler.
            return behaviours->at(call.target.provider_class + "/" + kind + "/" + call.name)(call);
        };
    };
    QVX_control_forwarded_provider_callbacks callbacks;
    callbacks.action_callback = dispatch("action");
    callbacks.state_callback = dispatch("state");
    // The instance map is copied here, so this has to come after the loop that fills it. A class
    // without listed instances gets an empty page.
    callbacks.enumerator_callback = [instances](const QVX_control_instance_page_request& request) {
        const auto found = instances.find(request.provider_class);
        return enumerator_of(found == instances.end() ? QStringList() : found->second)(request);
    };
    return router.mount_forwarded_provider(group_script.value("namespace").toString(), provider_export,
                                           callbacks);
}

// The presence of instance decides, not its content: an empty string still makes an instance
// target. A missing generation is 0.
QVX_control_target target_of(const QJsonObject& step)
{
    const int generation = step.value("generation").toInt();
    const QString class_id = step.value("class").toString();
    if (step.contains("instance"))
        return qvx_control_instance_target(class_id, step.value("instance").toString(), generation);
    return qvx_control_class_target(class_id, generation);
}

quint64 deadline_of(const QJsonObject& step)
{
    // A deadline_ms of 250 gives 250000000; a missing one gives 0.
    return quint64(step.value("deadline_ms").toInteger()) * nanoseconds_per_ms;
}

QJsonValue variant_json(const QVariant& value)
{
    return qvx_control_json_value(value, as_null);
}

// One subscription made by a step, with what it has received so far.
struct Probe_subscription {
    quint64 id = 0;
    QJsonArray deliveries;
};

// Members are destroyed in reverse, so their order matters: the groups go before held, which waits
// for its workers, and the router goes last. Workers still completing replies therefore run while
// the router exists.
struct Probe_run {
    QVX_control_router router;
    Held_replies held;
    std::vector<QVX_control_provider_group> groups;
    std::map<int, std::shared_future<QVX_control_result>> completions;
    std::map<int, std::shared_ptr<Probe_subscription>> subscriptions;
};

QJsonObject delivered_json(const QVX_control_provider_delivered_event& event)
{
    return QJsonObject{{"namespace", event.namespace_},
                       {"provider_class", event.provider_class},
                       {"instance_id", event.instance_id},
                       {"lease_generation", event.lease_generation},
                       {"subscription_id", variant_json(exact_number(event.subscription_id))},
                       {"sequence", variant_json(exact_number(event.sequence))},
                       {"event_type", event.event_type},
                       {"payload", QJsonObject::fromVariantMap(event.payload)},
                       {"correlation_id", event.correlation_id}};
}

QJsonValue subscribe_step(Probe_run& run, const QJsonObject& step, int index)
{
    QVX_control_provider_event_subscription subscription;
    subscription.namespace_ = step.value("namespace").toString();
    subscription.provider_class = step.value("class").toString();
    subscription.instance_id = step.value("instance").toString();
    subscription.event_type = step.value("event_type").toString();
    subscription.filter = step.value("filter").toObject().toVariantMap();
    subscription.subscriber.caller_session_id = step.value("session").toString();
    subscription.lease_generation = step.value("generation").toInt();
    // The record is shared by the callback and the run, so events can still be added to it after
    // this step has returned.
    auto record = std::make_shared<Probe_subscription>();
    const QVX_control_result result = run.router.subscribe_provider_events(
        subscription,
        [record](const QVX_control_provider_delivered_event& event) {
            record->deliveries.append(delivered_json(event));
            return QVX_control_result::success(QVariant());
        },
        &record->id);
    // Stored whatever the router answered, so a later step naming this index finds a record; its
    // id stays 0 unless the call wrote one.
    run.subscriptions[index] = record;
    return envelope_json(result_envelope_string(result));
}

// Prints only the router's answer to publishing. What the subscribers received is read by a
// separate deliveries step.
QJsonValue publish_step(Probe_run& run, const QJsonObject& step)
{
    QVX_control_provider_event event;
    event.namespace_ = step.value("namespace").toString();
    event.provider_class = step.value("class").toString();
    event.instance_id = step.value("instance").toString();
    event.target_session_id = step.value("target_session").toString();
    event.lease_generation = step.value("generation").toInt();
    event.event_type = step.value("event_type").toString();
    event.payload = step.value("payload").toObject().toVariantMap();
    return envelope_json(result_envelope_string(run.router.publish_provider_event(event)));
}

std::shared_ptr<Probe_subscription> subscription_of(Probe_run& run, const QJsonObject& step)
{
    // An unknown step gives a fresh record with id 0 and no deliveries, so callers need no null
    // check. A missing step key reads as step 0.
    const auto found = run.subscriptions.find(step.value("step").toInt());
    return found == run.subscriptions.end() ? std::make_shared<Probe_subscription>() : found->second;
}

QJsonValue call_step(Probe_run& run, const QJsonObject& step, bool action)
{
    const QVariantMap arguments = step.value("args").toObject().toVariantMap();
    const QVX_control_target target = target_of(step);
    const QString name = step.value("name").toString();
    // Both branches send the fixed request id probe and an empty caller context.
    const QVX_control_result result =
        action
            ? run.router.call_action(target, name, arguments, QStringLiteral("probe"), {}, deadline_of(step))
            : run.router.read_state(target, name, arguments, QStringLiteral("probe"), {}, deadline_of(step));
    return envelope_json(result_envelope_string(result));
}

// Starts an action without waiting for its result. The printed line only tells whether the router
// handed back a reply object; the result arrives through the promise and is read by an await step.
QJsonValue async_step(Probe_run& run, const QJsonObject& step, int index)
{
    // std::promise cannot be copied, so the callback holds it through a shared pointer, which also
    // keeps it alive after the step ends.
    auto promise = std::make_shared<std::promise<QVX_control_result>>();
    run.completions[index] = promise->get_future().share();
    const auto reply = run.router.call_action_async(
        target_of(step), step.value("name").toString(), step.value("args").toObject().toVariantMap(),
        QStringLiteral("probe"), {}, deadline_of(step),
        [promise](QVX_control_result result) { promise->set_value(std::move(result)); });
    return QJsonObject{{"reply", reply != nullptr}};
}

// Waits up to ms milliseconds for the call started by the named step; without ms it only polls. An
// unknown step and a late result both print timeout. Nothing is removed, so the same step can be
// awaited again, even after its result was read.
QJsonValue await_step(Probe_run& run, const QJsonObject& step)
{
    const auto found = run.completions.find(step.value("step").toInt());
    if (found == run.completions.end() || found->second.wait_for(std::chrono::milliseconds(
                                              step.value("ms").toInt())) != std::future_status::ready)
        return QJsonObject{{"timeout", true}};
    return envelope_json(result_envelope_string(found->second.get()));
}

QJsonValue registration_step(Probe_run& run, const QJsonObject& step)
{
    QJsonArray failures;
    // A negative group becomes a huge size_t, so the one comparison below also refuses it. An
    // index out of range prints an empty array, just like a group without failures.
    const size_t index = size_t(step.value("group").toInt());
    if (index < run.groups.size()) {
        for (const QVX_control_result& failure : run.groups[index].registration_result().failures)
            failures.append(envelope_json(result_envelope_string(failure)));
    }
    return failures;
}

QJsonValue clear_step(Probe_run& run, const QJsonObject& step)
{
    const size_t index = size_t(step.value("group").toInt());
    // The cleared group stays in the vector, so the indexes of the other groups do not shift. An
    // unknown index clears nothing and still prints success.
    if (index < run.groups.size())
        run.groups[index].clear();
    return envelope_json(result_envelope_string(QVX_control_result::success(QVariant())));
}

QJsonValue run_step(Probe_run& run, const QJsonObject& step, int index)
{
    const QString op = step.value("op").toString();
    if (op == u"call_action" || op == u"read_state")
        return call_step(run, step, op == u"call_action");
    if (op == u"call_action_async")
        return async_step(run, step, index);
    if (op == u"await")
        return await_step(run, step);
    if (op == u"discover")
        return variant_json(run.router.discover());
    if (op == u"clear")
        return clear_step(run, step);
    if (op == u"registration")
        return registration_step(run, step);
    if (op == u"subscribe")
        return subscribe_step(run, step, index);
    if (op == u"publish")
        return publish_step(run, step);
    if (op == u"unsubscribe")
        return envelope_json(
            result_envelope_string(run.router.unsubscribe_provider_events(subscription_of(run, step)->id)));
    if (op == u"deliveries")
        return subscription_of(run, step)->deliveries;
    // An unknown op is reported as a line of output, and the run goes on with the next step.
    return QJsonObject{{"error", QStringLiteral("unknown probe step '%1'").arg(op)}};
}

}

int probe_run(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    // Text that does not parse gives an empty script: no groups, no steps, no output and status 0.
    // Only a file that cannot be opened returns 2.
    const QJsonObject script = QJsonDocument::fromJson(file.readAll()).object();
    Probe_run run;
    for (const QJsonValue& group : script.value("groups").toArray()) {
        const QJsonObject group_script = group.toObject();
        // Both kinds share one vector, so a step's group number is the position in the script's
        // groups array.
        run.groups.push_back(group_script.value("forwarded").toBool()
                                 ? forwarded_group(run.router, group_script)
                                 : same_process_group(run.router, group_script, run.held));
    }
    const QJsonArray steps = script.value("steps").toArray();
    for (int index = 0; index < steps.size(); ++index)
        print_json_line(run_step(run, steps[index].toObject(), index));
    // Returning destroys run, which waits for workers that are still sleeping, so a long defer_ms
    // delays the exit.
    return 0;
}
