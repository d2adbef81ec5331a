// host --host PATH [--marker M] [--ui-bridge] [--provider-bridge] [--tmpdir D] STEP…: this process starts the
// application's remote runtime as the coordinator of a new swarm, has it spawn the worker host program PATH
// (environment QVX_TEST_RUN=M; TMPDIR=D for both) and drives it step by step: load=LIB, start[=PAYLOAD],
// stop, unload, finish, child-unload, child-finish (from a second client process), sleep=MS,
// control=NAME,TYPE,VALUE (a type-5 VALUE is INDEX:TEXT), submit=FILE (the file's bytes as a whole message of
// session 7, generation 3, correlation "c1", due in 5 s), provider=JSON (a provider request, its nine
// arguments by name; the token "$" is the provider bridge's). --ui-bridge names the runtime's UI bridge to
// the worker and --provider-bridge publishes a provider bridge over a router with a fresh token; each start
// names them in its envelope. One line per step
// {"step","reply"|"error","ms","host_alive"}, then {"host_pid","exit","exit_ms"}, with --ui-bridge also
// "ui":{"last_frame":{"width","height","top_left","bottom_left"}} (colours "#rrggbb"; null before a frame); a
// host still up 2 s after the last step is killed. host-client ACTION NAME FILE is that second client: it
// joins the swarm, sends unload or finish_unload to the host named NAME and writes the reply into FILE.

#include "hosted_worker/hosted_worker_host_rpc.h"
#include "probe_commands.h"
#include "probe_output.h"
#include "remote/framebuffer_reader.h"
#include "remote/qvx_corvix_provider_bridge.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/qvx_ui_surface_handler_registry.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonValue>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qvx::hosted_worker_probe {

namespace {

namespace rpc = hosted_worker_host_rpc;
using Clock = std::chrono::steady_clock;

constexpr auto reply_deadline = std::chrono::seconds(30);
constexpr auto exit_grace = std::chrono::seconds(2);
constexpr std::uint64_t session_id = 7;
constexpr std::uint64_t start_generation = 3;
constexpr const char* ui_bridge_name = "qvx_ui_bridge_hosted_worker_probe";
constexpr const char* provider_bridge_name = "qvx_provider_bridge_7";

corvix::Managed_child_native_status native_status(const corvix::Managed_child_custody& custody)
{
    const auto& record = custody.record();
    if (!record)
        return {};
    const std::lock_guard lock(record->mutex);
    const auto snapshot = corvix::detail::child_native_snapshot_locked(*record);
    return snapshot.empty() ? corvix::Managed_child_native_status{} : snapshot.back();
}

// A managed child of this process, followed through its custody's exit observation; once it has ended the
// calls still waiting on it are cancelled.
class Child_watch {
public:
    explicit Child_watch(const corvix::Managed_child_custody& custody)
        : pid(native_status(custody).pid),
          m_observation(custody.observe_latest_created_exit([this](const corvix::Managed_child_exit& exit) {
              m_kind = exit.kind;
              m_code = exit.code;
              m_exited = true;
              if (exit.process_instance_id != 0)
                  corvix::s_mproc->unblock_rpc(exit.process_instance_id);
          }))
    {
    }
    Child_watch(const Child_watch&) = delete;
    Child_watch& operator=(const Child_watch&) = delete;

    bool alive() const { return !m_exited; }
    // {"signal":N} for a death by a signal, else {"code":N}.
    QJsonObject exit() const
    {
        if (m_kind == 2)
            return {{"signal", static_cast<int>(m_code)}};
        return {{"code", static_cast<int>(m_code)}};
    }
    void wait_until_exit(std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (alive() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    const pid_t pid;

private:
    std::atomic<std::uint32_t> m_kind{0};
    std::atomic<std::uint32_t> m_code{0};
    std::atomic<bool> m_exited{false};
    // Last: an exit that already happened is delivered while it is made.
    corvix::Managed_child_exit_observation m_observation;
};

// The bridges a start names in its envelope.
struct Bridges {
    bool ui = false;
    std::string provider_token;
};

std::string envelope(const std::string& payload, const Bridges& bridges)
{
    QJsonObject framework{{"session_id", "7"}};
    if (bridges.ui)
        framework.insert(QStringLiteral("ui_bridge_name"), ui_bridge_name);
    if (!bridges.provider_token.empty()) {
        framework.insert(QStringLiteral("provider_bridge_name"), provider_bridge_name);
        framework.insert(QStringLiteral("provider_bridge_token"),
                         QString::fromStdString(bridges.provider_token));
    }
    const QJsonObject object{
        {"framework", framework},
        {"product",
         QJsonObject{{"name", "hosted_worker"},
                     {"payload", QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object()}}}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

struct Host_target {
    std::uint64_t id = 0;
    std::string name;
    // Null in the second client, which does not watch the host.
    const Child_watch* watch = nullptr;
    Bridges bridges;
};

// The newest frame the UI bridge heard of, read from its framebuffer file when its notice arrives.
class Last_frame {
public:
    // Recorded for the probe's session and start generation until destroyed.
    Last_frame()
    {
        QVX_Ui_surface_handlers handlers;
        handlers.surface_created = [this](const std::string& path, std::uint64_t, std::uint64_t) {
            const std::lock_guard lock(m_mutex);
            m_path = path;
        };
        handlers.frame_ready = [this](std::uint64_t) { read(); };
        m_unregister = ui_surface_handler_registry::register_handlers(session_id, start_generation,
                                                                      std::move(handlers), nullptr);
    }
    ~Last_frame() { m_unregister(); }
    Last_frame(const Last_frame&) = delete;
    Last_frame& operator=(const Last_frame&) = delete;

    // {"last_frame":{"width","height","top_left","bottom_left"}}, or null before a frame.
    QJsonObject json() const
    {
        const std::lock_guard lock(m_mutex);
        return {{"last_frame", m_frame.isEmpty() ? QJsonValue() : QJsonValue(m_frame)}};
    }

private:
    static QString colour(const unsigned char* pixel)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, pixel, sizeof word);
        return QStringLiteral("#%1").arg(word & 0xffffffu, 6, 16, QLatin1Char('0'));
    }

    void read()
    {
        const std::lock_guard lock(m_mutex);
        const Framebuffer_reader reader(m_path);
        if (!reader.is_open())
            return;
        Framebuffer_slot_header header;
        std::vector<unsigned char> pixels(reader.slot_size());
        if (!reader.try_read_latest(&header, pixels.data(), pixels.size()) || header.width < 1 ||
            header.height < 1)
            return;
        const std::size_t last_row = std::size_t(header.height - 1) * std::size_t(header.stride);
        m_frame = {{"width", header.width},
                   {"height", header.height},
                   {"top_left", colour(pixels.data())},
                   {"bottom_left", colour(pixels.data() + last_row)}};
    }

    mutable std::mutex m_mutex;
    std::string m_path;
    QJsonObject m_frame;
    std::function<void()> m_unregister;
};

// 64 lower-case hexadecimal digits from four random 64-bit values.
std::string fresh_token()
{
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
        token += digits;
    }
    return token;
}

// A bridge over a router of its own for the worker of session 7, generation 3, delivering to the host.
std::unique_ptr<QVX_Corvix_provider_bridge> publish_provider_bridge(const std::string& token,
                                                                    const std::string& host_name)
{
    auto bridge = std::make_unique<QVX_Corvix_provider_bridge>();
    QVX_Corvix_provider_bridge_config config;
    config.token = token;
    config.host_receiver_name = host_name;
    config.router = std::make_shared<QVX_control_router>();
    config.caller_session_id = "7";
    config.caller_family_id = "sorvane_tests";
    config.caller_worker_generation = start_generation;
    bridge->configure(std::move(config));
    if (!bridge->assign_name(provider_bridge_name))
        throw std::runtime_error("the provider bridge's name was refused");
    return bridge;
}

// A call to a host that has already ended is not sent: nobody would answer or cancel it.
template <typename Descriptor, typename... Args> std::string call(const Host_target& host, Args&&... args)
{
    if (host.watch != nullptr && !host.watch->alive())
        throw std::runtime_error("the host has ended");
    return corvix::Transceiver::rpc_async_impl<Descriptor>(host.id, std::forward<Args>(args)...)
        .get_until(Clock::now() + reply_deadline);
}

// The second client: this program again, as another managed child; its reply comes back through a file.
std::string from_second_client(const std::string& program, const std::string& host_name,
                               const std::string& action)
{
    const std::string file = std::filesystem::temp_directory_path() /
                             ("hosted_worker_client_" + std::to_string(getpid()) + "_" + action);
    corvix::Spawn_options spawn;
    spawn.binary_path = program;
    spawn.args = {program, "host-client", action, host_name, file};
    spawn.lifetime.enable_lifeline = true;
    const corvix::Managed_child_custody custody = corvix::spawn_swarm_process(spawn);
    if (!custody.record())
        throw std::runtime_error("the second client was not launched");
    custody.wait_for_readiness_until(Clock::now() + reply_deadline);
    const Child_watch client(custody);
    client.wait_until_exit(reply_deadline);
    QFile reply(QString::fromStdString(file));
    if (!reply.open(QIODevice::ReadOnly))
        throw std::runtime_error("the second client answered nothing");
    const std::string text = reply.readAll().toStdString();
    reply.remove();
    return text;
}

// control=NAME,TYPE,VALUE: VALUE goes into the argument of TYPE, the others stay empty.
std::string set_control(const Host_target& host, const std::string& arguments)
{
    const std::size_t first = arguments.find(',');
    const std::size_t second = arguments.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        throw std::invalid_argument("control needs NAME,TYPE,VALUE");
    const std::string name = arguments.substr(0, first);
    const auto type = static_cast<std::uint32_t>(std::stoul(arguments.substr(first + 1, second - first - 1)));
    const std::string value = arguments.substr(second + 1);
    const bool as_bool = type == 1 && value == "1";
    const std::int64_t as_integer = type == 2 ? std::stoll(value) : 0;
    const double as_float = type == 3 ? std::stod(value) : 0.0;
    const std::size_t colon = value.find(':');
    const std::int32_t index = type == 5 ? std::stoi(value.substr(0, colon)) : 0;
    const std::string choice =
        type == 5 && colon != std::string::npos ? value.substr(colon + 1) : std::string();
    return call<rpc::set_runtime_control>(host, name, type, std::uint32_t{0}, std::uint8_t{as_bool},
                                          as_integer, as_float, type == 4 ? value : std::string(), index,
                                          choice);
}

std::string submit_file(const Host_target& host, const std::string& path)
{
    const std::optional<QByteArray> message = read_regular_file(QString::fromStdString(path));
    if (!message)
        throw std::invalid_argument("cannot read " + path);
    const auto due = std::chrono::system_clock::now() + std::chrono::seconds(5);
    const auto due_ms = std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
    return call<rpc::submit_message>(host, std::uint64_t{7}, std::uint64_t{3}, message->toStdString(),
                                     std::string("c1"), static_cast<std::uint64_t>(due_ms));
}

// provider=JSON: the request's nine arguments by name, each missing one empty or 0.
std::string provider_request(const Host_target& host, const std::string& json)
{
    const QJsonObject arguments = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const auto text = [&](const char* name) {
        return arguments.value(QLatin1String(name)).toString().toStdString();
    };
    const auto number = [&](const char* name) {
        return static_cast<std::uint32_t>(arguments.value(QLatin1String(name)).toInteger());
    };
    const std::string token = text("token") == "$" ? host.bridges.provider_token : text("token");
    return call<rpc::deliver_provider_request>(
        host, token, text("call_context_json"), text("namespace_id"), text("class_id"), text("instance_id"),
        number("lease_generation"), number("request_kind"), text("callable_name"), text("arguments_json"));
}

std::string run_step(const std::string& step, const Host_target& target, const std::string& program)
{
    const std::size_t equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : step.substr(equals + 1);
    const Host_target& host = target;
    if (name == "load")
        return call<rpc::load_worker>(host, value, session_id, start_generation, false);
    if (name == "start")
        return call<rpc::start>(host, envelope(value.empty() ? "{}" : value, host.bridges), std::uint32_t{0},
                                std::int32_t{640}, std::int32_t{480}, 1.0f);
    if (name == "stop")
        return call<rpc::stop>(host);
    if (name == "unload")
        return call<rpc::unload>(host);
    if (name == "finish") {
        qvx::QVX_Hosted_worker_host::rpc_finish_unload(host.id);
        return {};
    }
    if (name == "child-unload")
        return from_second_client(program, target.name, "unload");
    if (name == "child-finish")
        return from_second_client(program, target.name, "finish");
    if (name == "control")
        return set_control(host, value);
    if (name == "submit")
        return submit_file(host, value);
    if (name == "provider")
        return provider_request(host, value);
    if (name == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
        return {};
    }
    throw std::invalid_argument("unknown step " + step);
}

}

int run_host_command(int argc, char** argv)
{
    std::string host_program;
    std::string marker;
    std::string tmpdir;
    bool ui_bridge = false;
    bool provider_bridge = false;
    std::vector<std::string> steps;
    for (int position = 0; position < argc; ++position) {
        if (std::strcmp(argv[position], "--host") == 0 && position + 1 < argc)
            host_program = argv[++position];
        else if (std::strcmp(argv[position], "--marker") == 0 && position + 1 < argc)
            marker = argv[++position];
        else if (std::strcmp(argv[position], "--tmpdir") == 0 && position + 1 < argc)
            tmpdir = argv[++position];
        else if (std::strcmp(argv[position], "--ui-bridge") == 0)
            ui_bridge = true;
        else if (std::strcmp(argv[position], "--provider-bridge") == 0)
            provider_bridge = true;
        else
            steps.emplace_back(argv[position]);
    }
    if (host_program.empty())
        return fail(QStringLiteral("host needs --host PATH"));
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The swarm's directory lies in TMPDIR too, so the host finds it only when this process uses the same.
    if (!tmpdir.empty())
        setenv("TMPDIR", tmpdir.c_str(), 1);
    char own_name[] = "hosted_worker_probe";
    char* own[] = {own_name, nullptr};
    // Only a runtime with its UI bridge starts worker hosts; --ui-bridge names the bridge to the worker.
    if (!QVX_RemoteRuntime::initialize(1, own, ui_bridge_name))
        return fail(QStringLiteral("the remote runtime did not start"));
    const std::vector<std::string> environment{"QVX_TEST_RUN=" + marker};
    const auto context = QVX_RemoteRuntime::make_hosted_worker_host_spawn_context();
    const corvix::Managed_child_custody host = QVX_RemoteRuntime::spawn_hosted_worker_host(
        context, host_program, {host_program},
        static_cast<int>(std::chrono::milliseconds(reply_deadline).count()), environment);
    if (!host.record() || host.wait_for_readiness_until(Clock::now()).readiness !=
                              corvix::Managed_child_readiness_state::ready) {
        fail(QStringLiteral("the host did not become ready"));
        _exit(1);
    }
    const Child_watch process(host);
    Host_target target{QVX_RemoteRuntime::resolve_hosted_worker_host_transceiver(context),
                       context.host_instance_name,
                       &process,
                       {ui_bridge, {}}};
    const std::unique_ptr<Last_frame> last_frame = ui_bridge ? std::make_unique<Last_frame>() : nullptr;
    std::unique_ptr<QVX_Corvix_provider_bridge> provider;
    if (provider_bridge) {
        target.bridges.provider_token = fresh_token();
        provider = publish_provider_bridge(target.bridges.provider_token, target.name);
    }
    for (const std::string& step : steps) {
        QJsonObject line{{"step", QString::fromStdString(step)}};
        const auto began = Clock::now();
        try {
            line.insert(QStringLiteral("reply"), QString::fromStdString(run_step(step, target, program)));
        } catch (const std::exception& failure) {
            line.insert(QStringLiteral("error"), QString::fromUtf8(failure.what()));
            // A host that died is withdrawn, which cancels the call, a moment before its exit is observed.
            if (std::strcmp(failure.what(), "rpc cancelled") == 0)
                process.wait_until_exit(std::chrono::seconds(1));
        }
        line.insert(
            QStringLiteral("ms"),
            double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count()) /
                1000);
        line.insert(QStringLiteral("host_alive"), process.alive());
        print_json(line);
    }
    const auto last_step = Clock::now();
    process.wait_until_exit(exit_grace);
    const auto exited = Clock::now();
    if (process.alive()) {
        sorvane::test::signal_process(process.pid, SIGKILL);
        process.wait_until_exit(reply_deadline);
    }
    QJsonObject last{
        {"host_pid", process.pid},
        {"exit", process.exit()},
        {"exit_ms",
         double(std::chrono::duration_cast<std::chrono::microseconds>(exited - last_step).count()) / 1000}};
    if (last_frame)
        last.insert(QStringLiteral("ui"), last_frame->json());
    print_json(last);
    std::fflush(stdout);
    // Releasing live managed children is the runtime's later work; the lifeline ends what is left.
    _exit(0);
}

int run_host_client_command(int argc, char** argv)
{
    if (argc < 3)
        return fail(QStringLiteral("host-client needs ACTION NAME FILE"));
    const std::string action = argv[0];
    const std::string name = argv[1];
    const std::string file = argv[2];
    std::string reply;
    try {
        corvix::init(argc, argv);
        Host_target host;
        host.id = corvix::detail::resolve_instance_at_coordinator(name);
        host.name = name;
        if (action == "unload")
            reply = call<rpc::unload>(host);
        else
            qvx::QVX_Hosted_worker_host::rpc_finish_unload(host.id);
    } catch (const std::exception& failure) {
        reply = std::string("exception: ") + failure.what();
    }
    QFile out(QString::fromStdString(file));
    if (out.open(QIODevice::WriteOnly))
        out.write(QByteArray::fromStdString(reply));
    out.close();
    std::fflush(stdout);
    _exit(0);
}

}
