// Starting the event bridge where it cannot be: its name already taken, or its fixed type id held by another
// type. The start fails with its reason logged and leaves no bridge.

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "tests/corvix/support/test_swarm.h"
#include "tests/hosted_worker/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvx::test {
namespace {

class remote_events_bridge_start : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(swarm.ready()) << swarm.why(); }
    void TearDown() override { qvx_corvix_worker_family_event_bridge_finalize(); }

    corvix::test::Test_swarm swarm{REMOTE_PROBE, 0, corvix::test::swarm_process_id(2)};
    hosted_worker_test::Log_capture log;
};

TEST_F(remote_events_bridge_start, a_name_published_already_is_refused)
{
    struct Holder : corvix::Derived_transceiver<Holder> {
        Holder() { construct("taken", 0); }
    };
    const Holder holder;
    EXPECT_FALSE(qvx_corvix_worker_family_event_bridge_init("taken"));
    EXPECT_EQ(log.count_containing("Failed to assign worker-family event bridge name: taken"), 1);
    EXPECT_EQ(qvx_corvix_worker_family_event_bridge_name(), "");
    EXPECT_EQ(corvix::get_instance_id("taken"), holder.instance_id());
    EXPECT_TRUE(qvx_corvix_worker_family_event_bridge_init("free"));
    EXPECT_EQ(corvix::type_name_text<QVX_Corvix_worker_family_event_bridge>(),
              "qvx::QVX_Corvix_worker_family_event_bridge");
    EXPECT_EQ(corvix::get_type_id<QVX_Corvix_worker_family_event_bridge>(), 9223372038840213504u);
}

// In a process of its own: the type id table of the process stays clashed.
TEST_F(remote_events_bridge_start, a_type_id_held_by_another_type_fails_the_start)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            corvix::register_explicit_type_id(9223372038840213504u, "qvx::Another_bridge");
            const bool started = qvx_corvix_worker_family_event_bridge_init("bridge");
            const bool logged =
                log.count_containing(
                    "Failed to initialize worker-family event bridge: Explicit type id collision: "
                    "id=9223372038840213504 existing='qvx::Another_bridge' "
                    "new='qvx::QVX_Corvix_worker_family_event_bridge'") == 1;
            std::exit(!started && logged && qvx_corvix_worker_family_event_bridge_name().empty() &&
                              corvix::get_instance_id("bridge") == 0
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qvx::test
