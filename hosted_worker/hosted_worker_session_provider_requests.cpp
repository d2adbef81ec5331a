// Provider requests the application sends to the running worker: admitted at once on the owner thread with
// everything their result needs reserved, run on a detached thread of their own through the session's gate
// (counted, so that the runtime's shutdown waits for it), and published on the owner thread through the
// session's one delivery event, exactly once each.

#include "control/control_provider_boundary.h"
#include "hosted_worker/hosted_worker_destruction_terminals.h"
#include "hosted_worker/hosted_worker_detached_threads.h"
#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"

#include <QJsonDocument>
#include <QPointer>
#include <QThread>

namespace qvx {

// One admitted request wherever its result travels; its result and spare event wait here for the owner thread.
struct QVX_Hosted_worker_session::Provider_request_state {
    // Zero until admission, when request_provider_async gives this and the registry entry the same
    // number. The match tells two requests apart when they use the same correlation one after the
    // other.
    unsigned long long request_id = 0;
    unsigned long long generation = 0;
    QString correlation_id;
    // UTF-8 bytes of correlation_id. The registry's entries and the session's
    // provider_request_states both use it as their key, so a request can be found in either from
    // the other.
    QByteArray key;
    QVX_Hosted_worker_provider_request_result result;
    // Handed to the registry when the result is a deadline outcome, to retire the generation.
    std::unique_ptr<QEvent> retirement_event;
};

namespace {

using Provider_request_state = QVX_Hosted_worker_session::Provider_request_state;

using Code = QVX_Hosted_worker_provider_admission_code;
using Status = QVX_Hosted_worker_provider_request_status;
using Result = QVX_Hosted_worker_provider_request_result;
using Clock = std::chrono::steady_clock;

// Counted in UTF-8 bytes, not characters: 128 ASCII letters fit, while 43 characters of three
// bytes each make 129 bytes and are refused.
constexpr qsizetype correlation_limit = 128;
// Wait given to the RPC under policy 1, where the request itself carries no deadline.
constexpr std::chrono::seconds external_cancellation_timeout{5};

// What the request's own thread holds: no reference to the session.
struct Request_run {
    // Shared ownership keeps the gate alive for the detached thread even if the session has let go
    // of it.
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    // Acquired during admission and moved into the RPC call, so a request that was accepted does
    // not have to compete for a slot later.
    std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> slot;
    QVX_control_call_context context;
    unsigned long long host_rpc_target = 0;
    Provider_request_rpc_request request;
    Clock::time_point deadline;
    // 0 means the deadline above applies, 1 means external cancellation and a deadline left at its
    // default value. Admission refuses anything higher.
    std::uint32_t policy = 0;
    std::shared_ptr<Provider_request_state> state;
    std::shared_ptr<Hosted_worker_provider_request_registry> registry;
};

QVX_Hosted_worker_provider_request_admission refusal(Code code, unsigned long long generation,
                                                     const QString& correlation, const char* error)
{
    // An invalid_request refusal reports generation 0, whatever the session's generation is. The
    // other codes report the generation read when the request came in.
    return {code, code == Code::invalid_request ? 0 : generation, correlation, QString::fromLatin1(error)};
}

bool utf8_text(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return !bytes.contains('\0') && strict_utf8(bytes);
}

Result first_result(const Provider_request_state& state)
{
    // The status stays at the type's own default, so a caller that fills in only an error text
    // publishes that default status.
    Result result;
    result.generation = state.generation;
    result.correlation_id = state.correlation_id;
    return result;
}

// Stores the result for the owner thread unless the request is gone, another one, or already answered.
bool queue_provider_request_result(Hosted_worker_provider_request_registry& registry,
                                   Provider_request_state& state, Result result)
{
    // Held from the lookup to the store, because session shutdown can answer the same entry from
    // the owner thread. Whichever sets result_ready first wins, and the other result is dropped.
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.provider_requests.find(state.key);
    // The id check matters when a key is reused. If request 7 was closed and its correlation
    // admitted again as request 8, the thread of request 7 finds the entry of 8 here and must not
    // answer it.
    if (found == registry.provider_requests.end() || !found->second
        || found->second->request_id != state.request_id || found->second->result_ready)
        return false;
    state.result = std::move(result);
    found->second->result_ready = true;
    ensure_any_owner_delivery_event_locked(registry);
    return true;
}

// Runs on the request's detached thread and turns exceptions into an ordinary result, so that its
// caller has something to queue and the admitted request does not stay unanswered.
Result run_request(Request_run& run)
{
    Result result = first_result(*run.state);
    std::chrono::nanoseconds timeout = external_cancellation_timeout;
    if (run.policy == 0) {
        // Measured again here because time has passed since admission. With a deadline 200 ms
        // after admission and a thread that starts 30 ms later, the RPC gets 170 ms. With nothing
        // left, the worker is not called at all.
        timeout = run.deadline - Clock::now();
        if (timeout.count() <= 0) {
            result.status = Status::deadline_exceeded;
            result.error = QStringLiteral("Hosted provider request deadline expired before dispatch.");
            return result;
        }
    }
    try {
        // The context carries the remaining time in nanoseconds, so it can be built only now. The
        // cast to unsigned is sound because a timeout of zero or less has already returned.
        run.request.call_context = qvx_provider_transport_call_context_json(
            run.context, run.state->correlation_id, static_cast<quint64>(timeout.count()),
            run.policy == 1 ? QVX_provider_request_deadline_policy::external_cancellation
                            : QVX_provider_request_deadline_policy::deadline);
        // The slot passes to the call and run no longer holds it. Policy 0 also hands over the
        // absolute deadline, while policy 1 passes none and relies on the fixed timeout.
        const Provider_request_rpc_result call = request_hosted_worker_provider_request(
            run.gate, run.host_rpc_target, run.request, timeout, std::move(run.slot),
            run.policy == 0 ? std::optional<Clock::time_point>(run.deadline) : std::nullopt,
            run.policy == 1 ? QVX_hosted_worker_rpc_wait_policy::external_cancellation
                            : QVX_hosted_worker_rpc_wait_policy::finite);
        // A timed-out RPC becomes deadline_exceeded under either policy, so an externally
        // cancelled request that runs into the five-second wait also leads
        // publish_provider_request_result to retire the generation.
        if (!call.error.isEmpty()) {
            result.status = call.status == QVX_hosted_worker_rpc_status::timed_out ? Status::deadline_exceeded
                                                                                 : Status::failed;
            result.error = call.error;
            return result;
        }
        bool decoded = false;
        const QVX_provider_transport_response response = qvx_provider_transport_response_from_json(call.reply, &decoded);
        if (!decoded) {
            result.error = QStringLiteral("Hosted worker provider request returned an invalid response.");
            return result;
        }
        // Completed means that a reply arrived and was decoded. What the provider itself reported
        // travels in host_code, message and error_code, so receivers have to look at those too.
        result.status = Status::completed;
        result.host_code = response.host_code;
        result.message = response.message;
        result.error_code = response.error_code;
        result.payload = qvx_compact_json_bytes(response.payload);
        // A reply that arrives late is discarded as a whole: the result is rebuilt from
        // first_result so that no payload or host code goes out with a deadline outcome. Policy 1
        // skips this check.
        if (run.policy == 0 && Clock::now() >= run.deadline) {
            result = first_result(*run.state);
            result.status = Status::deadline_exceeded;
            result.error = QStringLiteral("Hosted provider request completed after its deadline.");
        }
    } catch (const std::exception& error) {
        // Starting afresh removes fields already filled in. If encoding the payload throws, for
        // instance, the status has already been set to completed and must not be published.
        result = first_result(*run.state);
        result.error = QStringLiteral("Hosted provider request execution threw: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        result = first_result(*run.state);
        result.error = QStringLiteral("Hosted provider request execution threw an unknown exception.");
    }
    return result;
}

}

// Lets in requests for exactly this generation. request_provider_async compares both fields under
// the same mutex just before it registers a request, and close_provider_request_admission clears
// the flag again.
void QVX_Hosted_worker_session::open_provider_request_admission(unsigned long long generation)
{
    const std::lock_guard lock(d->delivery_registry->mutex);
    d->provider_admission_generation = generation;
    d->provider_admission_open = true;
}

// Works in three stages: checks on the request and the session, then building and reserving what
// the result will need, then registration under the registry lock. A refusal at any stage leaves
// both request maps as they were.
QVX_Hosted_worker_provider_request_admission
QVX_Hosted_worker_session::request_provider_async(QVX_Hosted_worker_provider_request request)
{
    const QString& correlation = request.correlation_id;
    const unsigned long long generation = start_generation();
    const auto refuse = [&](Code code, const char* error) { return refusal(code, generation, correlation, error); };
    // Comes before the other checks because the steps below read session members such as the
    // router and the host instance id without a lock.
    if (QThread::currentThread() != thread())
        return refuse(Code::closed, "Hosted provider requests must be admitted on the session owner thread.");
    if (d->destroying.load(std::memory_order_acquire))
        return refuse(Code::closed, "Hosted worker session is being destroyed.");
    if (request.expected_generation == 0)
        return refuse(Code::invalid_request, "Expected Hosted worker generation is required.");
    if (request.kind < 1 || request.kind > 3)
        return refuse(Code::invalid_request, "Hosted provider request kind is invalid.");
    // The instance id may be empty, the namespace and class id may not, and an empty name is
    // accepted for kind 3 alone.
    if (request.provider_namespace.isEmpty() || !utf8_text(request.provider_namespace) || request.class_id.isEmpty()
        || !utf8_text(request.class_id) || !utf8_text(request.instance_id) || !utf8_text(request.name)
        || (request.name.isEmpty() && request.kind != 3))
        return refuse(Code::invalid_request, "Hosted provider request identity is invalid.");
    const QByteArray key = correlation.toUtf8();
    if (key.isEmpty() || key.size() > correlation_limit || !utf8_text(correlation))
        return refuse(Code::invalid_request, "Hosted provider correlation identity is invalid.");
    // The largest size accepted is 4294967295 bytes, one below 2 to the power of 32. The test
    // comes before parsing, so an oversized payload is not parsed first.
    if (request.payload.size() >= (qsizetype{1} << 32) || !strict_utf8(request.payload))
        return refuse(Code::invalid_request, "Hosted provider payload bytes are invalid.");
    // Parsed only as a check: the original bytes are forwarded unchanged, not written out again
    // from the document. Arrays and an empty payload are refused, so a request without arguments
    // has to send {}.
    QJsonParseError parse_error;
    const QJsonDocument payload = QJsonDocument::fromJson(request.payload, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !payload.isObject())
        return refuse(Code::invalid_request, "Hosted provider payload must be a valid JSON object.");
    if (request.deadline_policy > 1)
        return refuse(Code::invalid_request, "Hosted provider deadline policy is invalid.");
    // A default time point stands for no deadline. Policy 1 requires it and policy 0 refuses it,
    // along with any deadline already reached.
    if (request.deadline_policy == 1 && request.deadline != Clock::time_point{})
        return refuse(Code::invalid_request, "Externally cancelled Hosted provider requests cannot carry a deadline.");
    if (request.deadline_policy == 0 && (request.deadline == Clock::time_point{} || request.deadline <= Clock::now()))
        return refuse(Code::invalid_request, "Hosted provider deadline must be in the future.");
    // Keeps a caller that still refers to an earlier start from reaching the worker of a later
    // one.
    if (generation != request.expected_generation)
        return refuse(Code::generation_mismatch, "Hosted worker generation does not match.");
    const QVX_Hosted_worker_session_phase current = phase();
    // Closed tells the caller that the session is on its way down. Any other phase that is not
    // running, such as idle, gives unavailable.
    if (current != QVX_Hosted_worker_session_phase::running)
        return current == QVX_Hosted_worker_session_phase::stopping || d->close_requested.load(std::memory_order_acquire)
                   ? refuse(Code::closed, "Hosted worker session is closing.")
                   : refuse(Code::unavailable, "Hosted worker session is not running.");
    // The local copies are what gets checked and what the request then uses, so a later change in
    // the session cannot swap the gate or target under an admitted request.
    const std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate = rpc_gate_snapshot();
    const unsigned long long target = d->host_rpc_target.load(std::memory_order_acquire);
    const std::shared_ptr<QVX_control_router> router = d->provider_router;
    const QString token = d->forwarding->bridge_identity().token;
    if (!gate || d->host_instance_id == 0 || target == 0 || !router || token.isEmpty())
        return refuse(Code::unavailable, "Hosted worker provider transport is not available.");
    // Real lease generations start at 1; anything lower means the router has no such class to
    // offer, and it also keeps the later cast to an unsigned value in range.
    const int lease_generation =
        qvx_provider_class_lease_generation(router, request.class_id, request.provider_namespace);
    if (lease_generation < 1)
        return refuse(Code::invalid_request, "Hosted provider class is not available.");

    // Shared by the detached run, the entry's delivery callback and provider_request_states, so
    // the result outlives whichever of them goes first.
    auto state = std::make_shared<Provider_request_state>();
    state->generation = generation;
    state->correlation_id = correlation;
    state->key = key;
    auto run = std::make_unique<Request_run>();
    run->gate = gate;
    run->context.caller_session_id = QString::number(session_id());
    run->context.caller_worker_generation = generation;
    run->host_rpc_target = target;
    // The values are positional and must follow the member order of the request type. The call
    // context is set later by run_request, since it depends on the time left by then.
    run->request = {token.toStdString(),
                    std::string(),
                    request.provider_namespace.toStdString(),
                    request.class_id.toStdString(),
                    request.instance_id.toStdString(),
                    static_cast<std::uint32_t>(lease_generation),
                    request.kind,
                    request.name.toStdString(),
                    request.payload.toStdString()};
    run->deadline = request.deadline;
    run->policy = request.deadline_policy;
    run->state = state;
    run->registry = d->delivery_registry;
    auto entry = std::make_unique<Hosted_worker_provider_request_entry>();
    try {
        // One event is for delivering the result, the other for retiring the generation after a
        // deadline outcome. Reserving both now turns a shortage into a refusal instead of an
        // accepted request that cannot be delivered.
        entry->events.push_back(reserve_owner_delivery_event());
        state->retirement_event = reserve_owner_delivery_event();
    } catch (...) {
        return refuse(Code::backpressured, "Hosted worker provider delivery reservation is unavailable.");
    }
    // The weak session pointer makes delivery do nothing once the session is gone, while the
    // captured state keeps the result alive until then.
    entry->deliver = [session = QPointer<QVX_Hosted_worker_session>(this), state](unsigned long long) {
        if (session)
            session->publish_provider_request_result(state);
    };

    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    {
        // One lock covers the last checks and the registration. Otherwise shutdown could close
        // admission in between and drain the registry before this entry was in it.
        const std::lock_guard lock(registry.mutex);
        if (!d->provider_admission_open || d->provider_admission_generation != generation)
            return refuse(Code::closed, "Hosted worker provider admission is closed.");
        if (registry.session != this)
            return refuse(Code::closed, "Hosted worker provider delivery receiver is unavailable.");
        // A correlation counts as live as long as its entry is in the registry, even if its result
        // is ready and merely waiting for delivery.
        if (registry.provider_requests.count(key) != 0)
            return refuse(Code::duplicate_correlation, "Hosted provider correlation is already live.");
        if (registry.provider_requests.size() >= hosted_worker_provider_request_backlog_limit)
            return refuse(Code::backpressured, "Hosted worker provider delivery backlog is full.");
        // Taken after the other checks so that a refused request does not use up a slot. The cast
        // relies on policies 0 and 1 having the same numbers as the wait policies that run_request
        // selects by name.
        run->slot = gate->try_acquire(static_cast<QVX_hosted_worker_rpc_wait_policy>(request.deadline_policy));
        if (!run->slot)
            return refuse(Code::backpressured, "Hosted worker RPC dispatcher is backpressured.");
        // Wraps from the largest value to 1, skipping 0, which is what a state holds before it is
        // admitted.
        d->provider_request_sequence = d->provider_request_sequence == ~0ULL ? 1 : d->provider_request_sequence + 1;
        state->request_id = entry->request_id = d->provider_request_sequence;
        // Both maps change under the same lock, because shutdown and destruction look up the state
        // by the entry's key and skip an entry that has none.
        registry.provider_requests.emplace(key, std::move(entry));
        d->provider_request_states[key] = state;
    }
    try {
        // From here on run is empty and belongs to the thread, which is why the handler below
        // works with state and registry instead.
        hosted_worker_threads::start_detached_thread([run = std::shared_ptr<Request_run>(std::move(run))] {
            queue_provider_request_result(*run->registry, *run->state, run_request(*run));
        });
    } catch (const std::exception& error) {
        // The request is already registered, so a failed launch is queued like any other result.
        // The caller still gets accepted and learns of the failure through
        // provider_request_finished.
        Result failure = first_result(*state);
        failure.error = QStringLiteral("Failed to launch hosted provider request: %1").arg(QString::fromUtf8(error.what()));
        queue_provider_request_result(registry, *state, std::move(failure));
    }
    return {Code::accepted, generation, correlation, QString()};
}

void QVX_Hosted_worker_session::publish_provider_request_result(const std::shared_ptr<Provider_request_state>& state)
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    {
        const std::lock_guard lock(registry.mutex);
        // The pointer comparison protects a newer request under the same key: only the mapping
        // that still refers to this state is removed.
        const auto found = d->provider_request_states.find(state->key);
        if (found != d->provider_request_states.end() && found->second == state)
            d->provider_request_states.erase(found);
    }
    // A receiver may destroy the session during the signal, so the guard is tested before registry
    // is used again. The lock is released before emitting because a receiver may submit another
    // request, which takes the same mutex.
    const QPointer<QVX_Hosted_worker_session> guard(this);
    Q_EMIT provider_request_finished(state->result);
    if (!guard || state->result.status != Status::deadline_exceeded)
        return;
    // The generation that failed to answer in time is retired once, by the first such result.
    const std::lock_guard lock(registry.mutex);
    // Zero means that no retirement is recorded. Later deadline results leave the first one in
    // place, and their spare event goes away with their state.
    if (registry.timeout_retirement_generation == 0 && state->retirement_event) {
        registry.timeout_retirement_generation = state->generation;
        registry.timeout_retirement_event = std::move(state->retirement_event);
    }
}

// Returns true once admission is closed and the registry is empty. It returns false if it is
// called off the owner thread, or if a receiver destroys the session or the owner epoch changes
// while results are being delivered.
bool QVX_Hosted_worker_session::close_provider_request_admission()
{
    const unsigned long long epoch = owner_epoch();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    while (guard && QThread::currentThread() == thread() && owner_epoch() == epoch) {
        std::unique_ptr<Hosted_worker_provider_request_entry> taken;
        {
            const std::lock_guard lock(registry.mutex);
            d->provider_admission_open = false;
            // Answers whatever is still running. Results that are already ready keep their own
            // outcome, and a thread that finishes after this finds result_ready set and drops what
            // it brought.
            for (auto& [key, entry] : registry.provider_requests) {
                const auto state = d->provider_request_states.find(key);
                if (!entry || entry->result_ready || state == d->provider_request_states.end())
                    continue;
                Result closed = first_result(*state->second);
                closed.status = Status::closed;
                closed.error = QStringLiteral("Hosted provider request was closed during session shutdown.");
                state->second->result = std::move(closed);
                entry->result_ready = true;
            }
            if (registry.provider_requests.empty())
                return true;
            // Entries leave one at a time, since each delivery runs receivers that may change the
            // registry or the session. The order is the container's, not that of admission.
            auto first = registry.provider_requests.begin();
            taken = std::move(first->second);
            registry.provider_requests.erase(first);
        }
        // Called without the lock, which publish_provider_request_result takes itself. The loop
        // condition then tests the guard before it touches the session again.
        if (taken && taken->deliver)
            taken->deliver(epoch);
    }
    return false;
}

void QVX_Hosted_worker_session::quiesce_provider_request_callbacks()
{
    // The empty critical section is the point: it waits until a thread now inside a locked
    // section, such as one queueing its result, has left it.
    const std::lock_guard lock(d->delivery_registry->mutex);
}

// Requires the caller to hold the registry mutex. It moves results into owed without emitting a
// signal. An entry with no state, or one met when the array is full, stays where it is.
void QVX_Hosted_worker_session::take_provider_results_for_destruction_locked(Hosted_worker_destruction_terminals& owed)
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    for (auto entry = registry.provider_requests.begin(); entry != registry.provider_requests.end();) {
        const auto state = d->provider_request_states.find(entry->first);
        if (!entry->second || state == d->provider_request_states.end()
            || owed.provider_result_count == owed.provider_results.size()) {
            ++entry;
            continue;
        }
        Provider_request_state& request = *state->second;
        if (!entry->second->result_ready) {
            request.result = first_result(request);
            request.result.status = Status::closed;
            request.result.error = QStringLiteral("Hosted provider request was closed during session destruction.");
        }
        owed.provider_results[owed.provider_result_count++] = std::move(request.result);
        // With both records removed, a request thread that finishes later finds no entry for its
        // key and its result is dropped.
        d->provider_request_states.erase(state);
        entry = registry.provider_requests.erase(entry);
    }
}

}
