// Mixed calls between the coordinator's process and three nodes, and among
// the nodes: no failure, empty call registry and return-handler table, and
// no descriptor or mapping of the swarm left. CORVIX_SOAK_CALLS sets the
// calls per process (default 2000; 100000 for a long run by hand). The swarm
// probe under failures, and killed: the next swarm's start sweeps its
// directory.

#include "support/launch_scenario.h"
#include "support/probe_child.h"
#include "support/rpc_swarm_test.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <corvix/detail/process/signal_handling.h>

#include <QJsonArray>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class corvix_rpc_soak : public Rpc_swarm_test {};

int open_descriptors()
{
    int count = 0;
    if (DIR* directory = opendir("/proc/self/fd")) {
        while (readdir(directory))
            ++count;
        closedir(directory);
    }
    return count;
}

int swarm_mappings(const std::string& directory)
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find(directory) != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(corvix_rpc_soak, mixed_calls_leave_no_failure_no_call_and_no_resource_behind)
{
    const char* configured = std::getenv("CORVIX_SOAK_CALLS");
    const std::uint64_t calls = configured ? std::strtoull(configured, nullptr, 10) : 2000;
    // The signal self-pipe lives as long as the process, once the first runtime made it.
    install_signal_handler();
    const int descriptors = open_descriptors();
    std::string directory;
    {
        ASSERT_NO_FATAL_FAILURE(start(3));
        directory = swarm->directory();
        Echo_service own("echo.0");
        for (int child = 0; child < 3; ++child)
            EXPECT_EQ(call<echo_rpc::start_mixed>(swarm->echo(child), calls,
                                                  std::string("echo.0,echo.2,echo.3,echo.4")),
                      calls);
        const std::uint64_t targets[] = {own.instance_id(), swarm->echo(0), swarm->echo(1), swarm->echo(2)};
        std::uint64_t failures = 0;
        for (std::uint64_t index = 0; index < calls; ++index) {
            const std::uint64_t target = targets[index % 4];
            const std::string text(index % 97, 't');
            failures += Transceiver::rpc_async_impl<echo_rpc::echo_strict>(target, index)
                                    .get_until(Clock::now() + 10s) == index
                            ? 0
                            : 1;
            failures += Transceiver::rpc_impl<echo_rpc::echo_text>(target, text) == text ? 0 : 1;
        }
        EXPECT_EQ(failures, 0u);
        for (int child = 0; child < 3; ++child) {
            std::string report;
            const auto deadline = Clock::now() + 600s;
            while (report.empty() && Clock::now() < deadline) {
                report = call<echo_rpc::mixed_report>(swarm->echo(child));
                if (report.empty())
                    std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(json_number(report, "calls"), static_cast<std::int64_t>(calls)) << report;
            EXPECT_EQ(json_number(report, "failures"), 0) << report;
            EXPECT_EQ(json_number(report, "cancelled"), 0) << report;
        }
        EXPECT_EQ(outstanding_calls(), 0u);
        EXPECT_EQ(swarm->process().return_handler_count(), 0u);
        EXPECT_EQ(swarm->coordinator().waiting_callers(), 0u);
        EXPECT_GT(swarm_mappings(directory), 0);
        // A node that reported a fault, or failed to tear down, ends with another status.
        const bool clean = swarm->close_nodes();
        EXPECT_TRUE(clean) << swarm->node_log(0) << swarm->node_log(1) << swarm->node_log(2);
    }
    swarm.reset();
    // A peer reader retired on a thread of its own lets its rings go a moment later; a leak stays.
    const auto settled = Clock::now() + 5s;
    while ((open_descriptors() != descriptors || swarm_mappings(directory) != 0) && Clock::now() < settled)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(swarm_mappings(directory), 0);
}

struct Swarm_child {
    pid_t pid = 0;
    std::string directory;
};

// A child of the process that names its swarm directory (--dir), or none while it has none.
Swarm_child swarm_child_of(pid_t parent)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t name_end = line.rfind(')');
        if (name_end == std::string::npos)
            continue;
        std::istringstream fields(line.substr(name_end + 1));
        std::string state;
        pid_t ppid = 0;
        if (!(fields >> state >> ppid) || ppid != parent)
            continue;
        const std::vector<std::string> arguments = read_null_separated((entry.path() / "cmdline").string());
        const auto dir = std::find(arguments.begin(), arguments.end(), "--dir");
        if (dir != arguments.end() && dir + 1 != arguments.end())
            return {static_cast<pid_t>(std::stol(name)), *(dir + 1)};
    }
    return {};
}

// Gone, or a zombie left for whoever reaps it.
bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end + 1, 3, " Z ") == 0;
}

TEST_F(corvix_rpc_soak, the_directory_of_a_killed_swarm_probe_is_swept_by_the_next_swarm_start)
{
    const Temp_dir logs;
    const Temp_dir base("/dev/shm");
    const Scoped_environment private_base("CORVIX_TEST_SWARM_BASE", base.path());
    std::string directory;
    {
        Probe_child probe({"swarm", "--children", "1", "--calls", "100000000"}, logs.path() + "/stderr");
        const auto deadline = Clock::now() + 20s;
        Swarm_child node;
        while ((node = swarm_child_of(probe.pid())).directory.empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        directory = node.directory;
        ASSERT_FALSE(directory.empty()) << probe.standard_error();
        probe.send(SIGKILL);
        ASSERT_TRUE(probe.wait(10s));
        // Its node loses its lifeline with it and ends, whatever calls it was making into the swarm (within
        // the 15 s it allows its own end).
        const auto ending = Clock::now() + 40s;
        while (!process_ended(node.pid) && Clock::now() < ending)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(process_ended(node.pid)) << "node " << node.pid << " still runs";
    }
    EXPECT_TRUE(std::filesystem::exists(directory));
    ASSERT_NO_FATAL_FAILURE(start(0));
    EXPECT_FALSE(std::filesystem::exists(directory)) << directory;
    // Its directory is in the private base, which goes with this scope.
    swarm.reset();
}

TEST_F(corvix_rpc_soak,
       the_swarm_probe_survives_a_killed_and_a_corrupting_child_and_reports_every_failure_kind)
{
    const Temp_dir logs;
    Probe_child probe({"swarm", "--children", "3", "--calls", "400", "--kill-one-at", "100", "--corrupt-one",
                       "--exceptions"},
                      logs.path() + "/stderr");
    const auto report = probe.read_json(120s);
    ASSERT_TRUE(report) << probe.standard_error();
    EXPECT_EQ(report->value("failures").toInt(), 0) << probe.standard_error();
    // The coordinator's 400 and one surviving child's 400.
    EXPECT_EQ(report->value("calls").toInt(), 800);
    // Ten pending on the killed child, and perhaps the corrupting call itself.
    EXPECT_GE(report->value("cancelled").toInt(), 10);
    EXPECT_LE(report->value("cancelled").toInt(), 11);
    EXPECT_EQ(report->value("retired").toInt(), 2);
    EXPECT_EQ(report->value("outstanding").toInt(), 0);
    EXPECT_EQ(report->value("return_handlers").toInt(), 0);
    EXPECT_GT(report->value("p99_us").toInt(), 0);
    const QJsonArray exceptions = report->value("exceptions").toArray();
    ASSERT_EQ(exceptions.size(), 16);
    for (const auto& row : exceptions) {
        const QJsonObject exception = row.toObject();
        const QString thrown = exception.value("thrown").toString();
        if (thrown == "std::system_error" || thrown == "std::bad_alloc" || thrown == "int")
            EXPECT_EQ(exception.value("caught").toString(), "std::runtime_error") << thrown.toStdString();
        else if (thrown == "std::future_error")
            EXPECT_EQ(exception.value("caught").toString(), "std::logic_error");
        else
            EXPECT_EQ(exception.value("caught").toString(), thrown);
    }
    const auto status = probe.wait(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// One child made hostile while the calls go on: it rewrites its own rings' bytes at random, or a process of
// the same user cuts the control files of its request and reply rings to nothing once, or flapping between
// nothing and whole. The coordinator retires that child, gives its rings up and goes on with the others.
TEST_F(corvix_rpc_soak, a_child_whose_rings_are_damaged_or_cut_is_retired_and_the_others_go_on)
{
    const struct {
        const char* name;
        std::vector<std::string> hostility;
        // What the coordinator's reader of the child's rings says as it gives them up.
        const char* given_up_line;
    } cases[] = {
        {"rewriting its own rings at random", {"--hostile-one", "5000"}, nullptr},
        {"control files cut to nothing",
         {"--cut-one", "1500"},
         "[corvix][ring] Ring file cut short under reader slot "},
        {"control files flapping between nothing and whole",
         {"--cut-one", "1500", "--flap"},
         "[corvix][ring] Ring file cut short under reader slot "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Temp_dir logs;
        std::vector<std::string> arguments = {"swarm", "--children", "3", "--calls", "400"};
        arguments.insert(arguments.end(), c.hostility.begin(), c.hostility.end());
        Probe_child probe(arguments, logs.path() + "/stderr");
        const auto report = probe.read_json(120s);
        ASSERT_TRUE(report) << probe.standard_error();
        EXPECT_EQ(report->value("failures").toInt(), 0) << probe.standard_error();
        EXPECT_GE(report->value("calls").toInt(), 800);
        EXPECT_EQ(report->value("retired").toInt(), 1) << probe.standard_error();
        EXPECT_GE(report->value("hostile_retired_ms").toInt(), 0);
        // Every call ends within its own 10 s deadline.
        EXPECT_LT(report->value("longest_us").toInteger(), 10000000);
        EXPECT_EQ(report->value("outstanding").toInt(), 0);
        EXPECT_EQ(report->value("return_handlers").toInt(), 0);
        const auto status = probe.wait(30s);
        ASSERT_TRUE(status) << probe.standard_error();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << *status << "; " << probe.standard_error();
        if (c.given_up_line) {
            EXPECT_NE(probe.standard_error().find(c.given_up_line), std::string::npos)
                << probe.standard_error();
        }
    }
}

} // namespace
} // namespace corvix::test
