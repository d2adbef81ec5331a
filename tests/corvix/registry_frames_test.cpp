// Frames of the coordinator's calls, of a group's barrier and of the
// runtime's messages as a peer could leave them in its ring, taken the way
// the reader takes them: bent lengths, buffer counts, offsets and sets of
// partial members are refused before anything runs, and whatever their
// bodies hold, decoding reads nothing outside the frame (which an
// AddressSanitizer build checks).

#include "support/coordinator_alone.h"
#include "support/log_capture.h"
#include "support/test_seed.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/coordinator_handlers.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/runtime_handlers.h>
#include <corvix/detail/rpc_target.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

// The same id as of_process(3) in the calls test: process index 3 in the top byte and 1 below it.
constexpr std::uint64_t sender = (std::uint64_t{3} << 56) | 1;

// One kind of frame: a valid one, where its buffers lie, and how the coordinator's process decodes it.
struct Frame_kind {
    std::string name;
    std::string frame;
    // Size of the message struct, prefix included; payloads of variable length follow it.
    std::size_t fixed = 0;
    // Where each buffer record starts, counted from the start of the frame. A record is a byte
    // count followed by an offset at +8.
    std::vector<std::size_t> buffers;
    // The record whose payload is a set of 8-byte members; empty for kinds without one.
    std::optional<std::size_t> set_buffer;
    // Runs the real handler, so a frame that decodes also takes effect on the coordinator. A frame
    // it cannot decode makes it throw corrupted_message_exception.
    std::function<void(const Message_prefix&)> decode;
};

// Builds a message the way a sender does, but in private memory: set the length to the fixed part,
// construct the body, let its buffers append their payloads, then round the length and fill in the
// prefix.
template <typename M, typename... Args>
Frame_kind kind_of(std::string name, std::uint64_t receiver,
                   std::function<void(const Message_prefix&)> decode, Args&&... args)
{
    // Elements of 8 bytes give the message suitable alignment, and zeroed storage makes the
    // padding the same in each run. The size is that of the largest frame, so payloads have room
    // to grow.
    std::vector<std::uint64_t> storage(max_message_frame_size / 8);
    auto* bytes = reinterpret_cast<char*>(storage.data());
    auto* message = reinterpret_cast<M*>(bytes);
    message->prefix.magic = message_magic;
    message->prefix.bytes_to_next_message = sizeof(M);
    {
        // While this scope lives, buffers built inside the body place their payloads behind the
        // fixed part and raise the length through this pointer. It therefore has to surround the
        // construction and end before the length is rounded.
        const detail::Message_construction_scope scope(bytes, &message->prefix.bytes_to_next_message);
        new (&message->body) typename M::body_type{std::forward<Args>(args)...};
    }
    message->prefix.bytes_to_next_message =
        static_cast<std::uint32_t>(detail::finish_message_frame_size(message->prefix.bytes_to_next_message));
    message->prefix.message_type_id = M::id();
    message->prefix.function_instance_id = 90;
    message->prefix.sender_instance_id = sender;
    message->prefix.receiver_instance_id = receiver;
    Frame_kind kind{
        std::move(name),  std::string(bytes, message->prefix.bytes_to_next_message), sizeof(M), {}, {},
        std::move(decode)};
    // Only bodies with buffers offer the list. Turning the addresses into distances here matters,
    // as storage is freed on return.
    if constexpr (detail::Body_with_variable_buffers<typename M::body_type>) {
        for (const variable_buffer* buffer : message->body.variable_buffers())
            kind.buffers.push_back(reinterpret_cast<const char*>(buffer) - bytes);
    }
    return kind;
}

template <typename Descriptor, typename... Args>
Frame_kind call_kind_to(std::uint64_t receiver, std::string name, Args&&... args)
{
    // Looks up the handler when a frame is decoded and not when the kind is built. The inner block
    // gives up access to the handler table before the handler runs, so the handler is not called
    // with the table held.
    const auto handle = [](const Message_prefix& frame) {
        Rpc_request_handler handler = nullptr;
        {
            auto handlers = rpc_handler_map().scoped();
            handler = handlers->at(Descriptor::id);
        }
        handler(frame);
    };
    return kind_of<typename Descriptor::request_message>(std::move(name), receiver, handle,
                                                         std::forward<Args>(args)...);
}

template <typename Descriptor, typename... Args> Frame_kind call_kind(std::string name, Args&&... args)
{
    return call_kind_to<Descriptor>(s_coord_id, std::move(name), std::forward<Args>(args)...);
}

// Refused by the reader's checks or by decoding; otherwise handled from a copy of exactly the frame's length.
bool refused(const Frame_kind& kind, const std::string& bytes)
{
    // The reader's own check comes first and gets the end of the bytes that really exist, so a
    // length pointing past them is refused before anything is copied.
    if (detail::frame_refusal(bytes.data(), bytes.data() + bytes.size()))
        return true;
    // Past the check the length is within the bytes and on the 16-byte grid, so the copy reads
    // nothing beyond them and the division by 8 leaves no remainder.
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, sizeof length);
    // Allocated to the exact length, so that a read even one byte past the frame leaves the
    // allocation and AddressSanitizer reports it. Inside the larger string it could go unnoticed.
    const std::unique_ptr<std::uint64_t[]> copy(new std::uint64_t[length / 8]);
    std::memcpy(copy.get(), bytes.data(), length);
    const auto& frame = *reinterpret_cast<const Message_prefix*>(copy.get());
    // Handlers take the caller's identity from here, as they do under the reader thread. The
    // pointer must be cleared on both ways out, because the copy is freed on return.
    s_tl_current_message = &frame;
    try {
        kind.decode(frame);
    } catch (const corrupted_message_exception&) {
        s_tl_current_message = nullptr;
        return true;
    }
    s_tl_current_message = nullptr;
    // A decoded wait_for_instance may defer its reply; the flag must not carry over to the next
    // frame.
    s_tl_rpc_reply_deferred = false;
    return false;
}

template <typename T> void put(std::string& bytes, std::size_t offset, T value)
{
    // memcpy because the offset need not be aligned for T. Nothing checks the range: offset plus
    // the size of T has to stay within the string.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T> T get(const std::string& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class corvix_registry_frames : public ::testing::Test {
protected:
    // Builds one valid frame for each kind of message. Those for the coordinator's calls and the
    // barrier find their handler by call id; the runtime's messages are given theirs directly.
    corvix_registry_frames()
    {
        // A join decoded from a bent body must not start this test program again: no index is left.
        detail::s_process_index_counter.store(128);
        using namespace coordinator_rpc;
        using detail::Name_table_coordinator;
        Managed_process& process = alone.process();
        const std::string text = "a name long enough to cross a line";
        // Five members, 40 bytes as a payload: two process ids, of process 3 and process 4, and
        // three small numbers.
        const std::unordered_set<std::uint64_t> members{sender, sender + (std::uint64_t{1} << 56), 7, 8, 9};
        kinds.push_back(call_kind<resolve_type>("1 resolve_type", text));
        kinds.push_back(call_kind<resolve_instance>("2 resolve_instance", text));
        kinds.push_back(call_kind<wait_for_instance>("3 wait_for_instance", text));
        kinds.push_back(
            call_kind<publish_transceiver>("4 publish_transceiver", std::uint64_t{0x80000010}, sender, text));
        kinds.push_back(call_kind<unpublish_transceiver>("5 unpublish_transceiver", sender));
        kinds.push_back(call_kind<make_process_group>("6 make_process_group", text, members));
        // The name comes first among this body's buffers and the set last, so the last offset
        // belongs to the set.
        kinds.back().set_buffer = kinds.back().buffers.back();
        kinds.push_back(call_kind<print>("7 print", text));
        kinds.push_back(call_kind<mark_initialization_complete>("8 mark_initialization_complete", sender));
        kinds.push_back(call_kind<coordinator_rpc::enable_recovery>("10 enable_recovery", sender));
        kinds.push_back(call_kind<begin_process_draining>("11 begin_process_draining", sender));
        kinds.push_back(call_kind<join_swarm>("12 join_swarm", text, std::int32_t{1}));
        kinds.push_back(call_kind<claim_external_process_invitation>("13 claim_external_process_invitation",
                                                                     sender, text));
        kinds.push_back(call_kind<begin_collective_shutdown>("32 begin_collective_shutdown", sender));
        // A group of the sender alone: a barrier that decodes completes at once.
        kinds.push_back(call_kind_to<process_group_rpc::barrier>(
            alone.coordinator().make_process_group("frames", {sender}), "9 barrier", text, std::int32_t{3}));
        // The lambda keeps a reference to the process inside alone. It stays valid because kinds
        // is declared after alone and so is destroyed before it.
        kinds.push_back(kind_of<Name_table_coordinator::sm_body_type_instance_published>(
            "14 instance_published", wildcard_all,
            [&process](const Message_prefix& frame) { detail::handle_instance_published(process, frame); },
            std::uint64_t{0x80000010}, sender, text));
        // sender + 9 is a transceiver inside process 3 and not the process itself, whose id ends
        // in 1.
        kinds.push_back(kind_of<Name_table_coordinator::sm_body_type_instance_unpublished>(
            "15 instance_unpublished", wildcard_all,
            [&process](const Message_prefix& frame) { detail::handle_instance_unpublished(process, frame); },
            std::uint64_t{0x80000010}, sender + 9, text));
        kinds.push_back(kind_of<Managed_process::sm_body_type_unpublish_transceiver_notify>(
            "16 unpublish_transceiver_notify", wildcard_remote, detail::handle_unpublish_notice, sender + 9));
        kinds.push_back(kind_of<Managed_process::sm_body_type_terminated_abnormally>(
            "0x80000001 terminated_abnormally", wildcard_remote, detail::handle_termination_report, 11));
    }

    ~corvix_registry_frames() override
    {
        s_tl_current_message = nullptr;
        detail::s_process_index_counter.store(m_process_index_counter);
    }

    // Initialised before the constructor's body sets the counter to 128, so it holds the earlier
    // value that the destructor puts back for later tests.
    const std::uint64_t m_process_index_counter = detail::s_process_index_counter.load();

    // Declared before alone, so the capture is in place before the coordinator starts and until
    // after it is gone.
    const Log_capture log;
    Coordinator_alone alone;
    std::vector<Frame_kind> kinds;
};

// Each kind's valid frame must pass first, then 200 rounds bend one field at a time and expect a
// refusal. As only one field differs, the refusal can be traced to it.
TEST_F(corvix_registry_frames, bent_lengths_counts_offsets_and_partial_set_members_are_refused)
{
    std::mt19937_64 random(announced_test_seed());
    // A number from 0 to bound - 1. The bound must not be 0, which is why callers check for an
    // empty range first.
    const auto below = [&random](std::uint64_t bound) { return random() % bound; };
    for (const Frame_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_FALSE(refused(kind, kind.frame)) << "the valid frame";
        // Drops what the valid frame caused, so that the check after the rounds sees only replies
        // to bent frames.
        alone.new_replies();
        const std::uint64_t length = kind.frame.size();
        for (int round = 0; round < 200; ++round) {
            // The bent copies of one round. Among the lengths, 64 + 16n plus 1 to 15 always misses
            // the grid, while the last of the first four looks proper, on the grid and within the
            // limit, and is wrong only because the frame has fewer bytes.
            std::vector<std::string> bent;
            // Lengths: short of a prefix, off the 16-byte grid, beyond the largest frame or the bytes there.
            std::vector<std::uint64_t> lengths{
                below(64), 64 + below(0x3ff00) * 16 + 1 + below(15),
                max_message_frame_size + below(0xffffffffULL - max_message_frame_size),
                length + 16 * (1 + below((max_message_frame_size - length) / 16 - 1))};
            // Short of the fixed part, or cutting off the last payload.
            if (kind.fixed > 64)
                lengths.push_back(64 + 16 * below((kind.fixed - 64 + 15) / 16));
            if (!kind.buffers.empty()) {
                // The fixed part rounded up to 16, so 100 becomes 112. The cut lengths start there
                // and stay at least 16 below the real length, which always takes away the end of
                // the last payload.
                const std::uint64_t fixed_end = (kind.fixed + 15) / 16 * 16;
                // Without payload bytes behind the fixed part the range would be empty and below()
                // would divide by 0.
                if (length > fixed_end)
                    lengths.push_back(fixed_end + 16 * below((length - fixed_end) / 16));
            }
            for (const std::uint64_t value : lengths) {
                bent.push_back(kind.frame);
                put(bent.back(), 8, static_cast<std::uint32_t>(value));
            }
            for (const std::size_t record : kind.buffers) {
                const std::int64_t distance = get<std::int64_t>(kind.frame, record + 8);
                // Bytes from the start of this payload to the end of the frame. Later payloads and
                // padding count too, since only a count that leaves the frame must be refused for
                // certain.
                const std::uint64_t available = length - (record + distance);
                // A count past the frame's end.
                bent.push_back(kind.frame);
                // The value runs from available + 1 to the largest u64 and cannot wrap round to a
                // small, valid count.
                put(bent.back(), record,
                    available + 1 + below(std::numeric_limits<std::uint64_t>::max() - available));
                // A payload starting before the frame or after its end.
                const std::int64_t before = -static_cast<std::int64_t>(record) - 1 -
                                            static_cast<std::int64_t>(below(std::uint64_t{1} << 62));
                // Measured from the record, so the payload would start at least one byte past the
                // end. The random part stays below 2^62 to keep the sum within a signed 64-bit
                // number.
                const std::int64_t after = static_cast<std::int64_t>(length - record) + 1 +
                                           static_cast<std::int64_t>(below(std::uint64_t{1} << 62));
                // The two extreme values make the sum of address and offset overflow if it is
                // computed without care.
                for (const std::int64_t moved : {before, after, std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max()}) {
                    bent.push_back(kind.frame);
                    put(bent.back(), record + 8, moved);
                }
            }
            if (kind.set_buffer) {
                // The count is in bytes: 40 for the set built above, so 5 members. Adding 3 or 5
                // to a multiple of 8 gives 3 to 37, which still lies inside the frame, so only the
                // partial member can be the reason for refusal.
                const std::uint64_t members = get<std::uint64_t>(kind.frame, *kind.set_buffer) / 8;
                bent.push_back(kind.frame);
                put(bent.back(), *kind.set_buffer, 8 * below(members) + 3);
                bent.push_back(kind.frame);
                put(bent.back(), *kind.set_buffer, 8 * below(members) + 5);
            }
            for (const std::string& bytes : bent) {
                ASSERT_TRUE(refused(kind, bytes)) << "length " << get<std::uint32_t>(bytes, 8);
            }
        }
        // A handler that had run could have answered; no reply at all shows that the bent calls
        // were stopped before that.
        EXPECT_TRUE(alone.new_replies().empty());
    }
}

// Unlike the test above, this one accepts both outcomes for each frame. What it demands is that
// decoding ends normally or with the corruption exception, without reading outside the exact copy.
TEST_F(corvix_registry_frames, whatever_a_body_holds_decoding_stays_inside_its_frame)
{
    std::mt19937_64 random(announced_test_seed());
    int decoded = 0;
    for (const Frame_kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < 300; ++round) {
            std::string bytes = kind.frame;
            // A few body bytes, often inside a buffer record.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
                // Starting at 60 leaves the length at offset 8 and the ids in the prefix intact,
                // so the frame passes for its kind and the damage reaches the decoder. A frame has
                // at least 64 bytes, so the range is not empty.
                const std::size_t at = 60 + random() % (bytes.size() - 60);
                bytes[at] = static_cast<char>(random());
            }
            // Frames that decode are really carried out, and the coordinator is not reset between
            // rounds, so later frames meet the names and groups left by earlier ones.
            decoded += refused(kind, bytes) ? 0 : 1;
        }
    }
    // Most bent bodies still decode: the walk reached the member functions and handlers.
    EXPECT_GT(decoded, 0);
}

} // namespace
} // namespace corvix::test
