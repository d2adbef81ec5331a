/*
 * Starts and stops the single runtime of a test process and reports its state, with helpers to
 * spawn probe hosts and read their pids. A test brings the runtime up through one of the two
 * initialise helpers, and teardown shuts it down and waits until admission reads finalized.
 */
#include "tests/remote/runtime/runtime_fixture.h"
#include "tests/remote/runtime/lifecycle_admission_double.h"

#include "tests/support/event_wait.h"

#include <mutex>

namespace remote_runtime_test {
namespace {

char program_name[] = "remote_runtime";
// Ends in a null pointer like a real argv, which the count of 1 passed below leaves out.
char* program_argv[] = {program_name, nullptr};

}

corvix::Managed_child_custody spawn_probe_host(const char* mode, const std::string& peer_directory)
{
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    return Runtime::spawn_hosted_worker_host(context, REMOTE_PROBE, {REMOTE_PROBE, "host", "--mode", mode}, 20000,
                                             {"QVX_TEST_PEER_DIR=" + peer_directory});
}

int pid_of(const corvix::Managed_child_custody& custody)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto statuses = corvix::detail::child_native_snapshot_locked(*custody.record());
    return statuses.empty() ? -1 : statuses.back().pid;
}

bool initialize_full()
{
    return Runtime::initialize(1, program_argv, bridge_name);
}

bool initialize_transport_only()
{
    return Runtime::initialize_transport_only(1, program_argv);
}

Admission admission()
{
    return Runtime::detail::admission_state();
}

void Runtime_test::TearDown()
{
    lifecycle_admission().drain = nullptr;
    if (admission() != Admission::finalized)
        Runtime::shutdown();
    // Shutdown's result is ignored above because finalisation may still be queued to this thread;
    // the wait decides.
    EXPECT_TRUE(sorvane::test::wait_until([] { return admission() == Admission::finalized; },
                                          sorvane::test::k_finalization_wait_ms));
}

}
