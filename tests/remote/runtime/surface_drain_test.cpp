// Shutdown while a worker host waits inside the UI bridge for a surface adapter's owner thread, which is the
// thread shutting down: the held call is refused before the bridge ends, instead of the two waiting for each
// other. One process per test.

#include "tests/remote/runtime/runtime_fixture.h"

#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/remote_surface_adapter_private.h"
#include "tests/corvix/support/temp_dir.h"
#include "tests/remote/adapter/surface_host_peer.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/rpc_call.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace remote_runtime_test {
namespace {

using namespace std::chrono_literals;
using Adapter = qvx::QVX_Corvix_remote_surface_adapter;

class remote_runtime_surface_drain : public Runtime_test {};

// Ends the process with a failure when the guarded scope does not end in time, so that a deadlock fails the
// test instead of hanging it. The time allows for a collective shutdown that waits out its 20 s barrier
// bound.
class Deadlock_watchdog {
public:
    explicit Deadlock_watchdog(const char* what)
        : thread([this, what] {
              std::unique_lock lock(mutex);
              if (changed.wait_for(lock, 60s, [this] { return done; }))
                  return;
              std::fprintf(stderr, "%s did not return: deadlocked\n", what);
              std::fflush(stderr);
              std::_Exit(1);
          })
    {
    }
    ~Deadlock_watchdog()
    {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};

// The adapter's owner thread does not run its event loop meanwhile, so a blocking delivery stays held:
// admitted, posted, waiting.
bool call_held_for_owner(const qvx::Owner_thread_call_gate& gate)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const qvx::Owner_thread_call_gate::Counters counters = gate.counters();
        if (counters.admitted_calls == 1 && counters.undispatched_calls == 0)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The host starts under a custody lease, which shutdown cleans up before it finalises, or without one: then
// finalisation itself meets the held call, and the collective shutdown, whose barriers the host never
// reaches, ends the host once their bound has passed.
void shut_down_with_surface_creation_held(bool under_lease)
{
    constexpr std::uint64_t session = 41;
    constexpr std::uint64_t generation = 1;
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    std::shared_ptr<Runtime::detail::Hosted_worker_custody_lease> lease;
    if (under_lease) {
        lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
            [](const corvix::Managed_child_custody& custody) {
                return Runtime::cleanup_hosted_worker_host(custody, 3000);
            });
        ASSERT_TRUE(lease);
    }
    corvix::Managed_child_custody custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
        REMOTE_PROBE, {REMOTE_PROBE, "host", "--mode", "surface"}, context.process_instance_id,
        context.host_instance_name, 20000, {"QVX_TEST_PEER_DIR=" + directory.path()}, lease);
    const int pid = pid_of(custody);
    ASSERT_GT(pid, 0);
    if (lease)
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
    const std::uint64_t host = Runtime::resolve_hosted_worker_host_transceiver(context);
    ASSERT_NE(host, 0u);

    auto adapter = std::make_unique<Adapter>(session);
    ASSERT_TRUE(adapter->arm_start_generation(generation));
    const std::shared_ptr<qvx::Owner_thread_call_gate> gate =
        qvx::Remote_surface_adapter_access::state(*adapter).call_gate;
    auto answer = corvix::Transceiver::rpc_async_impl<qvx::test::surface_host_peer_rpc::announce_surface>(
        host, bridge_name, session, generation, std::string());
    ASSERT_TRUE(call_held_for_owner(*gate)) << "the host's surface creation never reached the adapter";

    bool finalised = false;
    {
        const Deadlock_watchdog watchdog("shutdown with a surface creation held for its owner thread");
        finalised = !Runtime::shutdown();
    }
    EXPECT_FALSE(adapter->has_surface()) << "the held creation was refused, not delivered";
    EXPECT_EQ(gate->counters().admitted_calls, 0);
    EXPECT_TRUE(sorvane::test::wait_until([pid] { return sorvane::test::signal_process(pid, 0) != 0; }))
        << "the host is gone";
    // On a slow machine the ended host's custody may settle only after finalisation's bound; a later shutdown
    // then finishes, as it never does while the host lives.
    EXPECT_TRUE(finalised || sorvane::test::wait_until([] { return !Runtime::shutdown(); }))
        << "the runtime is not finalised";
    EXPECT_EQ(admission(), Admission::finalized);
}

TEST_F(remote_runtime_surface_drain, host_under_a_lease_is_cleaned_up_while_its_creation_is_held)
{
    ASSERT_NO_FATAL_FAILURE(shut_down_with_surface_creation_held(true));
}

TEST_F(remote_runtime_surface_drain, finalisation_refuses_a_creation_held_for_the_owner_thread)
{
    ASSERT_NO_FATAL_FAILURE(shut_down_with_surface_creation_held(false));
}

}
}
