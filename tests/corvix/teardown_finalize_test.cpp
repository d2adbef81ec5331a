// Finalisation of one process against a coordinator that died, stopped,
// or has a peer that never drains: the draining announcement is skipped,
// given up after its 5 s, or the coordinator's wait gives up after 20 s and
// names the peer.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// The line of that event in the scenario's output, or an empty object.
QJsonObject output_event(const Launch_scenario& scenario, const std::string& event)
{
    std::istringstream output(scenario.output_text());
    for (std::string line; std::getline(output, line);) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (object.value("event").toString().toStdString() == event)
            return object;
    }
    return {};
}

struct Coordinator_end {
    const char* name;
    int signal_number;      // what the coordinator does to itself once its child is ready
    bool at_once;           // the child finalises at once
    bool timeout_line;      // the child gives the announcement up after 5 s
};

TEST(corvix_teardown_finalize, a_member_finalises_whether_its_coordinator_died_or_stopped)
{
    // The coordinator's status when its child never got ready.
    constexpr int unready_child = 3;
    const Coordinator_end ends[] = {
        // A death by a termination signal is reported to the swarm, which stops the member's transport.
        {"died", SIGTERM, true, false},
        {"stopped", SIGSTOP, false, true},
    };
    for (const Coordinator_end& end : ends) {
        SCOPED_TRACE(end.name);
        expect_scenario_passed(run_launch_scenario([&end](Launch_scenario& scenario) {
            const pid_t coordinator = fork();
            if (coordinator == 0) {
                found_scenario_coordinator();
                Spawn_options options = child_request(0, {"--finalize-after-ms=1500"});
                options.lifetime.enable_lifeline = false;
                const Managed_child_custody custody = spawn_swarm_process(options);
                // A child that never got ready will not finalise either: the body stops waiting for it.
                if (custody.wait_for_readiness_until(in_seconds(30)).readiness != Managed_child_readiness_state::ready)
                    _exit(unready_child);
                // Not before the child has its answer to the publication that made it ready.
                scenario.wait_for_output(R"("event":"ready")", 30s);
                raise(end.signal_number);
                _exit(0);
            }
            if (!scenario.check(coordinator > 0, "the coordinator did not start"))
                return;
            int status = 0;
            bool reaped = false;
            const auto until = std::chrono::steady_clock::now() + 60s;
            bool finalised = false;
            while (!(finalised = scenario.wait_for_output(R"("event":"finalized")", 1s)) &&
                   std::chrono::steady_clock::now() < until) {
                reaped = reaped || waitpid(coordinator, &status, WNOHANG) == coordinator;
                if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == unready_child)
                    break;
            }
            if (scenario.check(finalised, "the child did not finalise")) {
                const QJsonObject finalized = output_event(scenario, "finalized");
                const long long took = finalized.value("ms").toInteger();
                const bool timed_out = scenario.error_text().find(
                                           "finalize(): begin_process_draining timed out after 5 seconds") !=
                                       std::string::npos;
                scenario.check(finalized.value("result").toBool(), "not finalised");
                // At once is well short of the announcement's 5 s.
                scenario.check(end.at_once ? took < 2500 : took >= 5000, "took " + std::to_string(took) + " ms");
                scenario.check(timed_out == end.timeout_line, "the timeout line: " + scenario.error_text());
            }
            // A pid already reaped may be another process's by now.
            if (!reaped) {
                sorvane::test::signal_process(coordinator, SIGKILL);
                waitpid(coordinator, nullptr, 0);
            }
        }));
    }
}

TEST(corvix_teardown_finalize_slow,
     the_coordinators_draining_wait_names_a_peer_that_never_drains_after_20_seconds)
{
    expect_scenario_passed(run_launch_scenario(
        [](Launch_scenario& scenario) {
            found_scenario_coordinator();
            const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
            if (!custody.record())
                return;
            const std::uint64_t peer = native_of(custody).process_instance_id;
            s_coord->begin_process_draining(s_mproc_id);
            const auto began = std::chrono::steady_clock::now();
            // The wait of finalisation in the coordinator, once its custodies settled (a child in custody
            // holds finalisation before it; the exit guard ends it afterwards).
            scenario.check(!s_coord->wait_for_all_draining(s_mproc_id), "the peer counted as draining");
            scenario.check(std::chrono::steady_clock::now() - began >= 20s, "the draining wait ended early");
            scenario.check(scenario.error_text().find("Coordinator shutdown timed out waiting for draining "
                                                      "processes: " +
                                                      std::to_string(peer) + "\n") != std::string::npos,
                           "no line naming the peer: " + scenario.error_text());
        },
        120s));
}

} // namespace
} // namespace corvix::test
