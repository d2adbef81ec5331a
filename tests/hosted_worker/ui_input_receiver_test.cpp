/*
 * Sends hand-built input payloads and state records through the receiver's RPC entry points within
 * one process, then checks what arrives, in which order and on which thread. The byte builders lay
 * payloads out field by field, the fixture starts and ends the corvix runtime around a test, and
 * the recording receiver decodes what it gets and stores it under a mutex. Delivery happens on
 * another thread, so a test sends first, calls wait_for with the number of calls it expects, and
 * only then compares. Session ids double as sequence numbers that tie a delivery to its send.
 */
#include "remote/qvx_corvix_ui_rpc.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_target.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Corvix_ui_input_receiver;
using qvx::qvx_ui_input_message_t;
using qvx::qvx_ui_state_message_t;
namespace ui_input_rpc = qvx::ui_input_rpc;

// One recorded call of either kind. For a state call is_state is true, state is filled and result
// stays -1; for an input call payload and result are filled and state means nothing.
struct Delivery {
    std::uint64_t session_id = 0;
    std::uint64_t start_generation = 0;
    std::string payload;
    bool is_state = false;
    qvx_ui_state_message_t state;
    // How the host's decoding answered the payload, and whether a refusal left its record untouched.
    int result = -1;
    bool record_untouched_on_refusal = true;
    std::thread::id thread;
};

// Records each call with the decoding a host applies to the payload.
class Recording_receiver : public QVX_Corvix_ui_input_receiver {
public:
    // Called here and not left to the base destructor, which runs only after the mutex, the
    // deliveries and these overrides are gone.
    ~Recording_receiver() override { destroy(); }

    void deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                          const std::string& payload) override
    {
        Delivery delivery;
        delivery.session_id = session_id;
        delivery.start_generation = start_generation;
        delivery.payload = payload;
        qvx_ui_input_message_t message;
        // A marker value: if decoding refuses the payload but has already written the text, the
        // marker is gone and the check below turns false.
        message.text = "untouched";
        delivery.result = static_cast<int>(qvx::decode_remote_ui_input_payload(payload, message));
        // An accepted payload passes without a look at the text, since decoding is then expected
        // to overwrite it.
        delivery.record_untouched_on_refusal = delivery.result == 0 || message.text == "untouched";
        add(std::move(delivery));
    }

    void deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                          const qvx_ui_state_message_t& state) override
    {
        Delivery delivery;
        delivery.session_id = session_id;
        delivery.start_generation = start_generation;
        delivery.is_state = true;
        delivery.state = state;
        add(std::move(delivery));
    }

    // Everything delivered once `count` calls arrived; what there is after 20 s otherwise.
    std::vector<Delivery> wait_for(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The result of the wait is ignored, so a timeout shows up as a short vector. Callers
        // therefore assert the size before they index into it. The predicate also covers calls
        // that arrived before the wait began.
        m_arrived.wait_for(lock, std::chrono::seconds(20), [&] { return m_deliveries.size() >= count; });
        // Returns a copy made under the lock and removes nothing, so a later call sees the earlier
        // deliveries again and its count must include them.
        return m_deliveries;
    }

private:
    void add(Delivery delivery)
    {
        // Taken here because add runs on whichever thread made the delivery; the tests compare it
        // with their own thread.
        delivery.thread = std::this_thread::get_id();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
        m_arrived.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Delivery> m_deliveries;
};

// This process as a lone swarm for the test's length.
class hosted_worker_ui_input : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* argv[] = {"hosted_worker_ui_input"};
        corvix::init(1, argv);
    }
    // Runs after the test body has returned, so receivers local to the body are destroyed while
    // the runtime is still up.
    void TearDown() override { corvix::detail::finalize_impl(); }

    static void send_input(std::uint64_t target, std::uint64_t session, const std::string& payload)
    {
        // The start generation is fixed at 7, which the ordering test expects to find unchanged in
        // the deliveries.
        QVX_Corvix_ui_input_receiver::rpc_deliver_ui_input(target, session, 7, payload);
    }
    static void send_state(std::uint64_t target, std::uint64_t session, const qvx_ui_state_message_t& state)
    {
        QVX_Corvix_ui_input_receiver::rpc_deliver_ui_state(target, session, 7, state);
    }
};

// Overwrites sizeof(T) bytes in host byte order; offset plus that size must lie within the string.
// The copy goes through memcpy because fields may be unaligned, such as the 8-byte gesture at
// offset 12. T decides the width: a bare literal 2 would be an int and write four bytes where a
// 16-bit field needs two.
template <typename T> void put(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Builds a QUIE payload: a zeroed 72-byte header with the version at 4, the kind at 8 and the text
// length at 68, followed by the text. The two-byte text "\xc3\xa9" thus gives 74 bytes with 2
// stored at 68.
std::string plain(std::uint32_t kind, const std::string& text = {})
{
    std::string bytes(72, '\0');
    bytes.replace(0, 4, "QUIE");
    put<std::uint16_t>(bytes, 4, 2);
    put<std::uint32_t>(bytes, 8, kind);
    put<std::uint16_t>(bytes, 64, 1);
    put<std::uint32_t>(bytes, 68, std::uint32_t(text.size()));
    return bytes + text;
}

// One touch point as the touch builder writes it. The default pressure lies inside the accepted
// range, so a case that is not about pressure can leave it out.
struct Point {
    std::int32_t id;
    std::uint32_t state;
    double pressure = 0.5;
};

// Builds a QIUT payload: a 36-byte header with the point count at 32, then 32 bytes for each
// point. Twenty points make 36 + 20 * 32 = 676 bytes. The count is taken from the vector, so it
// matches the entries even when there are too many of them.
std::string touch(std::uint32_t kind, std::uint64_t gesture, const std::vector<Point>& points)
{
    std::string bytes(36, '\0');
    bytes.replace(0, 4, "QIUT");
    put<std::uint16_t>(bytes, 4, 1);
    put<std::uint32_t>(bytes, 8, kind);
    put<std::uint64_t>(bytes, 12, gesture);
    put<std::uint32_t>(bytes, 32, std::uint32_t(points.size()));
    for (const Point& point : points) {
        std::string entry(32, '\0');
        // From here T is deduced from the argument, so the field types of Point set the widths:
        // two 4-byte integers, then three doubles at 8, 16 and 24 that fill the 32 bytes.
        put(entry, 0, point.id);
        put(entry, 4, point.state);
        put(entry, 8, 3.5);
        put(entry, 16, -2.0);
        put(entry, 24, point.pressure);
        bytes += entry;
    }
    return bytes;
}

// Builds a QUIF payload: a 16-byte header with the path count at 12, then each path as a 4-byte
// length and its bytes, without a terminator or padding.
std::string drop(std::uint32_t kind, const std::vector<std::string>& paths)
{
    std::string bytes(16, '\0');
    bytes.replace(0, 4, "QUIF");
    put<std::uint16_t>(bytes, 4, 1);
    put<std::uint32_t>(bytes, 8, kind);
    put<std::uint32_t>(bytes, 12, std::uint32_t(paths.size()));
    for (const std::string& path : paths) {
        std::string length(4, '\0');
        put(length, 0, std::uint32_t(path.size()));
        bytes += length + path;
    }
    return bytes;
}

// Makes points with ids 0 to count - 1, all in state 1, so the ids are distinct unless a test
// changes one.
std::vector<Point> pressed(int count)
{
    std::vector<Point> points;
    for (int id = 0; id < count; ++id)
        points.push_back({id, 1});
    return points;
}

}

// A plain TEST without the fixture, so corvix::init is not called for it and constructing the
// receiver has to throw.
TEST(hosted_worker_ui_input_runtime, a_receiver_needs_the_corvix_runtime)
{
    struct Receiver : QVX_Corvix_ui_input_receiver {
        void deliver_ui_input(std::uint64_t, std::uint64_t, const std::string&) override {}
        void deliver_ui_state(std::uint64_t, std::uint64_t, const qvx_ui_state_message_t&) override {}
    };
    EXPECT_THROW(Receiver{}, std::runtime_error);
}

TEST_F(hosted_worker_ui_input, input_and_state_arrive_in_order_on_the_request_reader)
{
    // The ids the application's sender uses.
    EXPECT_EQ(ui_input_rpc::deliver_ui_input::message_id(), 9223372038840076804u);
    EXPECT_EQ(ui_input_rpc::deliver_ui_state::message_id(), 9223372038840076805u);
    Recording_receiver receiver;
    qvx_ui_state_message_t resize{1, 640, 480, 0.0f, 0, {0, 0, 0}};
    qvx_ui_state_message_t scale{4, 0, 0, 1.25f, 1, {0, 0, 0}};
    const std::string key = plain(5, "\xc3\xa9");
    send_state(receiver.instance_id(), 1, resize);
    send_input(receiver.instance_id(), 2, key);
    // The oversized payload still reaches the receiver whole; it is the decoding that refuses it,
    // with result 3.
    send_input(receiver.instance_id(), 3, std::string(70000, 'x'));
    send_state(receiver.instance_id(), 4, scale);
    const std::vector<Delivery> deliveries = receiver.wait_for(4);
    ASSERT_EQ(deliveries.size(), 4u);
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        SCOPED_TRACE(i);
        // Sessions 1 to 4 were sent in that order, alternating between the two procedures, so this
        // holds only if order is kept across both of them.
        EXPECT_EQ(deliveries[i].session_id, i + 1);
        EXPECT_EQ(deliveries[i].start_generation, 7u);
        // Strict exports: even a call from this process runs on the transport's reader thread.
        EXPECT_NE(deliveries[i].thread, std::this_thread::get_id());
        // One common thread for all four calls means they are handled one after another, not side
        // by side.
        EXPECT_EQ(deliveries[i].thread, deliveries[0].thread);
    }
    EXPECT_TRUE(deliveries[0].is_state);
    // memcmp covers every byte of the record, including the trailing array, which the initialisers
    // above set to zero explicitly.
    EXPECT_EQ(std::memcmp(&deliveries[0].state, &resize, sizeof resize), 0);
    EXPECT_EQ(deliveries[1].payload, key);
    EXPECT_EQ(deliveries[1].result, 0);
    EXPECT_EQ(deliveries[2].payload, std::string(70000, 'x'));
    EXPECT_EQ(deliveries[2].result, 3);
    EXPECT_EQ(std::memcmp(&deliveries[3].state, &scale, sizeof scale), 0);
}

TEST_F(hosted_worker_ui_input, payloads_decode_to_the_documented_results)
{
    std::string announcing_65537 = plain(7);
    // Only the announced length changes; no text follows the header. The expected result is 3 and
    // not 2, so the size limit is judged before the missing bytes are noticed.
    put<std::uint32_t>(announcing_65537, 68, 65537);
    std::string cancel = plain(11);
    // Negative zero has a nonzero bit pattern but compares equal to 0, so the payload must be
    // accepted; a bytewise test for zero would refuse it.
    put<float>(cancel, 40, -0.0f);
    std::string cancel_at_x = cancel;
    put<std::int32_t>(cancel_at_x, 16, 1);
    std::vector<Point> repeated = pressed(2);
    // pressed(2) gives ids 0 and 1; this makes both 0, the duplicate that has to be refused.
    repeated[1].id = 0;
    std::string short_drop = drop(1, {"/tmp/a", "/b"});
    // The second path's length field sits at 16 + 4 + 6 = 26, after the header, the first length
    // and "/tmp/a". Setting it from 2 to 1 leaves the final byte of "/b" outside any entry.
    put<std::uint32_t>(short_drop, 16 + 4 + 6, 1);
    // Result 0 is acceptance, 1 the answer to an unsupported version, 2 to malformed content and 3
    // to text over the size limit. Neighbouring rows often differ in a single property to pin a
    // boundary, such as 20 against 21 points or pressure 1.0 against 1.0000001. The six-byte rows
    // show that the version is judged before the length: version 3 gives 1, version 2 gives 2.
    const struct {
        const char* name;
        std::string payload;
        int result;
    } cases[] = {
        {"70000 bytes without a magic", std::string(70000, '\x01'), 3},
        {"70000 bytes opening QIUT", "QIUT" + std::string(69996, '\0'), 2},
        {"70000 bytes opening QUIF", "QUIF" + std::string(69996, '\0'), 2},
        {"QUIE alone", "QUIE", 2},
        {"six bytes of version 3", std::string("QUIE\x03\x00", 6), 1},
        {"six bytes of version 2", std::string("QUIE\x02\x00", 6), 2},
        {"a 72-byte header announcing 65537 text bytes", announcing_65537, 3},
        {"text of kind 7, empty", plain(7), 0},
        {"pointer cancel with delta -0.0", cancel, 0},
        {"pointer cancel at x = 1", cancel_at_x, 2},
        {"pointer cancel with a one-byte text", plain(11, "a"), 2},
        {"touch query of 36 bytes", touch(0, 0, {}), 0},
        {"touch query with gesture 1", touch(0, 1, {}), 2},
        {"touch update of one pressed point", touch(2, 9, pressed(1)), 2},
        {"touch update of a pressed and a stationary point", touch(2, 9, {{0, 1}, {1, 4}}), 0},
        {"touch begin of 20 points", touch(1, 9, pressed(20)), 0},
        {"touch begin of 21 points", touch(1, 9, pressed(21)), 2},
        {"a repeated point id", touch(1, 9, repeated), 2},
        {"pressure 1.0", touch(1, 9, {{0, 1, 1.0}}), 0},
        {"pressure 1.0000001", touch(1, 9, {{0, 1, 1.0000001}}), 2},
        {"drop query of 16 bytes", drop(0, {}), 0},
        {"a drop without paths", drop(1, {}), 2},
        {"a path with a tab byte", drop(1, {"/tmp/a\tb"}), 2},
        {"a path with an overlong form", drop(1, {"/tmp/\xc0\xaf"}), 2},
        {"the last entry one byte short of the end", short_drop, 2},
        {"a drop of two paths", drop(1, {"/tmp/a", "/b"}), 0},
    };
    Recording_receiver receiver;
    std::uint64_t session = 0;
    // Sessions count from 1 in table order, so delivery i belongs to cases[i] when its session is
    // i + 1.
    for (const auto& c : cases)
        send_input(receiver.instance_id(), ++session, c.payload);
    const std::vector<Delivery> deliveries = receiver.wait_for(std::size(cases));
    ASSERT_EQ(deliveries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(deliveries[i].session_id, i + 1);
        EXPECT_EQ(deliveries[i].payload, cases[i].payload);
        EXPECT_EQ(deliveries[i].result, cases[i].result);
        EXPECT_TRUE(deliveries[i].record_untouched_on_refusal);
    }
}

TEST_F(hosted_worker_ui_input, receivers_share_the_procedures_and_withdraw_alone)
{
    // Declared outside the block so that it outlives the first receiver and can show that the
    // other's withdrawal leaves it registered.
    Recording_receiver second;
    std::uint64_t gone_id = 0;
    {
        Recording_receiver first;
        gone_id = first.instance_id();
        send_input(first.instance_id(), 1, plain(1));
        send_input(second.instance_id(), 2, plain(2));
        const std::vector<Delivery> first_got = first.wait_for(1);
        ASSERT_EQ(first_got.size(), 1u);
        EXPECT_EQ(first_got[0].session_id, 1u);
        ASSERT_EQ(second.wait_for(1).size(), 1u);
        EXPECT_EQ(second.wait_for(1)[0].session_id, 2u);
    }
    {
        // The braces end the scoped handle's lifetime before any further call is sent.
        auto inputs = corvix::detail::instance_to_object<ui_input_rpc::deliver_ui_input>().scoped();
        EXPECT_EQ(inputs->count(gone_id), 0u);
        EXPECT_EQ(inputs->count(second.instance_id()), 1u);
    }
    {
        auto states = corvix::detail::instance_to_object<ui_input_rpc::deliver_ui_state>().scoped();
        EXPECT_EQ(states->count(gone_id), 0u);
        EXPECT_EQ(states->count(second.instance_id()), 1u);
    }
    // A call for the withdrawn instance is dropped; the reader goes on with the next one.
    send_input(gone_id, 3, plain(1));
    // Sent after the call for the withdrawn instance, so its arrival proves that the reader got
    // past that one. Exactly two deliveries, the last with session 4, also show that session 3 was
    // not handed to this receiver instead.
    send_state(second.instance_id(), 4, {});
    const std::vector<Delivery> second_got = second.wait_for(2);
    ASSERT_EQ(second_got.size(), 2u);
    EXPECT_EQ(second_got[1].session_id, 4u);
}

}
