// host --host PATH [--marker M] STEP…: this process founds a swarm as its coordinator, spawns the worker host
// program PATH as its managed child (environment QVX_TEST_RUN=M, lifeline on) and drives it step by step:
// load=LIB, start[=PAYLOAD], stop, unload, finish, child-unload, child-finish (from a second client process),
// sleep=MS, control=NAME,TYPE,VALUE (a type-5 VALUE is INDEX:TEXT), submit=FILE (the file's bytes as a whole
// message of session 7, generation 3, correlation "c1", due in 5 s). One line per step
// {"step","reply"|"error","ms","host_alive"}, then {"host_pid","exit","exit_ms"}; a host still up 2 s after
// the last step is killed. host-client ACTION NAME FILE is that second client: it joins the swarm, sends
// unload or finish_unload to the host named NAME and writes the reply into FILE.

#include "hosted_worker/hosted_worker_host_rpc.h"
#include "probe_commands.h"
#include "probe_output.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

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
#include <string>
#include <thread>
#include <vector>

namespace qvx::hosted_worker_probe {

namespace {

namespace rpc = hosted_worker_host_rpc;
using Clock = std::chrono::steady_clock;

constexpr auto reply_deadline = std::chrono::seconds(30);
constexpr auto exit_grace = std::chrono::seconds(2);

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

std::string envelope(const std::string& payload)
{
    const QJsonObject object{
        {"framework", QJsonObject{{"session_id", "7"}}},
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
};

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
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::invalid_argument("cannot read " + path);
    const auto due = std::chrono::system_clock::now() + std::chrono::seconds(5);
    const auto due_ms = std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
    return call<rpc::submit_message>(host, std::uint64_t{7}, std::uint64_t{3}, file.readAll().toStdString(),
                                     std::string("c1"), static_cast<std::uint64_t>(due_ms));
}

std::string run_step(const std::string& step, const Host_target& target, const std::string& program)
{
    const std::size_t equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : step.substr(equals + 1);
    const Host_target& host = target;
    if (name == "load")
        return call<rpc::load_worker>(host, value, std::uint64_t{7}, std::uint64_t{3}, false);
    if (name == "start")
        return call<rpc::start>(host, envelope(value.empty() ? "{}" : value), std::uint32_t{0},
                                std::int32_t{640}, std::int32_t{480}, 1.0f);
    if (name == "stop")
        return call<rpc::stop>(host);
    if (name == "unload")
        return call<rpc::unload>(host);
    if (name == "finish") {
        corvix::Transceiver::rpc_impl<rpc::finish_unload>(host.id);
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
    std::vector<std::string> steps;
    for (int position = 0; position < argc; ++position) {
        if (std::strcmp(argv[position], "--host") == 0 && position + 1 < argc)
            host_program = argv[++position];
        else if (std::strcmp(argv[position], "--marker") == 0 && position + 1 < argc)
            marker = argv[++position];
        else
            steps.emplace_back(argv[position]);
    }
    if (host_program.empty())
        return fail(QStringLiteral("host needs --host PATH"));
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    try {
        const char* const own[] = {"hosted_worker_probe"};
        corvix::init(1, own);
    } catch (const std::exception& failure) {
        return fail(QString::fromStdString(failure.what()));
    }
    corvix::Spawn_options spawn;
    spawn.binary_path = host_program;
    spawn.args = {host_program};
    spawn.env_overrides = {"QVX_TEST_RUN=" + marker};
    // The host's index is drawn here, so that the name it will publish is known before it runs.
    const std::uint64_t index = corvix::detail::s_process_index_counter.fetch_add(1);
    spawn.process_instance_id = (index << 56) | 1;
    spawn.wait_for_instance_name =
        qvx_hosted_worker_host_name_for_process_index(static_cast<unsigned int>(index));
    spawn.lifetime.enable_lifeline = true;
    const corvix::Managed_child_custody host = corvix::spawn_swarm_process(spawn);
    if (host.wait_for_readiness_until(Clock::now() + reply_deadline).readiness !=
        corvix::Managed_child_readiness_state::ready) {
        fail(QStringLiteral("the host did not become ready"));
        _exit(1);
    }
    const Child_watch process(host);
    const Host_target target{corvix::detail::resolve_instance_at_coordinator(spawn.wait_for_instance_name),
                             spawn.wait_for_instance_name, &process};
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
        kill(process.pid, SIGKILL);
        process.wait_until_exit(reply_deadline);
    }
    print_json(
        {{"host_pid", process.pid},
         {"exit", process.exit()},
         {"exit_ms",
          double(std::chrono::duration_cast<std::chrono::microseconds>(exited - last_step).count()) / 1000}});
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
        const Host_target host{corvix::detail::resolve_instance_at_coordinator(name), name};
        if (action == "unload")
            reply = call<rpc::unload>(host);
        else
            corvix::Transceiver::rpc_impl<rpc::finish_unload>(host.id);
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
