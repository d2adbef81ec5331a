// remote_probe ui-roundtrip --seed N --inputs I --states S --dir D: this process is the application's, the
// coordinator of a test swarm with the remote UI bridge, and sends I random valid input messages (plain,
// touch and file drops) and S random states, interleaved at random, through the bridge's two senders to the
// input receiver of a swarm node (qvx_test_remote_peer). D/sent.jsonl holds what was sent, D/peer.jsonl what
// the peer decoded with the size of each frame ("frame_bytes"); then the peer's lifeline is closed and its
// exit awaited. Prints {"sent":n,"peer_lines":n,"peer_exit":status}, -1 for a peer that did not exit by
// itself.

#include "probe_commands.h"
#include "probe_output.h"
#include "random_ui_messages.h"
#include "roundtrip_lines.h"

#include "remote/qvx_corvix_ui_bridge.h"
#include "tests/corvix/support/test_swarm.h"
#include "tests/remote/adapter/surface_host_peer.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/rpc_call.h>

#include <QFile>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace qvx::remote_probe {
namespace {

using namespace std::chrono_literals;

struct Options {
    std::uint64_t seed = 0;
    std::uint64_t inputs = 0;
    std::uint64_t states = 0;
    std::string directory;
};

std::optional<std::uint64_t> number(const char* text)
{
    char* end = nullptr;
    const std::uint64_t value = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0')
        return std::nullopt;
    return value;
}

// Every option exactly once.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    struct Numeric {
        const char* name;
        std::uint64_t* value;
        bool given;
    };
    Numeric numeric[] = {{"--seed", &options.seed, false},
                         {"--inputs", &options.inputs, false},
                         {"--states", &options.states, false}};
    if (argc != 8)
        return std::nullopt;
    for (int at = 0; at < argc; at += 2) {
        const char* value = argv[at + 1];
        if (std::strcmp(argv[at], "--dir") == 0 && options.directory.empty() && *value) {
            options.directory = value;
            continue;
        }
        Numeric* option = std::find_if(std::begin(numeric), std::end(numeric),
                                       [&](const Numeric& n) { return std::strcmp(argv[at], n.name) == 0; });
        const auto parsed = number(value);
        if (option == std::end(numeric) || option->given || !parsed)
            return std::nullopt;
        *option->value = *parsed;
        option->given = true;
    }
    return options;
}

template <typename Descriptor, typename... Args> auto call(std::uint64_t target, Args&&... args)
{
    return corvix::Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
        .get_until(std::chrono::steady_clock::now() + 30s);
}

// Sends the messages in a random interleaving and writes each line as sent; an empty text when all went.
QString send_all(const Options& options, std::uint64_t host, std::uint64_t receiver, QFile& sent)
{
    // The sends are one-way: a call that waits for the peer's answer after every so many keeps them within
    // the ring, whose writer would otherwise evict a reader it laps.
    constexpr std::uint64_t answered_every = 1024;
    test::Random_ui_messages random(options.seed);
    std::uint64_t inputs_left = options.inputs;
    std::uint64_t states_left = options.states;
    for (std::uint64_t index = 1; inputs_left + states_left > 0; ++index) {
        const std::uint64_t session = random.bits();
        const std::uint64_t generation = random.bits();
        if (random.bits() % (inputs_left + states_left) < states_left) {
            const qvx_ui_state_message_t state = random.next_state();
            qvx_corvix_send_ui_state(receiver, session, generation, state);
            sent.write(json_line(state_line(session, generation, state)));
            --states_left;
        } else {
            const qvx_ui_input_message_t message = random.next();
            if (!qvx_corvix_send_ui_input(receiver, session, generation, message))
                return QStringLiteral("input %1 was refused").arg(index);
            sent.write(json_line(input_line(session, generation, message)));
            --inputs_left;
        }
        if (index % answered_every == 0)
            call<test::surface_host_peer_rpc::receiver_instance>(host);
    }
    return {};
}

qint64 line_count(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count('\n');
}

int exit_status(corvix::test::Swarm_node_process& node)
{
    node.close_input();
    const auto status = node.wait(10s);
    if (!status || !WIFEXITED(*status)) {
        node.kill_now();
        return -1;
    }
    return WEXITSTATUS(*status);
}

} // namespace

int run_ui_roundtrip_command(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options)
        return fail(
            QStringLiteral("usage: remote_probe ui-roundtrip --seed N --inputs I --states S --dir D"));
    const QString directory = QString::fromStdString(options->directory);
    QFile sent(directory + QStringLiteral("/sent.jsonl"));
    if (!sent.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(sent.fileName() + QStringLiteral(": ") + sent.errorString());

    corvix::test::Test_swarm swarm("/proc/self/exe", 1, corvix::test::swarm_process_id(2));
    if (!swarm.ready())
        return fail(QString::fromStdString(swarm.why()));
    if (!qvx_corvix_ui_bridge_init("qvx_remote_probe_ui_bridge"))
        return fail(QStringLiteral("the UI bridge did not start"));
    const std::uint64_t host =
        corvix::get_instance_id("surface_host." + std::to_string(swarm.node(0).index()));
    const std::uint64_t receiver = call<test::surface_host_peer_rpc::receiver_instance>(host);

    const QString refused = send_all(*options, host, receiver, sent);
    if (!refused.isEmpty())
        return fail(refused);
    sent.close();
    const QString peer_log = directory + QStringLiteral("/peer.jsonl");
    const std::string written =
        call<test::surface_host_peer_rpc::write_decoded>(host, peer_log.toStdString());
    if (!written.empty())
        return fail(QString::fromStdString(written));
    const int peer_exit = exit_status(swarm.node(0));
    qvx_corvix_ui_bridge_finalize();
    print_json({{"sent", static_cast<qint64>(options->inputs + options->states)},
                {"peer_lines", line_count(peer_log)},
                {"peer_exit", peer_exit}});
    return 0;
}

}
