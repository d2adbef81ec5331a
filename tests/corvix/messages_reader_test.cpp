// The frame reader against what a peer puts into its ring: well-formed
// frames, torn and forged ones (each refused with its text, again on the next
// call), mutated ones, and an eviction it must report.

#include "support/log_capture.h"
#include "support/probe_child.h"
#include "support/probe_messages.h"
#include "support/process_states.h"
#include "support/ring_place.h"
#include "support/test_seed.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/message.h>

#include <gtest/gtest.h>

#include <QJsonArray>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

constexpr auto private_directory = ring_directory_policy::private_directory;
constexpr std::size_t message_ring = Message_ring_R::ring_size;
// The base name of the ring that a Message_ring_R for "req" and probe_peer_id reads. Tests that
// write from this process open their Ring_W on it and thereby play the peer.
const std::string peer_req = get_base_filename("req", probe_peer_id, 0, 0);

// Stops the reader unless the test ended first, so a lost frame cannot hang it.
class Stop_after {
public:
    // The reader must outlive this object, so declare the guard after it. The thread uses m_ended
    // at once, which is why that member is declared before m_done and thus constructed first.
    Stop_after(Ring_R<char>& reader, std::chrono::milliseconds limit)
        : m_done(std::async(std::launch::async, [this, &reader, limit] {
              if (m_ended.get_future().wait_for(limit) == std::future_status::timeout)
                  reader.request_stop();
          }))
    {
    }
    ~Stop_after()
    {
        // Wakes the thread before its limit and then waits for it, so that it cannot touch the
        // reader after the guard is gone.
        m_ended.set_value();
        m_done.wait();
    }

private:
    std::promise<void> m_ended;
    std::future<void> m_done;
};

class corvix_messages_reader : public Ring_test {
protected:
    corvix_messages_reader() { threads_used = true; }

    // The texts of a fetch that refused and of the next one.
    std::pair<std::string, std::string> refusals(Message_ring_R& reader)
    {
        // A frame the ring refuses stays in place; one its decoding refuses is decoded again.
        std::pair<std::string, std::string> texts;
        // Kept across both rounds. If the fetch throws, frame stays null and the second round
        // fetches again; if only the decoding throws, the second round decodes the same frame. A
        // fetch ended by a stop returns null and leaves the text empty, so the comparison in the
        // test fails instead of the test hanging.
        const Message_prefix* frame = nullptr;
        for (std::string* text : {&texts.first, &texts.second}) {
            try {
                if (!frame)
                    frame = reader.fetch_message(nullptr);
                if (frame)
                    decode_probe_message(*frame);
            } catch (const corrupted_message_exception& error) {
                *text = error.what();
            }
        }
        return texts;
    }
};

TEST_F(corvix_messages_reader, torn_and_forged_frames_of_a_peer_are_refused_with_their_text_twice)
{
    struct Case {
        std::vector<std::string> option;
        const char* text;
    };
    // Each length isolates one check. 48 and 262144 are multiples of 16, so alignment cannot be
    // what refuses them; 72 is 4 * 16 + 8 and fails on alignment; 128 is aligned and of a
    // permitted size, but reaches past what the writer published.
    const Case cases[] = {
        {{"--bad-magic"}, "Corvix message ring contains an invalid message magic."},
        {{"--length", "48"}, "Corvix message ring contains an invalid message length."},
        {{"--length", "72"}, "Corvix message ring contains a misaligned message frame length."},
        {{"--length", "262144"}, "Corvix message ring contains a message larger than the maximum frame size."},
        {{"--length", "128"}, "Corvix message ring contains a message that exceeds the readable range."},
        {{"--short"}, "Corvix message frame is shorter than its message type."},
        {{"--vb-outside"}, "Corvix message variable buffer lies outside its frame."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Message_ring_R reader(place.path(), "req", probe_peer_id, 0, 0);
        std::vector<std::string> arguments = {"msg", "write-raw", place.path(), "req", "--wait-readers", "1"};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        Probe_child writer(arguments, log_file("writer.err"));
        // Without its writer the reader would wait out its whole bound, case after case.
        ASSERT_GT(writer.pid(), 0);
        // Declared after the reader and so destroyed before it. If no frame arrives, the stop
        // after 20 seconds makes the fetch return null.
        const Stop_after guard(reader, 20s);
        const auto [first, again] = refusals(reader);
        EXPECT_EQ(first, c.text);
        EXPECT_EQ(again, c.text);
        EXPECT_EQ(writer.wait(), std::optional<int>(0));
    }
}

TEST_F(corvix_messages_reader, the_probe_reports_frames_and_refusals_as_json)
{
    Probe_child reader({"msg", "read", place.path(), "req", "--frames", "3", "--timeout-ms", "20000"},
                       log_file("reader.err"));
    // The third message is one step too large. Its text starts at offset 80, and 80 + 262049 =
    // 262129 rounds up to 262144, the length that the test above sees refused as over the maximum.
    Probe_child sender({"msg", "send", place.path(), "req", "--wait-readers", "1", "u64:258", "strings:abc,defgh",
                        "string-len:262049", "i32:-1"},
                       log_file("sender.err"));
    const std::optional<QJsonObject> sent = sender.read_json();
    ASSERT_TRUE(sent.has_value());
    const QJsonArray results = sent->value("sent").toArray();
    // Four results but three frames: the sender reports the refusal and carries on, so the i32
    // message arrives as the third frame.
    ASSERT_EQ(results.size(), 4);
    // The fixed part takes 96 bytes and the two strings 3 + 5, which makes 104, rounded up to the
    // next multiple of 16.
    EXPECT_EQ(results[1].toObject().value("length").toInt(), 112);
    EXPECT_FALSE(results[2].toObject().value("ok").toBool());
    EXPECT_EQ(results[2].toObject().value("error").toString(), "corvix message frame exceeds maximum frame size");
    const std::optional<QJsonObject> read = reader.read_json();
    ASSERT_TRUE(read.has_value());
    const QJsonArray frames = read->value("frames").toArray();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].toObject().value("type").toString(), "0x8000000000000002");
    EXPECT_EQ(frames[0].toObject().value("length").toInt(), 80);
    // The value 258 at offset 64, little-endian.
    EXPECT_EQ(frames[0].toObject().value("hex").toString().mid(128, 16), "0201000000000000");
    // Hex digit 192 is byte 96, where the strings start. They lie back to back without
    // terminators: abc, then defgh.
    EXPECT_EQ(frames[1].toObject().value("hex").toString().mid(192, 16), "6162636465666768");
    EXPECT_EQ(frames[2].toObject().value("length").toInt(), 64);
    EXPECT_EQ(reader.wait(), std::optional<int>(0));
    EXPECT_EQ(sender.wait(), std::optional<int>(0));

    // Uses the "rep" ring, so the forged frame does not mix with the traffic of the first half.
    Probe_child refusing({"msg", "read", place.path(), "rep", "--frames", "1", "--timeout-ms", "20000"},
                         log_file("refusing.err"));
    Probe_child forger({"msg", "write-raw", place.path(), "rep", "--wait-readers", "1", "--bad-magic"},
                       log_file("forger.err"));
    const std::optional<QJsonObject> refusal = refusing.read_json();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->value("error").toString(), "Corvix message ring contains an invalid message magic.");
    EXPECT_EQ(refusal->value("again").toString(), "Corvix message ring contains an invalid message magic.");
    const std::optional<int> status = refusing.wait();
    ASSERT_TRUE(status.has_value());
    // wait() gives the raw wait status, so the exit code has to be extracted. Comparing with 0
    // elsewhere works directly, because a normal exit with code 0 has the raw status 0.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(forger.wait(), std::optional<int>(0));
}

TEST_F(corvix_messages_reader, an_eviction_is_reported_once_with_the_lost_interval_and_reading_resumes)
{
    Ring_W<char> writer(place.path(), peer_req, message_ring, private_directory);
    Message_ring_R reader(place.path(), "req", probe_peer_id, 0, 0);
    // Atomic because the observer runs on the thread that fetches, while the test polls from its
    // own.
    std::atomic<int> observed{0};
    reader.set_eviction_observer([&observed] { ++observed; });
    const Log_capture log;
    // Returns the sequence just past the new frame, the same measure that delivered_sequence()
    // uses after the frame has been fetched.
    auto send = [&writer](std::uint64_t value) {
        build<U64_message>(writer, value);
        return writer.done_writing();
    };
    reader.start_reading(0);
    const std::uint64_t delivered = send(1);
    const Message_prefix* first = reader.fetch_message(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(message_cast<U64_message>(*first).body.value, 1u);
    EXPECT_EQ(reader.delivered_sequence(), delivered);
    // More than a ring past the reader: the writer must evict it.
    std::uint64_t head = delivered;
    // Frames take 80 bytes, so the first one leaves delivered at 80. The loop ends once the head
    // is more than a whole ring beyond that.
    for (std::uint64_t value = 2; head - delivered <= message_ring; ++value)
        head = send(value);
    auto next = std::async(std::launch::async, [&reader] { return reader.fetch_message(nullptr); });
    // The last message must wait for this. An evicted reader resumes at the published head, so a
    // message sent before the eviction was noticed would count as lost too, and the fetch would
    // find nothing to return.
    ASSERT_TRUE(wait_until([&] { return observed == 1; }));
    // The loop above cannot have sent this value, so receiving it proves that the reader resumed
    // after the gap.
    const std::uint64_t last = send(~std::uint64_t{0});
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
    const Message_prefix* after = next.get();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(message_cast<U64_message>(*after).body.value, ~std::uint64_t{0});
    EXPECT_EQ(reader.delivered_sequence(), last);
    EXPECT_EQ(observed, 1);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, log_level::warning);
    // The interval is half open: it starts at the first unread byte and ends at the head before
    // the last message, which is therefore not among the lost ones.
    EXPECT_EQ(lines[0].second, "Corvix message reader evicted on req ring for peer " + std::to_string(probe_peer_id) +
                                   "; discarded unread sequence interval [" + std::to_string(delivered) + ", " +
                                   std::to_string(head) + "). Resuming at the published head; traffic was lost.\n");
}

TEST_F(corvix_messages_reader, a_stop_ends_a_waiting_fetch_with_nothing)
{
    Ring_W<char> writer(place.path(), peer_req, message_ring, private_directory);
    Message_ring_R reader(place.path(), "req", probe_peer_id, 0, 0);
    // Starts as normal, so the park_at_once checked at the end must have been written by the
    // fetch.
    Ring_wait_hint hint = Ring_wait_hint::normal;
    auto fetch = std::async(std::launch::async, [&] { return reader.fetch_message(&hint); });
    // Waits until the reader is in its reading session, so that the stop meets a fetch under way.
    ASSERT_TRUE(wait_until([&] { return reader.reading(); }));
    reader.request_stop();
    ASSERT_EQ(fetch.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fetch.get(), nullptr);
    EXPECT_EQ(hint, Ring_wait_hint::park_at_once);
}

// A frame of one of the probe's message types with random contents.
std::vector<char> random_frame(std::mt19937_64& random)
{
    // Large enough for each kind. The longest is a text of 199 bytes starting at offset 80: 279
    // bytes, padded to 288.
    std::vector<char> storage(512, 0);
    Message_prefix prefix{};
    prefix.magic = message_magic;
    prefix.sender_instance_id = random();
    const int kind = static_cast<int>(random() % 4);
    std::size_t fixed = 0;
    // Writes an 8-byte length and an 8-byte distance at `at`, then the text at `payload_at`, and
    // returns the end of the text. The distance counts from the record itself: for the record at
    // 64 with its text at 96 it is 32. With a first text of 10 bytes, the record at 80 points to
    // 106 and stores 26.
    auto put_buffer = [&storage](std::size_t at, std::size_t payload_at, const std::string& text) {
        const std::uint64_t length = text.size();
        const std::int64_t distance = static_cast<std::int64_t>(payload_at) - static_cast<std::int64_t>(at);
        std::memcpy(storage.data() + at, &length, 8);
        std::memcpy(storage.data() + at + 8, &distance, 8);
        std::memcpy(storage.data() + payload_at, text.data(), text.size());
        return payload_at + text.size();
    };
    std::size_t end = 0;
    if (kind == 0) {
        prefix.message_type_id = I32_message::id();
        end = fixed = sizeof(I32_message);
    } else if (kind == 1) {
        prefix.message_type_id = U64_message::id();
        end = fixed = sizeof(U64_message);
    } else if (kind == 2) {
        prefix.message_type_id = Strings_message::id();
        fixed = sizeof(Strings_message);
        end = put_buffer(64, fixed, std::string(random() % 60, 'a'));
        end = put_buffer(80, end, std::string(random() % 60, 'b'));
    } else {
        prefix.message_type_id = Text_message::id();
        fixed = sizeof(Text_message);
        end = put_buffer(64, fixed, std::string(random() % 200, 't'));
    }
    // Rounds up to a multiple of 16, for example 104 to 112. The prefix is copied in only now,
    // because its type and length were not known earlier.
    prefix.bytes_to_next_message = static_cast<std::uint32_t>((end + 15) / 16 * 16);
    std::memcpy(storage.data(), &prefix, sizeof prefix);
    storage.resize(prefix.bytes_to_next_message);
    return storage;
}

TEST_F(corvix_messages_reader, mutated_frames_decode_whole_or_are_refused)
{
    // The seed is announced, so a failing run can be repeated with the same frames.
    std::mt19937_64 random(corvix::test::announced_test_seed());
    int decoded = 0;
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<char> bytes = random_frame(random);
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
            // Most mutations hit the length field and the buffer records, where the checks are.
            const std::size_t at = random() % 2 == 0 ? 8 + random() % 4 : 64 + random() % 32;
            // The shortest frames end at 64 bytes and have nothing at the offsets of the buffer
            // records, so such a mutation is dropped.
            if (at < bytes.size())
                bytes[at] = static_cast<char>(random());
        }
        // The frame in a buffer of exactly its own bytes, so that the sanitizer sees any read past them.
        auto exact = std::make_unique<char[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        if (detail::frame_refusal(exact.get(), exact.get() + bytes.size())) {
            ++refused;
            continue;
        }
        // A mutated length can be shorter than the buffer and still pass the check. The second
        // copy has exactly the claimed size, so that reading beyond the claimed end is caught as
        // well, not only beyond the original bytes.
        Message_prefix prefix;
        std::memcpy(&prefix, exact.get(), sizeof prefix);
        auto frame = std::make_unique<char[]>(prefix.bytes_to_next_message);
        std::memcpy(frame.get(), exact.get(), prefix.bytes_to_next_message);
        const auto& view = *reinterpret_cast<const Message_prefix*>(frame.get());
        try {
            decode_probe_message(view);
            std::size_t payload_bytes = 0;
            if (view.message_type_id == Strings_message::id()) {
                const auto& body = message_cast<Strings_message>(view).body;
                payload_bytes = payload(view, body.first).size() + payload(view, body.second).size();
            } else if (view.message_type_id == Text_message::id()) {
                payload_bytes = payload(view, message_cast<Text_message>(view).body.text).size();
            }
            // Each payload must lie within the frame, but mutated records may make the two strings
            // overlap. Their sum can therefore exceed one frame length, though not two.
            EXPECT_LE(payload_bytes, 2 * std::size_t{view.bytes_to_next_message});
            ++decoded;
        } catch (const corrupted_message_exception&) {
            ++refused;
        }
    }
    // Without these two bounds the test would also pass if nearly all frames went the same way and
    // one of the paths was hardly exercised.
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(refused, 1000);
}

// The length word of the frame at `sequence`, as its writer sees it.
std::atomic_ref<std::uint32_t> length_word(Ring_W<char>& writer, std::uint64_t sequence)
{
    // Sequences grow without wrapping, so the position in the ring is the remainder by its size.
    // The atomic_ref needs a 4-byte aligned address, which frames starting at multiples of 16
    // provide.
    char* const word = writer.base() + sequence % message_ring + offsetof(Message_prefix, bytes_to_next_message);
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(word));
}

TEST_F(corvix_messages_reader, a_length_rewritten_after_its_check_leaves_the_copy_at_the_checked_frame)
{
    Ring_W<char> writer(place.path(), peer_req, message_ring, private_directory);
    // The reader stops between the check of the frame and its copy.
    Probe_child reader({"msg", "read", place.path(), "req", "--frames", "1", "--timeout-ms", "20000"},
                       log_file("reader.err"),
                       Probe_child::Options{.as_nobody = false,
                                            .environment = {"CORVIX_TEST_POINT=frame.checked:STOP"},
                                            .program = {}});
    // Until the child has a slot, slot_of gives a negative number. The frame is written only once
    // the child's guard bit is set, that is, when it is already attached to the ring.
    ASSERT_TRUE(wait_until([&] {
        const int slot = slot_of(*writer.control(), reader.pid());
        return slot >= 0 && (detail::shared(writer.control()->reader_slots[slot].state).load() &
                             detail::slot_state::guard_bit) != 0;
    }));
    build<U64_message>(writer, std::uint64_t{7});
    // The first frame starts at sequence 0, so the sequence after it is also its length.
    const std::uint64_t length = writer.done_writing();
    // State T means stopped: the child has checked the frame and not yet copied it. Rewriting the
    // length any earlier would make the check itself refuse the frame.
    ASSERT_TRUE(wait_for_process_state(reader.pid(), 'T'));
    length_word(writer, 0).store(0x7fffffff);
    reader.send(SIGCONT);

    const std::optional<QJsonObject> read = reader.read_json();
    ASSERT_TRUE(read.has_value()) << reader.standard_error();
    const QJsonArray frames = read->value("frames").toArray();
    ASSERT_EQ(frames.size(), 1);
    // The reported length is the one that was checked. Had the reader taken the length from the
    // ring again for its copy, it would have used 0x7fffffff.
    EXPECT_EQ(frames[0].toObject().value("length").toInteger(), static_cast<qint64>(length));
    EXPECT_EQ(frames[0].toObject().value("hex").toString().mid(128, 16), "0700000000000000");
    EXPECT_EQ(reader.wait(), std::optional<int>(0));
}

// Threads that run until the test's end, however it ends.
class Running_threads {
public:
    ~Running_threads()
    {
        // A failed ASSERT returns from the test at once, and destroying a joinable std::thread
        // ends the program, so the joining belongs here. Declare this object after whatever its
        // threads use, so that they have finished before those objects go away.
        done = true;
        for (std::thread& thread : threads)
            thread.join();
    }

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};

// Stores a frame word by word, each word whole, as a peer process would: the flipping thread
// stands for that same peer, so the two threads' stores must not be a data race in this process.
void store_frame(char* to, const std::vector<char>& frame)
{
    // The frame's size must be a multiple of 4, otherwise the last memcpy would read past its end.
    // A frame of 80 bytes takes 20 stores.
    for (std::size_t offset = 0; offset < frame.size(); offset += sizeof(std::uint32_t)) {
        std::uint32_t word = 0;
        std::memcpy(&word, frame.data() + offset, sizeof word);
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(to + offset))
            .store(word, std::memory_order_relaxed);
    }
}

TEST_F(corvix_messages_reader, a_peer_flipping_its_length_words_gets_refusals_or_whole_frames_only)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr auto running = 10s;
#else
    constexpr auto running = 2s;
#endif
    Ring_W<char> writer(place.path(), peer_req, message_ring, private_directory);
    Message_ring_R reader(place.path(), "req", probe_peer_id, 0, 0);
    reader.start_session();
    build<U64_message>(writer, std::uint64_t{1});
    const auto frame_length = static_cast<std::uint32_t>(writer.done_writing());
    // Later frames are copies of the first with their own value: the writer never reads back a
    // word the flipping may have reached.
    std::vector<char> next_frame(writer.base(), writer.base() + frame_length);
    // Allows 20 seconds beyond the running time, so the stop cannot turn a regular fetch into a
    // null one while the loop below is running.
    const Stop_after guard(reader, running + 20s);
    Running_threads peer;
    peer.threads.emplace_back([&] {
        // Ends when the destructor of Running_threads sets done. Values grow by one per frame,
        // which lets the reading side check their order.
        for (std::uint64_t value = 2; !peer.done; ++value) {
            reinterpret_cast<U64_message*>(next_frame.data())->body.value = value;
            store_frame(writer.prepare_write(frame_length, 16), next_frame);
            writer.done_writing();
        }
    });
    // Whichever frame the reader is at, its length word turns huge and back, over and over.
    peer.threads.emplace_back([&] {
        while (!peer.done) {
            // The sequence after the last delivered frame is where the next one starts. The reader
            // may move on between this load and the two stores; the flip then hits a frame it has
            // already passed.
            const std::uint64_t next = reader.delivered_sequence();
            length_word(writer, next).store(0x7fffffff, std::memory_order_relaxed);
            length_word(writer, next).store(frame_length, std::memory_order_relaxed);
        }
    });
    std::uint64_t whole = 0;
    std::uint64_t last_value = 0;
    for (const auto end = std::chrono::steady_clock::now() + running; std::chrono::steady_clock::now() < end;) {
        try {
            const Message_prefix* frame = reader.fetch_message(nullptr);
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(frame->magic, message_magic);
            ASSERT_EQ(frame->bytes_to_next_message, frame_length);
            ASSERT_EQ(frame->message_type_id, U64_message::id());
            const std::uint64_t value = message_cast<U64_message>(*frame).body.value;
            // Greater, not exactly one more: a reader that was evicted resumes at the head and
            // skips values. A frame delivered twice would still fail.
            ASSERT_GT(value, last_value);
            last_value = value;
            ++whole;
        } catch (const corrupted_message_exception& refusal) {
            // 0x7fffffff is no multiple of 16, so that check refuses it first.
            ASSERT_STREQ(refusal.what(), "Corvix message ring contains a misaligned message frame length.");
        }
    }
    // Refusals alone would satisfy the loop, so at least one frame has to have come through whole.
    EXPECT_GT(whole, 0u);
}

} // namespace
} // namespace corvix::test
