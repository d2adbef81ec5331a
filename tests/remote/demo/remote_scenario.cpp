// The remote scenario of remote_surface_demo. This process starts the remote runtime with the remote UI
// bridge and plays the hosted worker session with its remote surface adapter; the runtime starts a
// remote_probe surface host as the worker host: it announces a framebuffer store of the frame size the item
// asks for and draws the test pattern, paints a marker where a forwarded click landed, torments its file
// while the item repaints at 60 Hz, or dies in the middle of a frame.

#include "tests/remote/demo/remote_scenario.h"

#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/remote_surface_item_private.h"
#include "tests/quick/qml_registrations.h"
#include "tests/remote/adapter/serve_until_answered.h"
#include "tests/remote/adapter/surface_host_peer.h"
#include "tests/support/event_wait.h"
#include "tests/support/frame_swaps.h"
#include "tests/support/process_liveness.h"

#include <corvix/detail/rpc_call.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvx::remote_demo {
namespace {

using namespace std::chrono_literals;
using Runtime = QVX_RemoteRuntime;

// The waits through wait_until, the worker host's spawn and the request for the receiver id all
// take this limit in milliseconds, so a step that never completes gives up after about 30 s.
constexpr int wait_ms = 30000;
// The adapter is built and armed with this session and generation, and the calls to the host that
// name a session carry the same pair, so both sides must use the same values.
constexpr std::uint64_t session_id = 1;
constexpr std::uint64_t generation = 1;
// The runtime starts its UI bridge under this name and the host receives the same string with each
// drawing request. A change has to reach both, which is why it is kept in one place.
const char* const bridge = "qvx_remote_surface_demo_ui_bridge";

// The outer size is the 256 panel plus a margin of 20 on each side, 296, and the window is resized
// to match. The alias lets the C++ side reach the panel through the root's "panel" property.
const char* const scene = R"(
import QtQuick
import QVX_Framework 1.0
Rectangle {
    width: 296
    height: 296
    color: "#303038"
    property alias panel: panel
    QVX_Remote_surface_panel { id: panel; x: 20; y: 20; width: 256; height: 256 }
}
)";

bool wait_until(const std::function<bool()>& condition)
{
    return sorvane::test::wait_until(condition, wait_ms);
}

// lstat does not follow a symbolic link, so a dangling link still counts as an entry. Any failure
// of the call counts as absent.
bool entry_exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Searches the descendants depth first and recognises the overlay by its show_crash_icon property
// rather than by type or object name. The item passed in is not tested itself, and null means that
// no descendant has the property.
QQuickItem* find_overlay(QQuickItem* item)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->property("show_crash_icon").isValid())
            return child;
        if (QQuickItem* found = find_overlay(child))
            return found;
    }
    return nullptr;
}

int failed(const char* why)
{
    std::fprintf(stderr, "remote_surface_demo: %s\n", why);
    return 1;
}

// The surface host started the way a hosted worker session starts its worker host: its cleanup reserved
// first and armed once it runs, so that the runtime's shutdown ends it.
std::uint64_t start_surface_host()
{
    const auto lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) {
            return Runtime::cleanup_hosted_worker_host(custody, 3000);
        });
    // Made before the spawn because the new process is given the ids in it. The same context then
    // finds that host's transceiver.
    const Runtime::QVX_hosted_worker_host_spawn_context context =
        Runtime::make_hosted_worker_host_spawn_context();
    corvix::Managed_child_custody custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
        REMOTE_PROBE, {REMOTE_PROBE, "host", "--mode", "surface"}, context.process_instance_id,
        context.host_instance_name, wait_ms, {}, lease);
    if (!lease || !custody.record())
        return 0;
    // Custody moves into the cleanup here, so the local object must not be used afterwards.
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, std::move(custody));
    return Runtime::resolve_hosted_worker_host_transceiver(context);
}

// Ends the host and finalises the runtime; false when it did not finish.
bool shut_down_runtime()
{
    // Stays empty until the runtime reports. An empty optional compares unequal to finalized, so a
    // timeout gives false just as another completion value does.
    std::optional<Runtime::Shutdown_completion> completion;
    // Registered before shutdown is requested, so that the completion cannot be missed. The
    // observation and the captured optional both live until the function returns, which covers the
    // whole wait.
    const Runtime::Shutdown_completion_observation observation = Runtime::observe_shutdown_completion(
        QCoreApplication::instance(),
        [&completion](Runtime::Shutdown_completion value) { completion = value; });
    Runtime::shutdown();
    wait_until([&] { return completion.has_value(); });
    return completion == Runtime::Shutdown_completion::finalized;
}

}

// The outcome is collected while the scene is alive but printed only after the runtime has shut
// down, so a report on standard output means that the whole run succeeded. Each failure returns 1
// with its reason on standard error.
int run_remote_scenario(const Remote_scenario_options& options)
{
    char program[] = "remote_surface_demo";
    char* arguments[] = {program, nullptr};
    if (!Runtime::initialize(1, arguments, bridge))
        return failed("the remote runtime did not start");
    using namespace test::surface_host_peer_rpc;
    const std::uint64_t host = start_surface_host();
    if (host == 0)
        return failed("the worker host did not start");
    const std::uint64_t receiver = corvix::Transceiver::rpc_async_impl<receiver_instance>(host).get_until(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));

    // Declared outside the block below, whose end destroys the window, the scene, the engine and
    // the adapter before the runtime is shut down.
    QJsonObject outcome;
    {
        // Declared first in the block and therefore destroyed last, after the item that is bound
        // to it.
        QVX_Corvix_remote_surface_adapter adapter(session_id);
        if (!adapter.arm_start_generation(generation) || !adapter.set_transport_ready(generation, receiver))
            return failed("the adapter did not become ready");

        // The scene imports QVX_Framework, so its types have to be registered before the component
        // is created.
        sorvane::test::register_start_up_qml_types();
        QQmlEngine engine;
        sorvane::test::initialize_engine_qml_runtimes(engine);
        QQmlComponent component(&engine);
        component.setData(scene, QUrl(QStringLiteral("qrc:/remote_surface_demo.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        if (!root)
            return failed(qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(296, 296);
        // This sets only the visual parent; the unique_ptr still owns the root item.
        root->setParentItem(window.contentItem());
        auto* panel = root->property("panel").value<QQuickItem*>();
        auto* item = panel->property("surface_item").value<QVX_Remote_surface_item*>();
        window.show();
        if (!wait_until([&] { return window.isExposed(); }))
            return failed("the window was never shown");
        item->bind_session(&adapter);
        QVX_Remote_surface_item_private& internals = item->internals();
        // The host has to draw at the size the item asks for, so nothing can be announced until
        // that size is known.
        if (!wait_until([&] { return internals.requested_frame_size_set; }))
            return failed("the item asked for no frame size");

        const auto path = test::answer_while_serving(corvix::Transceiver::rpc_async_impl<announce_pattern>(
            host, std::string(bridge), session_id, generation, std::int32_t(internals.requested_frame_width),
            std::int32_t(internals.requested_frame_height)));
        // The answer is either the path of the surface file or a text that begins with "error: ".
        // Searching backwards from position 0 makes rfind a plain prefix test.
        if (!path || path->rfind("error: ", 0) == 0)
            return failed("the surface was not announced");
        if (!wait_until([&] { return item->viewport_frame_ready(); }))
            return failed("the frame never reached the screen");

        QJsonArray received;
        if (options.click) {
            // The option is in the item's own coordinates while the mouse event needs the
            // window's. If the item sits at (20, 20), a click at (10, 10) is sent to (30, 30).
            const QPointF at = item->mapToScene(QPointF(*options.click));
            QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
            const auto where = test::answer_while_serving(corvix::Transceiver::rpc_async_impl<paint_click>(
                host, std::string(bridge), session_id, generation));
            int x = -1;
            int y = -1;
            // Both numbers must parse: "12,34" gives 2 and is reported as [12, 34]. Without a
            // click option the reported array stays empty.
            if (!where || std::sscanf(where->c_str(), "%d,%d", &x, &y) != 2)
                return failed("the click did not reach the worker host");
            received = {x, y};
            const std::uint64_t shown = internals.presented_frame_count;
            wait_until([&] { return internals.presented_frame_count > shown; });
        }
        qint64 hostile_rounds = 0;
        if (options.hostile_seconds > 0) {
            // Repaints without frame notices too, as the scene graph makes them.
            QTimer repaint;
            QObject::connect(&repaint, &QTimer::timeout, item, [item] { item->update(); });
            repaint.start(16);
            QElapsedTimer clock;
            clock.start();
            // The clock is read only between rounds, so the last round may run past the limit. The
            // LL suffix makes the product 64 bits wide.
            while (clock.elapsed() < options.hostile_seconds * 1000LL) {
                const auto rounds =
                    test::answer_while_serving(corvix::Transceiver::rpc_async_impl<torment_file>(
                        host, std::string(bridge), session_id, generation, std::int32_t(2000)));
                if (!rounds || rounds->rfind("error: ", 0) == 0)
                    return failed("the worker host stopped tormenting its file");
                hostile_rounds += std::stoll(*rounds);
            }
            const std::uint64_t shown = internals.presented_frame_count;
            wait_until([&] { return internals.presented_frame_count > shown; });
        }
        // Read before the crash step, which waits for this process to end; the outcome later uses
        // the same id for peer_alive.
        const std::uint64_t peer_pid = adapter.producer_process_id();
        if (options.crash) {
            // The future is kept rather than awaited, because the host is expected to die instead
            // of answering.
            auto dying = corvix::Transceiver::rpc_async_impl<crash_mid_frame>(host);
            // The session learns of a crashed host from its process ending.
            if (!wait_until([&] { return !sorvane::test::process_alive(static_cast<qint64>(peer_pid)); }))
                return failed("the worker host did not die");
            adapter.disconnect(QVX_Remote_surface_session::Disconnect_reason::host_ended);
            wait_until([&] { return item->is_host_ended(); });
            // Gives the abandoned call up to one second to finish. An exception from it is
            // expected here and does not fail the scenario.
            try {
                dying.get_until(std::chrono::steady_clock::now() + 1s);
            } catch (const std::exception&) {
            }
        }
        // Two more frames on screen: the overlay and the last picture settled.
        {
            const sorvane::test::Frame_swaps frames(window);
            window.update();
            wait_until([&] {
                // Requests a repaint at each check, since an idle scene would not produce the
                // second frame by itself.
                window.update();
                return frames.count() >= 2;
            });
        }
        const QImage shot = window.grabWindow();
        if (!options.screenshot.isEmpty() && !shot.save(options.screenshot))
            return failed("cannot write the screenshot");

        // Item geometry is in logical units and the grabbed image in device pixels, so the
        // reported rectangle is scaled: a width of 256 at ratio 2 becomes 512.
        const qreal ratio = window.effectiveDevicePixelRatio();
        const QPointF origin = item->mapToScene(QPointF(0, 0));
        QQuickItem* overlay = find_overlay(panel);
        int frame_width = 0;
        int frame_height = 0;
        {
            // The presentation is read under the item's mutex, which is held just long enough to
            // copy the two sizes.
            std::lock_guard lock(internals.mutex);
            frame_width = internals.presentation.frame_width();
            frame_height = internals.presentation.frame_height();
        }
        outcome = {
            {"item_rect", QJsonArray{qRound(origin.x() * ratio), qRound(origin.y() * ratio),
                                     qRound(item->width() * ratio), qRound(item->height() * ratio)}},
            {"frame", QJsonArray{frame_width, frame_height}},
            {"received", received},
            {"is_dead", item->is_dead()},
            {"is_host_ended", item->is_host_ended()},
            {"overlay_visible", overlay && overlay->isVisible()},
            {"qrui_exists", entry_exists(*path)},
            {"peer_alive", sorvane::test::process_alive(static_cast<qint64>(peer_pid))},
            {"hostile_rounds", hostile_rounds},
        };
        // Comes after the outcome is read, so the reported states are those of a bound item, and
        // before the adapter is destroyed.
        item->unbind_session();
    }
    if (!shut_down_runtime())
        return failed("the remote runtime did not shut down");
    if (options.report)
        std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    return 0;
}

}
