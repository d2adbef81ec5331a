// Reply frames as a target writes them, byte for byte, and failures rebuilt
// from run-time type ids that peers may send instead of the reserved ones.

#include "support/process_fixture.h"
#include "support/ring_place.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <typeinfo>

namespace corvix::test {
namespace {

// Gives the process a reply ring of its own, with no peer at the other end. The tests call the
// reply functions directly and read the published bytes out of the ring's memory.
class corvix_rpc_frames : public Ring_test {
protected:
    corvix_rpc_frames()
    {
        // The runtime has to exist first, because the reply ring is stored in its process object.
        runtime.emplace();
        runtime->process().reply_ring = std::make_unique<Ring_W<char>>(
            place.path(), get_base_filename("rep", own_process_id, 0, 0), Message_ring_R::ring_size,
            ring_directory_policy::private_directory);
    }

    void TearDown() override
    {
        // Ends the runtime, and with it the process that owns the reply ring, before the base
        // class tears down.
        runtime.reset();
        Ring_test::TearDown();
    }

    std::uint64_t head()
    {
        return detail::shared(runtime->process().reply_ring->control()->leading_sequence).load();
    }

    // The frame that `write` publishes, as its bytes.
    template <typename Write> std::string frame_of(Write&& write)
    {
        // The head before and after the write bounds the frame. The start is used as a plain
        // offset from the base, which holds while a test writes less than one ring: the longest
        // here writes 384 bytes. The bytes are copied, so later frames do not change the result.
        const std::uint64_t start = head();
        write();
        return std::string(runtime->process().reply_ring->base() + start, head() - start);
    }

    template <typename T> T at(const std::string& frame, std::size_t offset)
    {
        // The copy allows offsets that are not aligned for T. The offset is not checked, so
        // callers assert the frame's size first.
        T value{};
        std::memcpy(&value, frame.data() + offset, sizeof value);
        return value;
    }

    std::optional<Process_fixture> runtime;
};

constexpr std::uint64_t caller = (std::uint64_t{3} << 56) | 1;
// Differs from own_process_id, so the sender field shows whether a reply names the target or the
// process.
constexpr std::uint64_t target = own_process_id + 4100;

TEST_F(corvix_rpc_frames, results_and_failures_have_their_sizes_offsets_and_header)
{
    const std::string u64 =
        frame_of([] { detail::complete_rpc_response(std::uint64_t{0x1122}, caller, 77, target); });
    // The value lies at 64 and ends at 72, and the frame is rounded up to a multiple of 16, which
    // gives 80.
    ASSERT_EQ(u64.size(), 80u);
    // A result carries all ones at offset 16, where a failure or a deferral carries its reserved
    // id.
    EXPECT_EQ(at<std::uint64_t>(u64, 16), ~std::uint64_t{0});
    EXPECT_EQ(at<std::uint64_t>(u64, 24), 77u);
    // A reply goes the opposite way to its request: the target is the sender at 32 and the caller
    // the receiver at 40.
    EXPECT_EQ(at<std::uint64_t>(u64, 32), target);
    EXPECT_EQ(at<std::uint64_t>(u64, 40), caller);
    EXPECT_EQ(at<std::uint64_t>(u64, 64), 0x1122u);

    const std::string flag = frame_of([] { detail::complete_rpc_response(true, caller, 78, target); });
    ASSERT_EQ(flag.size(), 64u);
    // A one-byte payload needs no padding and follows the header at 60, while the eight-byte value
    // above had to move on to 64.
    EXPECT_EQ(at<std::uint8_t>(flag, 60), 1u);

    const std::string nothing =
        frame_of([] { detail::complete_rpc_response(void_placeholder_t{}, caller, 79, target); });
    EXPECT_EQ(nothing.size(), 64u);

    const std::string empty =
        frame_of([] { detail::complete_rpc_response(std::string(), caller, 80, target); });
    // An empty string still takes its 16-byte descriptor at 64, with length 0 and no text behind
    // it.
    ASSERT_EQ(empty.size(), 80u);
    EXPECT_EQ(at<std::uint64_t>(empty, 64), 0u);

    // Without a target the sender is the process.
    const std::string failure = frame_of([] {
        detail::write_failure_reply(caller, 81, detail::reply_sender(0), exception_ids::range_error, "range");
    });
    ASSERT_EQ(failure.size(), 96u);
    EXPECT_EQ(at<std::uint64_t>(failure, 16), 23u);
    EXPECT_EQ(at<std::uint64_t>(failure, 32), own_process_id);
    // The descriptor at 64 holds the length 5, then at 72 the distance from the descriptor to the
    // text: 64 + 16 = 80. The text ends at 85, rounded up to 96.
    EXPECT_EQ(at<std::uint64_t>(failure, 64), 5u);
    EXPECT_EQ(at<std::int64_t>(failure, 72), 16);
    EXPECT_EQ(failure.substr(80, 5), "range");
}

TEST_F(corvix_rpc_frames, deferral_carries_the_common_id_to_the_deferred_call)
{
    Message_prefix request{};
    request.function_instance_id = 55;
    request.sender_instance_id = caller;
    request.receiver_instance_id = target;
    // defer_rpc_reply takes the call's ids from the current message, so a request is put in place
    // by hand. It is a local, and the pointer is cleared right after use.
    s_tl_current_message = &request;
    const std::string deferral = frame_of([] { defer_rpc_reply(0xabc); });
    s_tl_current_message = nullptr;
    EXPECT_TRUE(s_tl_rpc_reply_deferred);
    // The flag stays up after the deferral. It is lowered here so that it does not carry over into
    // later tests on this thread.
    s_tl_rpc_reply_deferred = false;
    ASSERT_EQ(deferral.size(), 80u);
    // The deferral has its own reserved id at 16, keeps the call id 55 of the request, swaps
    // sender and receiver, and carries the common id as its payload at 64.
    EXPECT_EQ(at<std::uint64_t>(deferral, 16), 18u);
    EXPECT_EQ(at<std::uint64_t>(deferral, 24), 55u);
    EXPECT_EQ(at<std::uint64_t>(deferral, 32), target);
    EXPECT_EQ(at<std::uint64_t>(deferral, 40), caller);
    EXPECT_EQ(at<std::uint64_t>(deferral, 64), 0xabcu);
}

TEST_F(corvix_rpc_frames, run_time_type_ids_of_known_names_rebuild_their_class_and_others_a_runtime_error)
{
    const std::uint64_t out_of_range = get_type_id("std::out_of_range");
    const std::uint64_t future_error = get_type_id("std::future_error");
    EXPECT_THROW(string_to_exception(out_of_range, "o"), std::out_of_range);
    try {
        // std::future_error has no constructor that takes just a text, so its id gives the base
        // class std::logic_error. The typeid comparison checks the exact class, which the catch
        // clause alone would not.
        string_to_exception(future_error, "f");
    } catch (const std::logic_error& error) {
        EXPECT_EQ(typeid(error), typeid(std::logic_error));
        EXPECT_STREQ(error.what(), "f");
    }
    try {
        // An id that stands for no known name still keeps the message, in a plain
        // std::runtime_error.
        string_to_exception(0x8000ffffULL, "unknown");
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(typeid(error), typeid(std::runtime_error));
        EXPECT_STREQ(error.what(), "unknown");
    }
}

} // namespace
} // namespace corvix::test
