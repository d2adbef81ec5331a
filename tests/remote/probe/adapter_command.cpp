// remote_probe adapter [--record STATES] [--racing-inputs N] [--surface-path P] [--disconnect host_ended|closed]
// [--frame-flood N]: this process plays the hosted worker session with its remote surface adapter, as the
// coordinator of a test swarm with the remote UI bridge; a swarm node plays the worker host. The session arms
// generation 1, records STATES ("scale=2,size=300x200,visible=1,dark=1,focus=1", any of them), makes the
// transport ready with the peer's input receiver while another thread sends mouse moves until N were taken;
// the peer announces a surface (a store of its own, or P as its file) and, with --frame-flood, sends N frame
// notices while the owner thread stays busy until all were taken; then the session disconnects. Prints
// {"peer":[what the peer decoded, in order],"frame_ready_signals":n,"framebuffer":path,
// "file_after_disconnect":bool}.

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_corvix_ui_bridge.h"
#include "tests/remote/adapter/serve_until_answered.h"
#include "tests/remote/adapter/surface_host_peer.h"
#include "tests/remote/events/event_swarm.h"

#include <corvix/detail/rpc_call.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

namespace qvx::remote_probe {
namespace {

using namespace std::chrono_literals;
using Reason = QVX_Remote_surface_session::Disconnect_reason;

struct Options {
    std::string record;
    std::uint64_t racing_inputs = 0;
    std::string surface_path;
    Reason disconnect = Reason::host_ended;
    std::uint64_t frame_flood = 0;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int at = 0; at + 1 < argc; at += 2) {
        const std::string value = argv[at + 1];
        if (std::strcmp(argv[at], "--record") == 0)
            options.record = value;
        else if (std::strcmp(argv[at], "--racing-inputs") == 0)
            options.racing_inputs = std::strtoull(value.c_str(), nullptr, 10);
        else if (std::strcmp(argv[at], "--surface-path") == 0)
            options.surface_path = value;
        else if (std::strcmp(argv[at], "--frame-flood") == 0)
            options.frame_flood = std::strtoull(value.c_str(), nullptr, 10);
        else if (std::strcmp(argv[at], "--disconnect") == 0 && (value == "host_ended" || value == "closed"))
            options.disconnect = value == "closed" ? Reason::closed : Reason::host_ended;
        else
            return std::nullopt;
    }
    if (argc % 2 != 0)
        return std::nullopt;
    return options;
}

// Sends each "key=value" of STATES as the session would; false for an unknown key or a malformed value.
bool record(QVX_Corvix_remote_surface_adapter& adapter, const std::string& states)
{
    std::istringstream items(states);
    std::string item;
    while (std::getline(items, item, ',')) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        int width = 0;
        int height = 0;
        if (key == "scale")
            adapter.send_scale_factor(std::stof(value));
        else if (key == "size" && std::sscanf(value.c_str(), "%dx%d", &width, &height) == 2)
            adapter.send_resize(width, height);
        else if (key == "visible")
            adapter.send_visible(value == "1");
        else if (key == "dark")
            adapter.send_dark_mode(value == "1");
        else if (key == "focus")
            adapter.send_focus(value == "1");
        else
            return false;
    }
    return true;
}

bool entry_exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

int run_adapter_command(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options)
        return fail(QStringLiteral("usage: remote_probe adapter [--record STATES] [--racing-inputs N] "
                                   "[--surface-path P] [--disconnect host_ended|closed] [--frame-flood N]"));
    int qt_argc = 1;
    char name[] = "remote_probe";
    char* qt_argv[] = {name, nullptr};
    QCoreApplication application(qt_argc, qt_argv);
    test::Event_swarm swarm("/proc/self/exe", 1);
    if (!swarm.ready())
        return fail(QString::fromStdString(swarm.why()));
    const std::string bridge = "qvx_remote_probe_ui_bridge";
    if (!qvx_corvix_ui_bridge_init(bridge))
        return fail(QStringLiteral("the UI bridge did not start"));
    using namespace test::surface_host_peer_rpc;
    const std::uint64_t host =
        corvix::get_instance_id("surface_host." + std::to_string(swarm.swarm().node(0).index()));
    const std::uint64_t receiver = swarm.call<receiver_instance>(host);

    constexpr std::uint64_t session = 1;
    constexpr std::uint64_t generation = 1;
    QJsonObject result;
    {
        QVX_Corvix_remote_surface_adapter adapter(session);
        int frame_ready_signals = 0;
        QObject::connect(&adapter, &QVX_Remote_surface_session::frame_ready, &adapter,
                         [&] { ++frame_ready_signals; });
        if (!record(adapter, options->record))
            return fail(QStringLiteral("bad --record"));
        if (!adapter.arm_start_generation(generation))
            return fail(QStringLiteral("arming failed"));

        std::atomic<std::uint64_t> taken{0};
        std::thread racer([&] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (taken.load() < options->racing_inputs && std::chrono::steady_clock::now() < until) {
                if (adapter.send_mouse_move(5, 6, 0, 0, 0))
                    ++taken;
            }
        });
        const bool ready = adapter.set_transport_ready(generation, receiver);
        racer.join();
        if (!ready || taken.load() != options->racing_inputs)
            return fail(QStringLiteral("the transport did not become ready"));

        const auto framebuffer = test::answer_while_serving(corvix::Transceiver::rpc_async_impl<announce_surface>(
            host, bridge, session, generation, options->surface_path));
        if (!framebuffer || framebuffer->rfind("error: ", 0) == 0)
            return fail(QStringLiteral("the surface was not announced"));
        if (options->frame_flood > 0) {
            // The owner stays busy in this call until the bridge has taken every notice.
            const std::string sent = swarm.call<send_frames>(host, bridge, session, generation, options->frame_flood);
            if (!sent.empty())
                return fail(QString::fromStdString(sent));
            QCoreApplication::sendPostedEvents();
        }

        // Replayed states, the two probes, the ready state and the moves, all sent before the surface.
        const std::size_t expected = 3 + static_cast<std::size_t>(std::count(options->record.begin(),
                                                                             options->record.end(), '=')) +
                                     options->racing_inputs;
        QJsonArray peer;
        const auto until = std::chrono::steady_clock::now() + 10s;
        do {
            peer = QJsonDocument::fromJson(QByteArray::fromStdString(swarm.call<decoded>(host))).array();
        } while (static_cast<std::size_t>(peer.size()) < expected && std::chrono::steady_clock::now() < until);

        adapter.disconnect(options->disconnect);
        result = {{"peer", peer},
                  {"frame_ready_signals", frame_ready_signals},
                  {"framebuffer", QString::fromStdString(*framebuffer)},
                  {"file_after_disconnect", entry_exists(*framebuffer)}};
    }
    qvx_corvix_ui_bridge_finalize();
    print_json(result);
    return 0;
}

}
