// Forged load_worker requests written into this process's request ring, the one a worker host program of its
// swarm reads: the host refuses each one without running it and without dying. The transport then stops
// reading that ring in the host, so every round starts a host of its own.
#include "support/forged_load_request.h"
#include "tests/corvix/support/ring_place.h"
#include "tests/corvix/support/test_seed.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string tp_minimal = std::string(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal/libtp_minimal.so";

// The worker host program as this process's managed child, until it is killed or ends by itself.
class Host_program {
public:
    Host_program()
    {
        corvix::Spawn_options spawn;
        spawn.binary_path = HOSTED_WORKER_HOST_PROGRAM;
        spawn.args = {HOSTED_WORKER_HOST_PROGRAM};
        const std::uint64_t index = corvix::detail::s_process_index_counter.fetch_add(1);
        spawn.process_instance_id = (index << 56) | 1;
        spawn.wait_for_instance_name = qvx::qvx_hosted_worker_host_name_for_process_index(unsigned(index));
        spawn.lifetime.enable_lifeline = true;
        m_custody = corvix::spawn_swarm_process(spawn);
        if (m_custody.wait_for_readiness_until(Clock::now() + 30s).readiness !=
            corvix::Managed_child_readiness_state::ready)
            return;
        {
            const std::lock_guard lock(m_custody.record()->mutex);
            const auto statuses = corvix::detail::child_native_snapshot_locked(*m_custody.record());
            pid = statuses.empty() ? -1 : statuses.back().pid;
        }
        m_exit = m_custody.observe_latest_created_exit(
            [this](const corvix::Managed_child_exit&) { m_exited = true; });
        instance = corvix::detail::resolve_instance_at_coordinator(spawn.wait_for_instance_name);
    }
    ~Host_program()
    {
        if (pid > 0 && alive()) {
            sorvane::test::signal_process(pid, SIGKILL);
            corvix::test::wait_until([this] { return !alive(); }, 30s);
        }
    }

    bool alive() const { return !m_exited; }
    bool maps(const std::string& path) const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray::fromStdString(path));
    }

    pid_t pid = -1;
    std::uint64_t instance = 0;

private:
    corvix::Managed_child_custody m_custody;
    std::atomic<bool> m_exited{false};
    corvix::Managed_child_exit_observation m_exit;
};

void write_into_own_request_ring(const std::vector<char>& frame)
{
    corvix::Ring_W<char>& ring = *corvix::s_mproc->request_ring;
    std::memcpy(ring.prepare_write(frame.size(), 1), frame.data(), frame.size());
    ring.done_writing();
}

bool reads_own_request_ring(pid_t reader)
{
    return corvix::test::slot_of(*corvix::s_mproc->request_ring->control(), reader) >= 0;
}

class hosted_worker_host_ring : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* argv[] = {"hosted_worker_host_ring"};
        corvix::init(1, argv);
    }
    void TearDown() override { corvix::detail::finalize_impl(); }
};

TEST_F(hosted_worker_host_ring, forged_text_descriptors_through_the_ring_are_refused_and_the_host_lives_on)
{
    std::mt19937_64 random(corvix::test::announced_test_seed());
    for (int round = 0; round < 6; ++round) {
        const Host_program host;
        ASSERT_GT(host.pid, 0) << "round " << round;
        // Answered on the host's main thread: the host has its name and serves.
        ASSERT_EQ(corvix::Transceiver::rpc_async_impl<qvx::hosted_worker_host_rpc::stop>(host.instance)
                      .get_until(Clock::now() + 30s),
                  "ERROR: Hosted worker host is not running");
        std::vector<char> frame = load_request(corvix::s_mproc_id, host.instance, tp_minimal);
        const char* forgery = forge_text_descriptor(frame, random);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << forgery);
        write_into_own_request_ring(frame);
        // The host's transport gives up the ring that carried the frame once it refused it.
        ASSERT_TRUE(corvix::test::wait_until([&] { return !reads_own_request_ring(host.pid); }, 30s));
        EXPECT_TRUE(host.alive());
        EXPECT_FALSE(host.maps(tp_minimal)) << "the forged load ran";
    }
}

}
}
