// Forged load_worker requests whose text descriptor lies outside the frame: the host refuses each without
// reading past the frame or running the call, and serves the next sound request.
#include "host_fixture.h"
#include "tests/corvix/support/test_seed.h"

#include "hosted_worker/hosted_worker_host_rpc.h"

#include <corvix/detail/message_frame.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <cstring>
#include <memory>
#include <random>

namespace hosted_worker_test {
namespace {

namespace rpc = qvx::hosted_worker_host_rpc;

constexpr std::size_t descriptor_at = 64;
constexpr std::size_t text_at = 104;

template <typename T> void put(std::vector<char>& frame, std::size_t offset, T value)
{
    std::memcpy(frame.data() + offset, &value, sizeof value);
}

// A load_worker request for the path, with its frame length rounded up to 16 and no reply expected.
std::vector<char> load_request(std::uint64_t receiver, const std::string& path)
{
    std::vector<char> frame((text_at + path.size() + 15) / 16 * 16, '\0');
    put(frame, 0, corvix::message_magic);
    put(frame, 8, static_cast<std::uint32_t>(frame.size()));
    put(frame, 16, rpc::load_worker_id);
    put(frame, 32, corvix::s_mproc_id);
    put(frame, 40, receiver);
    put(frame, descriptor_at, std::uint64_t{path.size()});
    put(frame, descriptor_at + 8, std::int64_t{text_at - descriptor_at});
    put(frame, 80, std::uint64_t{7});
    put(frame, 88, std::uint64_t{3});
    std::memcpy(frame.data() + text_at, path.data(), path.size());
    return frame;
}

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
        std::vector<char> frame = load_request(host->instance_id(), path);
        const auto size = static_cast<std::int64_t>(frame.size());
        switch (random() % 4) {
        case 0: // the text begins past the end
            put(frame, descriptor_at + 8,
                size - std::int64_t(descriptor_at) + 1 + std::int64_t(random() % 4096));
            break;
        case 1: // the text runs past the end
            put(frame, descriptor_at, std::uint64_t(size) - text_at + 1 + random() % 4096);
            break;
        case 2: // a length that wraps the address range
            put(frame, descriptor_at, ~std::uint64_t{0} - random() % 4096);
            break;
        default: // the text begins before the frame
            put(frame, descriptor_at + 8, -std::int64_t(descriptor_at) - 1 - std::int64_t(random() % 4096));
            break;
        }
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
