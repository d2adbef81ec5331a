// The events a running worker sends: registered with the process-wide bridge for each start, decoded on the
// bridge's receiving thread, posted to the session's thread and emitted there only while the session still
// runs the session id and generation they were sent to. A binary event carries its reply to the consumer,
// which answers the worker when it lets the reply go.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_worker_events.h"
#include "logging/qt_dispatch.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <mutex>

namespace qvx {
namespace {

using Observer = std::shared_ptr<const std::function<void(const Hosted_worker_event_diagnostic&)>>;

// Held over both the lookup and the creation of the bridge, so two sessions starting at once
// cannot both find no name and both create one.
std::mutex bridge_mutex;
std::mutex observer_mutex;
Observer observer_slot;
std::atomic<std::uint64_t> observation_sequence{0};

const std::string session_destroyed = "Binary worker event session was destroyed";
const std::string not_queued = "Binary worker event could not be queued";
const std::string generation_retired = "Binary worker event generation was retired";

// What the detail number of a report means depends on the stage: for received, 0 is decoded, 1
// undecodable and 2 a failed inspection; for queued it is the post result; for dropped it is a
// drop reason.
enum Stage : std::uint32_t { received = 0, queued = 1, delivering = 2, dropped = 3 };
enum Drop_reason : std::uint32_t { session_gone = 1, retired = 2, unqueued = 3 };

std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returning a copy of the shared pointer lets the observer be called without the lock, and it
// stays alive even if it is replaced meanwhile.
Observer current_observer()
{
    const std::lock_guard lock(observer_mutex);
    return observer_slot;
}

// What a handler registered for one start knows.
struct Handler_closure {
    QPointer<QVX_Hosted_worker_session> session;
    std::uint64_t session_id = 0;
    std::uint64_t generation = 0;
    Observer observer;
    // Names the session until its destruction begins.
    std::shared_ptr<Hosted_worker_provider_request_registry> registry;

    // The guarded pointer is cleared only late in the destruction of the object, so the registry
    // is asked as well; its session becomes null earlier.
    bool session_destroyed() const
    {
        if (!session)
            return true;
        const std::lock_guard lock(registry->mutex);
        return registry->session == nullptr;
    }

    // The diagnostic comes by value, so stage, detail and report time do not reach the caller's
    // copy. Exceptions from the observer are swallowed, so that observing cannot disturb the
    // delivery of the event.
    void report(Hosted_worker_event_diagnostic diagnostic, std::uint32_t stage, std::uint32_t detail) const
    {
        if (!observer)
            return;
        diagnostic.stage = stage;
        diagnostic.detail = detail;
        diagnostic.reported_at_ns = steady_ns();
        try {
            (*observer)(diagnostic);
        } catch (...) {
        }
    }
};

// The image identity of an event: from a "terminal_canvas_images" event, itself or wrapped in a
// "terminal_canvas_row_coverage" event.
bool worker_event_image_identity(const QVariantMap& map, Hosted_worker_event_diagnostic& diagnostic)
{
    // The source is 1 for an image event by itself, 2 for one wrapped in a row coverage event, and
    // goes back to 0 if neither holds an image event.
    diagnostic.identity_source = 1;
    QVariantMap event = map;
    if (map.value(QStringLiteral("kind")).toString() == QStringLiteral("terminal_canvas_row_coverage")) {
        event = map.value(QStringLiteral("event")).toMap();
        diagnostic.identity_source = 2;
        bool converts = false;
        const qlonglong first_row = map.value(QStringLiteral("first_logical_row")).toLongLong(&converts);
        // If the value does not convert, the field keeps the -1 set by handle_event, so a missing
        // row stays distinct from row 0.
        if (converts)
            diagnostic.first_logical_row = first_row;
        diagnostic.rows = map.value(QStringLiteral("rows")).toLongLong();
    }
    if (event.value(QStringLiteral("kind")).toString() != QStringLiteral("terminal_canvas_images")) {
        diagnostic.identity_source = 0;
        return false;
    }
    diagnostic.surface_id = event.value(QStringLiteral("surface_id")).toULongLong();
    diagnostic.revision = event.value(QStringLiteral("revision")).toULongLong();
    diagnostic.image_revision = event.value(QStringLiteral("image_revision")).toULongLong();
    // The demand may sit on the wrapper or on the image event; the wrapper's wins when it has one.
    const QVariantMap demand = (map.contains(QStringLiteral("canvas_demand")) ? map : event)
                                   .value(QStringLiteral("canvas_demand"))
                                   .toMap();
    diagnostic.demand_generation = demand.value(QStringLiteral("demand_generation")).toULongLong();
    bool converts = false;
    const qlonglong chunk_index = event.value(QStringLiteral("chunk_index")).toLongLong(&converts);
    if (converts)
        diagnostic.chunk_index = chunk_index;
    diagnostic.chunk_count = event.value(QStringLiteral("chunk_count")).toULongLong();
    // Shape 2 is a usable chunk position and 3 an incomplete one. Index 0 of 4 chunks gives 2; a
    // missing index stays -1 and gives 3, as does a count of 0.
    diagnostic.shape = diagnostic.chunk_index < 0 || diagnostic.chunk_count == 0 ? 3 : 2;
    diagnostic.identity_count = 1;
    return true;
}

void inspect_image_identity(const QVariantMap& map, Hosted_worker_event_diagnostic& diagnostic)
{
    if (map.value(QStringLiteral("kind")).toString() != QStringLiteral("terminal_canvas_batch")) {
        if (!worker_event_image_identity(map, diagnostic)) {
            // A coverage wrapper around some other event has already written its rows before it is
            // turned down, so those fields are put back here.
            diagnostic.shape = 0;
            diagnostic.identity_count = 0;
            diagnostic.chunk_index = -1;
            diagnostic.first_logical_row = -1;
            diagnostic.rows = 0;
        }
        return;
    }
    // A batch yields an identity only if exactly one of its events is an image event. The search
    // ends at the second, so a count of 2 means two or more: a batch with three image events
    // reports 2 and carries the identity of none.
    Hosted_worker_event_diagnostic found = diagnostic;
    int images = 0;
    for (const QVariant& element : map.value(QStringLiteral("events")).toList()) {
        // Each element starts from a fresh copy, so fields written by a rejected element do not
        // leak into the next.
        Hosted_worker_event_diagnostic candidate = diagnostic;
        if (!worker_event_image_identity(element.toMap(), candidate))
            continue;
        if (++images == 2)
            break;
        found = candidate;
    }
    if (images == 1)
        diagnostic = found;
    // Shape 1 marks a batch and replaces the 2 or 3 copied from the single image event found.
    diagnostic.shape = 1;
    diagnostic.identity_count = static_cast<std::uint32_t>(images);
}

// A binary event's reply on its way to the session's thread. Released unrun, it would answer the worker
// with success. So it answers that the session was destroyed (its destruction drops the queued deliveries),
// or, while the session exists, that the event could not be queued; a delivery that ran has answered or
// handed the reply on already.
class Queued_reply {
public:
    Queued_reply(std::shared_ptr<QVX_Deferred_rpc_reply> reply, const Handler_closure& closure)
        : m_reply(std::move(reply)), m_closure(closure)
    {
    }
    // Moving leaves the source without a reply, so of all the copies made on the way through the
    // event queue only the last holder answers.
    Queued_reply(Queued_reply&&) noexcept = default;
    Queued_reply& operator=(Queued_reply&&) = delete;
    ~Queued_reply()
    {
        if (m_reply)
            m_reply->fail(m_closure.session_destroyed() ? session_destroyed : not_queued);
    }

    const std::shared_ptr<QVX_Deferred_rpc_reply>& get() const { return m_reply; }
    // Taking the reply empties this object, so its destructor no longer fails it. Whoever takes it
    // becomes responsible for the answer.
    std::shared_ptr<QVX_Deferred_rpc_reply> take() { return std::move(m_reply); }

private:
    std::shared_ptr<QVX_Deferred_rpc_reply> m_reply;
    Handler_closure m_closure;
};

// One event posted to the session's thread.
struct Event_delivery {
    Handler_closure closure;
    Hosted_worker_event_diagnostic diagnostic;
    QString source;
    QString stream;
    int stream_index = 0;
    double timestamp = 0.0;
    Queued_reply reply;
    QByteArray bytes;
    QVariantMap map;

    void operator()()
    {
        // A reply that is no longer pending needs no answer, so it is taken out and dropped. The
        // event is neither emitted nor reported.
        if (reply.get() && !reply.get()->still_pending()) {
            reply.take();
            return;
        }
        closure.report(diagnostic, delivering, 0);
        QVX_Hosted_worker_session* session = closure.session.data();
        // Id and generation are compared on delivery because the session may have restarted while
        // the event was queued. An event posted for generation 3 that arrives in generation 4 is
        // not emitted; its reply, if it has one, fails as retired.
        if (session && session->session_id() == closure.session_id
            && session->start_generation() == closure.generation) {
            if (reply.get())
                Q_EMIT session->worker_binary_event(source, stream, stream_index, timestamp, std::move(bytes),
                                                    reply.take());
            else
                Q_EMIT session->worker_event(source, stream, stream_index, timestamp, std::move(map));
            // Nothing of the session is used after the signal, since a slot may have destroyed it.
            return;
        }
        if (reply.get())
            reply.take()->fail(generation_retired);
        closure.report(diagnostic, dropped, session ? retired : session_gone);
    }
};

// Common path for both kinds of event: the presence of a reply marks a binary one. Reports are
// made as the event is received, queued or dropped, and the session's signals are emitted only by
// the posted delivery.
void handle_event(const Handler_closure& closure, const std::string& source, const std::string& stream,
                  std::int32_t stream_index, double timestamp, const std::string& payload,
                  std::shared_ptr<QVX_Deferred_rpc_reply> reply)
{
    if (reply && !reply->still_pending())
        return;
    // The reply is wrapped at once, so that leaving early from here on, even by an exception,
    // still answers the worker.
    Event_delivery delivery{closure,
                            {},
                            QString::fromStdString(source),
                            QString::fromStdString(stream),
                            stream_index,
                            timestamp,
                            Queued_reply(std::move(reply), closure),
                            {},
                            {}};
    Hosted_worker_event_diagnostic& diagnostic = delivery.diagnostic;
    diagnostic.session_id = closure.session_id;
    diagnostic.generation = closure.generation;
    diagnostic.stream_index = stream_index;
    diagnostic.timestamp = timestamp;
    // Both fields use -1 for absent, because 0 is a valid chunk index and a valid row.
    diagnostic.chunk_index = -1;
    diagnostic.first_logical_row = -1;
    if (closure.observer) {
        diagnostic.received_at_ns = steady_ns();
        diagnostic.observation_sequence = observation_sequence.fetch_add(1) + 1;
        diagnostic.inspection_started_at_ns = steady_ns();
    }
    bool decoded = true;
    // Binary bytes pass on as they came. Other payloads have to be a JSON object; an array or
    // malformed text counts as not decoded.
    if (delivery.reply.get()) {
        delivery.bytes = QByteArray::fromStdString(payload);
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
        decoded = document.isObject();
        if (decoded)
            delivery.map = document.object().toVariantMap();
    }
    if (closure.observer) {
        diagnostic.inspected_at_ns = steady_ns();
        std::uint32_t detail = decoded ? 0 : 1;
        if (decoded && !delivery.reply.get()) {
            try {
                inspect_image_identity(delivery.map, diagnostic);
            } catch (...) {
                // A failure while inspecting affects only the diagnostic; the event is still
                // delivered.
                detail = 2;
                diagnostic.shape = diagnostic.identity_source = diagnostic.identity_count = 0;
            }
        }
        closure.report(diagnostic, received, detail);
    }
    // An undecodable event ends here without a dropped report; the received report with detail 1
    // is its only trace.
    if (!decoded)
        return;
    QVX_Hosted_worker_session* session = closure.session.data();
    // Checked before posting, so that the worker hears that the session was destroyed and the
    // event does not go to an object being torn down.
    if (!session || closure.session_destroyed()) {
        if (delivery.reply.get())
            delivery.reply.take()->fail(session_destroyed);
        closure.report(diagnostic, dropped, session_gone);
        return;
    }
    if (closure.observer)
        diagnostic.queued_at_ns = steady_ns();
    // The delivery is moved into the post together with its diagnostic, so the later reports need
    // a copy taken beforehand.
    const Hosted_worker_event_diagnostic posted_diagnostic = diagnostic;
    // A delivery that could not be posted answers "could not be queued" as it goes.
    const qt::Post_result result = qt::post(session, qt::detail::qt_warning_reporter, std::move(delivery));
    // The session's thread may already be running the delivery, so this report can reach the
    // observer after the delivering one. It is made for a failed post too, which a dropped report
    // then follows.
    closure.report(posted_diagnostic, queued, static_cast<std::uint32_t>(result));
    if (result != qt::Post_result::posted)
        closure.report(posted_diagnostic, dropped, unqueued);
}

// The bridge's name: the existing bridge's, or a new one named after this process.
std::string ensure_event_bridge()
{
    // An empty result means that no bridge existed and none could be created; the start is then
    // refused.
    const std::lock_guard lock(bridge_mutex);
    std::string name = qvx_corvix_worker_family_event_bridge_name();
    if (!name.empty())
        return name;
    name = QStringLiteral("qvx_hosted_worker_session_event_bridge_%1")
               .arg(QCoreApplication::applicationPid())
               .toStdString();
    return qvx_corvix_worker_family_event_bridge_init(name) ? name : std::string();
}

}

// An empty function removes the observer. Handlers already registered keep the one they captured,
// so a change takes effect for a session at its next start.
void set_hosted_worker_event_diagnostic_observer(std::function<void(const Hosted_worker_event_diagnostic&)> observer)
{
    Observer next;
    if (observer)
        next = std::make_shared<const std::function<void(const Hosted_worker_event_diagnostic&)>>(std::move(observer));
    const std::lock_guard lock(observer_mutex);
    observer_slot = std::move(next);
}

Worker_event_registration::~Worker_event_registration()
{
    release();
}

void Worker_event_registration::release()
{
    // The function is taken out before it is called, so a second release, or one made from within
    // the call, does nothing.
    if (const std::function<void()> held = std::exchange(release_function, {}))
        held();
}

// Needs the session id and start generation of the new start to be in place already, since the
// handlers capture them and later deliveries are compared against them. The previous registration
// is released first, so a failure here leaves the session with no handler.
bool QVX_Hosted_worker_session::prepare_worker_event_bridge_for_start()
{
    reset_worker_event_handler();
    const std::string name = ensure_event_bridge();
    if (name.empty()) {
        set_last_error(QStringLiteral("Failed to initialize worker event bridge"));
        return false;
    }
    d->event_bridge_name = QString::fromStdString(name);
    // The closure holds its own reference to the registry, so the check for a destroyed session
    // still works on the bridge's thread after the session has gone.
    const Handler_closure closure{this, session_id(), start_generation(), current_observer(), d->delivery_registry};
    // The two handlers differ only in the reply: the first passes null, which makes handle_event
    // decode JSON, and the second passes the worker's deferred reply. The returned function undoes
    // the registration and is kept for release().
    d->worker_event_registration.release_function = qvx_corvix_register_worker_family_processor_event_handler(
        closure.session_id, closure.generation,
        [closure](std::uint64_t, const std::string& source, const std::string& stream, std::int32_t stream_index,
                  double timestamp, const std::string& payload) {
            handle_event(closure, source, stream, stream_index, timestamp, payload, nullptr);
        },
        [closure](std::uint64_t, const std::string& source, const std::string& stream, std::int32_t stream_index,
                  double timestamp, const std::string& payload, std::shared_ptr<QVX_Deferred_rpc_reply> reply) {
            handle_event(closure, source, stream, stream_index, timestamp, payload, std::move(reply));
        });
    return true;
}

// Can be called repeatedly: with nothing registered the release has no effect. It also runs at the
// beginning of each preparation.
void QVX_Hosted_worker_session::reset_worker_event_handler()
{
    d->worker_event_registration.release();
    d->event_bridge_name.clear();
}

}
