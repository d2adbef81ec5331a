/*
 * Runs the adapter against a real bridge inside one process and lets a test play both sides. The
 * test's thread is the adapter's owner, and bridge calls come from threads of their own; since
 * some of them block until the owner has handled them, waiting here mostly means spinning the
 * owner's event loop. What the adapter emits is collected as text by the signal log, and what it
 * sends ends up at the recording receiver. Setup and teardown mirror each other, with the adapter
 * made last and destroyed first.
 */
#include "adapter_fixture.h"

#include "remote/qvx_corvix_ui_bridge.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace qvx::test {

// The kind is used directly as an index, so the order of the names must follow the numeric values
// of the kinds: 0 gives "armed" and 8 the last name. Values outside 0 to 8 give "unknown" instead
// of reading past the table.
const char* event_kind_name(std::int32_t kind)
{
    static const char* const names[] = {"armed",          "transport_ready",     "surface_created",
                                        "surface_destroyed", "cursor_changed",   "frame_ready",
                                        "disconnected_closed", "disconnected_host_ended",
                                        "input_capability_changed"};
    return kind >= 0 && kind <= 8 ? names[kind] : "unknown";
}

// The log is the context object of every connection, so they end when it is destroyed, and it may
// go before or after the adapter.
Signal_log::Signal_log(QVX_Corvix_remote_surface_adapter& adapter)
{
    using A = QVX_Corvix_remote_surface_adapter;
    const auto add = [this](QString entry) { log.push_back(std::move(entry)); };
    connect(&adapter, &A::attachment_event, this, [this, add](const QVX_Remote_surface_attachment_event& e) {
        last_attachment = e.attachment;
        add(QStringLiteral("event:") + QLatin1String(event_kind_name(e.kind)));
    });
    connect(&adapter, &A::connected_changed, this,
            [add](bool value) { add(QStringLiteral("connected_changed:%1").arg(value)); });
    connect(&adapter, &A::surface_created, this, [add] { add(QStringLiteral("surface_created")); });
    connect(&adapter, &A::surface_destroyed, this, [add] { add(QStringLiteral("surface_destroyed")); });
    connect(&adapter, &A::producer_process_id_changed, this,
            [add](std::uint64_t pid) { add(QStringLiteral("producer_process_id_changed:%1").arg(pid)); });
    connect(&adapter, &A::cursor_changed, this,
            [add](int shape) { add(QStringLiteral("cursor_changed:%1").arg(shape)); });
    connect(&adapter, &A::frame_ready, this, [add] { add(QStringLiteral("frame_ready")); });
    connect(&adapter, &A::disconnected, this, [add](QVX_Remote_surface_session::Disconnect_reason reason) {
        add(QStringLiteral("disconnected:%1")
                .arg(reason == QVX_Remote_surface_session::Disconnect_reason::host_ended ? "host_ended"
                                                                                        : "closed"));
    });
    connect(&adapter, &A::touch_input_supported_changed, this,
            [add] { add(QStringLiteral("touch_input_supported_changed")); });
    connect(&adapter, &A::render_scale_supported_changed, this,
            [add] { add(QStringLiteral("render_scale_supported_changed")); });
    connect(&adapter, &A::file_drop_supported_changed, this,
            [add] { add(QStringLiteral("file_drop_supported_changed")); });
    connect(&adapter, &A::input_rejected, this,
            [add](const QString& reason) { add(QStringLiteral("input_rejected:") + reason); });
    connect(&adapter, &A::callback_delivery_drained, this,
            [add] { add(QStringLiteral("callback_delivery_drained")); });
}

// Swapping with an empty list hands out the entries and empties the log in one step, so the next
// take() returns only what came later.
QStringList Signal_log::take()
{
    QStringList taken;
    taken.swap(log);
    return taken;
}

// The condition is tested before the clock, so one that already holds succeeds without any event
// being processed. Events run on the calling thread, which is how calls queued for the owner get
// executed during the wait.
bool spin_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

void run_posted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Shared by the handle and the thread's function, so the flag stays valid for as long as either
// needs it.
struct Bridge_thread_call::State {
    std::atomic<bool> returned{false};
    std::thread thread;
};

Bridge_thread_call::Bridge_thread_call(std::function<void()> call) : state(std::make_shared<State>())
{
    // The thread takes its own copy of the shared state and touches only the atomic flag in it, as
    // the thread member may still be being assigned when the call starts.
    state->thread = std::thread([state = state, call = std::move(call)] {
        call();
        state->returned = true;
    });
}

// Serves the event loop first, because a call waiting for the owner could not return while this
// thread sits in join(). The join is still needed afterwards, since destroying a joinable
// std::thread ends the process.
Bridge_thread_call::~Bridge_thread_call()
{
    finish(std::chrono::seconds(30));
    if (state->thread.joinable())
        state->thread.join();
}

bool Bridge_thread_call::finish(std::chrono::milliseconds limit)
{
    return spin_until([this] { return state->returned.load(); }, limit);
}

// Only for calls that do not wait for the owner; one that does would block both threads. After it
// the thread is no longer joinable, so the destructor does not join again.
void Bridge_thread_call::join()
{
    if (state->thread.joinable())
        state->thread.join();
}

bool Bridge_thread_call::returned() const
{
    return state->returned.load();
}

// The runtime must be up before the bridge is published, and both before the receiver and the
// adapter that use them.
void Adapter_runtime::SetUp()
{
    const char* argv[] = {"remote_adapter"};
    corvix::init(1, argv);
    ASSERT_TRUE(qvx_corvix_ui_bridge_init("qvx_remote_adapter_test_bridge"));
    receiver = std::make_unique<Recording_ui_receiver>();
    adapter = std::make_unique<QVX_Corvix_remote_surface_adapter>(session);
}

// Runs even when SetUp() failed part way, in which case the pointers may still be null and
// resetting them does nothing. Posted calls left over from the adapter are run while the receiver,
// bridge and runtime still exist.
void Adapter_runtime::TearDown()
{
    adapter.reset();
    run_posted();
    receiver.reset();
    qvx_corvix_ui_bridge_finalize();
    corvix::detail::finalize_impl();
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test as well. The generation has to be armed before its transport can be made ready, and the
// wait shows that the adapter has reached the receiver.
void Adapter_runtime::connect_adapter(std::uint64_t generation)
{
    ASSERT_TRUE(adapter->arm_start_generation(generation));
    ASSERT_TRUE(adapter->set_transport_ready(generation, receiver_id()));
    ASSERT_TRUE(receiver->wait_for("state:7"));
}

void Adapter_runtime::announce_surface(std::uint64_t generation, const std::string& path,
                                       std::uint64_t store_generation, std::uint64_t pid)
{
    // Captures by value, so the thread has its own copy of the path.
    Bridge_thread_call call([=] {
        qvx_corvix_dispatch_surface_created(session, generation, path, store_generation, pid);
    });
    ASSERT_TRUE(call.finish());
}

void Adapter_runtime::sync_receiver()
{
    // A cadence no test sends otherwise.
    constexpr float marker = 12345.0f;
    // Together with the size check below, this keeps a marker from an earlier sync from being
    // taken for the new one. The value is a whole number that a float holds exactly, so comparing
    // with == is reliable.
    const std::size_t before = receiver->calls().size();
    adapter->send_presentation_cadence(marker);
    ASSERT_TRUE(spin_until([&] {
        const auto calls = receiver->calls();
        return calls.size() > before && calls.back().text == "state:8" && calls.back().state.value == marker;
    }));
}

}
