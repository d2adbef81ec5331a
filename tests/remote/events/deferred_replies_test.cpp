// Deferred replies against a sender that records what it is asked to write and a clock moved by hand: each
// reply is written exactly once, with the first failure, the capped deadline or the close text deciding it.

#include "reply_recording.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

namespace qvx::test {
namespace {

using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

// These texts are compared exactly with what the replies send. An empty text is what a reply sends
// when it is released with no failure recorded and its deadline still ahead.
constexpr const char* expired = "Binary delivery deadline expired";
constexpr const char* retired = "Binary delivery receiver was retired";

// One row of the table below: a single reply is retained, the steps run on its handle, and the
// texts sent are checked before and after the handle is released.
struct Exactly_once_case {
    const char* name;
    // The caller's deadline, from the wall clock's now.
    std::int64_t deadline_offset_ms;
    // Runs on the handle; what it says is compared with `pending`.
    std::function<bool(Handle&)> steps;
    // Compared with what the steps return, which is usually the reply's still_pending but may be a
    // fixed value when a row must not ask.
    bool pending;
    // Sent while the steps ran (before the release), then sent by the release.
    std::vector<std::string> during;
    std::vector<std::string> on_release;
};

// Runs each row against a fresh recording and a fresh set, so a text can only come from that row's
// reply.
TEST(remote_events_replies, each_reply_is_written_once_with_what_decided_it)
{
    const std::vector<Exactly_once_case> cases = {
        {"released at once", 60'000, [](Handle& reply) { return reply->still_pending(); }, true, {}, {""}},
        {"first failure wins",
         60'000,
         [](Handle& reply) {
             // The first text is kept and the second ignored, so the release sends "A".
             reply->fail("A");
             reply->fail("B");
             return reply->still_pending();
         },
         false,
         {},
         {"A"}},
        {"an empty failure records nothing",
         60'000,
         [](Handle& reply) {
             reply->fail("");
             return reply->still_pending();
         },
         true,
         {},
         {""}},
        {"deadline 60 s ahead is open just before 5 s",
         60'000,
         [](Handle& reply) {
             // One millisecond short of the five second cap, the reply is still open.
             Manual_clock::advance_ms(4'999);
             return reply->still_pending();
         },
         true,
         {},
         {""}},
        {"deadline 60 s ahead expires 5 s after creation",
         60'000,
         [](Handle& reply) {
             // The boundary itself counts as expired: exactly 5,000 ms after creation the reply is
             // no longer pending.
             Manual_clock::advance_ms(5'000);
             return reply->still_pending();
         },
         false,
         {},
         {expired}},
        {"released after 6 s without asking",
         60'000,
         [](Handle&) {
             // Nothing asks about the deadline here, so the release itself has to notice the
             // expiry. The true returned only matches the row's expected value and says nothing
             // about the reply.
             Manual_clock::advance_ms(6'000);
             return true;
         },
         true,
         {},
         {expired}},
        {"deadline 2 s ahead expires after 2 s",
         2'000,
         [](Handle& reply) {
             // The caller's 2 s lie below the cap, so its own deadline decides.
             Manual_clock::advance_ms(2'000);
             return reply->still_pending();
         },
         false,
         {},
         {expired}},
        {"deadline now", 0, [](Handle& reply) { return reply->still_pending(); }, false, {}, {expired}},
        {"deadline passed",
         -1'000,
         [](Handle& reply) { return reply->still_pending(); },
         false,
         {},
         {expired}},
        {"a failure before expiry stays",
         60'000,
         [](Handle& reply) {
             reply->fail("A");
             Manual_clock::advance_ms(6'000);
             return reply->still_pending();
         },
         false,
         {},
         {"A"}},
        {"an expiry recorded stays after a later failure",
         0,
         [](Handle& reply) {
             // Asking first records the expiry, and the failure that follows can no longer replace
             // it.
             const bool pending = reply->still_pending();
             reply->fail("A");
             return pending;
         },
         false,
         {},
         {expired}},
        {"a second copy keeps it open",
         60'000,
         [](Handle& reply) {
             // Only the release of the last handle sends the reply, so dropping the copy must
             // leave it pending.
             Handle copy = reply;
             copy.reset();
             return reply->still_pending();
         },
         true,
         {},
         {""}},
    };
    for (const Exactly_once_case& test : cases) {
        SCOPED_TRACE(test.name);
        Reply_recording recording;
        QVX_Deferred_rpc_replies replies(Manual_clock::clock());
        // Taken from the clock's current value, because rows that advance the manual clock leave
        // it advanced for the rows after them.
        const std::uint64_t deadline = Manual_clock::wall_ms.load() + test.deadline_offset_ms;
        Handle reply = replies.retain(recording.sender(1), deadline, std::nullopt);
        ASSERT_TRUE(reply);
        EXPECT_EQ(test.steps(reply), test.pending);
        EXPECT_EQ(recording.texts_of(1), test.during);
        reply.reset();
        std::vector<std::string> all = test.during;
        // Compares the complete list of texts, so a second write or a missing one fails the row as
        // surely as a wrong text.
        all.insert(all.end(), test.on_release.begin(), test.on_release.end());
        EXPECT_EQ(recording.texts_of(1), all);
    }
}

// The caller's deadline is in wall clock time while the reply keeps a steady one. An offset of
// 5,001 ms is cut to 5,000, one of 4,000 is kept, and one of -50 becomes 0, which is due at once.
TEST(remote_events_replies, a_deadline_ahead_is_capped_at_five_seconds_after_creation)
{
    struct Case {
        std::int64_t offset_ms;
        std::uint64_t steady_ahead_ms;
    };
    for (const Case& test : {Case{60'000, 5'000}, Case{5'001, 5'000}, Case{4'000, 4'000}, Case{1, 1},
                             Case{0, 0}, Case{-50, 0}}) {
        SCOPED_TRACE(test.offset_ms);
        Reply_recording recording;
        QVX_Deferred_rpc_replies replies(Manual_clock::clock());
        const Handle reply =
            replies.retain(recording.sender(1), Manual_clock::wall_ms.load() + test.offset_ms, std::nullopt);
        // Milliseconds become nanoseconds here: 4,000 ms ahead is 4,000,000,000 ns past the steady
        // clock's present value.
        EXPECT_EQ(reply->state().steady_deadline_ns(),
                  Manual_clock::steady_ns.load() + test.steady_ahead_ms * 1'000'000);
    }
}

TEST(remote_events_replies, closing_answers_every_open_reply_and_later_releases_send_nothing)
{
    Reply_recording recording;
    QVX_Deferred_rpc_replies replies(Manual_clock::clock());
    const std::uint64_t deadline = Manual_clock::wall_ms.load() + 60'000;
    // Released before the close, so it sends its empty text and must not be answered a second
    // time.
    Handle done = replies.retain(recording.sender(0), deadline, std::nullopt);
    std::vector<Handle> open;
    for (int reply = 1; reply <= 3; ++reply)
        open.push_back(replies.retain(recording.sender(reply), deadline, std::nullopt));
    done.reset();
    // The list starts with reply 1, so index 1 is reply 2. Its recorded failure takes precedence
    // over the close text.
    open[1]->fail("disk full");

    replies.close(retired);

    EXPECT_EQ(recording.sent(), (std::vector<std::pair<int, std::string>>{
                                    {0, ""}, {1, retired}, {2, "disk full"}, {3, retired}}));
    for (Handle& reply : open) {
        // The handles outlive the close but are already answered: a late failure and the final
        // release must both leave the record at four texts.
        EXPECT_FALSE(reply->still_pending());
        reply->fail("too late");
        reply.reset();
    }
    EXPECT_EQ(recording.sent().size(), 4u);
    // Closed for good: no new reply, and closing again answers nothing.
    EXPECT_FALSE(replies.retain(recording.sender(4), deadline, std::nullopt));
    replies.close("again");
    EXPECT_EQ(recording.sent().size(), 4u);
}

TEST(remote_events_replies, destroying_the_set_answers_held_replies_as_retired)
{
    Reply_recording recording;
    // Declared outside the inner scope so that the handle outlives the set. The destructor sends
    // the answer, and releasing the handle afterwards must add nothing.
    Handle held;
    {
        QVX_Deferred_rpc_replies replies(Manual_clock::clock());
        held = replies.retain(recording.sender(1), Manual_clock::wall_ms.load() + 60'000, std::nullopt);
    }
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{retired});
    held.reset();
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{retired});
}

TEST(remote_events_replies, a_sender_that_throws_is_not_tried_again)
{
    Reply_recording recording;
    QVX_Deferred_rpc_replies replies(Manual_clock::clock());
    Handle reply =
        replies.retain(recording.sender(1, true), Manual_clock::wall_ms.load() + 60'000, std::nullopt);
    // The sender's exception must not escape from the release. The recording holds the attempted
    // text, so a single empty entry after the close shows that there was one attempt.
    EXPECT_NO_THROW(reply.reset());
    replies.close(retired);
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{""});
}

// Copies released on many threads while the set closes: one write per reply, whoever comes last.
TEST(remote_events_replies, releases_racing_the_close_write_each_reply_once)
{
    constexpr int threads = 4;
    constexpr int replies_per_round = 64;
    for (int round = 0; round < 20; ++round) {
        Reply_recording recording;
        QVX_Deferred_rpc_replies replies(Manual_clock::clock());
        std::vector<std::vector<Handle>> copies(threads);
        for (int reply = 0; reply < replies_per_round; ++reply) {
            Handle handle =
                replies.retain(recording.sender(reply), Manual_clock::wall_ms.load() + 60'000, std::nullopt);
            // Each thread's list gets its own copy, and the local handle goes away at the end of
            // the iteration. After the loop only the lists keep the replies open.
            for (auto& list : copies)
                list.push_back(handle);
        }
        // The extra place is for the test's own thread, which then closes the set while the
        // releasers are dropping their copies.
        std::barrier start(threads + 1);
        std::vector<std::thread> releasers;
        for (auto& list : copies)
            releasers.emplace_back([&start, &list] {
                start.arrive_and_wait();
                for (Handle& handle : list) {
                    // An empty failure records nothing, so it adds contention without changing the
                    // text. Each reply may therefore end with either the empty text or the close
                    // text.
                    handle->fail("");
                    handle.reset();
                }
            });
        start.arrive_and_wait();
        replies.close(retired);
        // All releases must be finished before the record is counted.
        for (auto& thread : releasers)
            thread.join();
        std::vector<int> writes(replies_per_round, 0);
        for (const auto& [reply, text] : recording.sent()) {
            ++writes[static_cast<std::size_t>(reply)];
            EXPECT_TRUE(text.empty() || text == retired) << text;
        }
        // Each of the 64 counters must be exactly 1: a 0 would be a lost reply, and a 2 one
        // written by both the release and the close.
        EXPECT_EQ(writes, std::vector<int>(replies_per_round, 1)) << "round " << round;
    }
}

} // namespace
} // namespace qvx::test
