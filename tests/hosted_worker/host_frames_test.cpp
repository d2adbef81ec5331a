// Forged load_worker requests whose text descriptor lies outside the frame: the host refuses each without
// reading past the frame or running the call, and serves the next sound request.
#include "host_fixture.h"
#include "support/forged_load_request.h"
#include "tests/corvix/support/test_seed.h"

#include "hosted_worker/hosted_worker_host_rpc.h"

#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <cstring>
#include <memory>
#include <random>

namespace hosted_worker_test {
namespace {

namespace rpc = qvx::hosted_worker_host_rpc;

void handle(const std::vector<char>& bytes)
{
    // The frame in a buffer of exactly its own bytes, so that the sanitizer sees any read past them.
    const auto exact = std::make_unique<char[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    corvix::Rpc_request_handling<rpc::load_worker>::handle(
        *reinterpret_cast<const corvix::Message_prefix*>(exact.get()));
}

TEST_F(hosted_worker_host, forged_text_descriptors_are_refused_and_the_host_lives_on)
{
    std::mt19937_64 random(corvix::test::announced_test_seed());
    const std::string path = library("tp_minimal");
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> frame = load_request(corvix::s_mproc_id, host->instance_id(), path);
        forge_text_descriptor(frame, random);
        try {
            handle(frame);
        } catch (const corvix::corrupted_message_exception&) {
        }
        ASSERT_EQ(host->worker_state(), qvx::Hosted_worker_state::unloaded) << "round " << round;
    }
    EXPECT_EQ(host->load_worker(path, 7, 3, false), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
}

}
}
