// The binary-event window against sends that go nowhere: real corvix reply handles answered by the test.

#include "hosted_worker/qvx_bounded_rpc_queue.h"
#include "tests/corvix/support/scoped_environment.h"
#include "tests/hosted_worker/support/pending_replies.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Bounded_rpc_queue;
using Clock = QVX_Bounded_rpc_queue::Clock;
using namespace std::chrono_literals;

// Compared word for word with the completion text: the first for the call whose own deadline ran
// out, the second for calls still queued behind it when the window closes.
constexpr const char* expired_text = "Binary delivery deadline expired";
constexpr const char* closed_text = "Binary delivery queue was closed";
// Bounds every wait for something that should happen at once, so that a fault fails instead of hanging.
constexpr auto patience = 10s;

// The thread is kept so that tests can tell completions made by the reaper from those made by the
// closing thread.
struct Completion {
    std::size_t call = 0;
    std::string text;
    std::thread::id thread;
};

// What the window told the callers, in the order it told them.
class Completions {
public:
    // The callback holds a pointer to this object, which must therefore outlive the queue the
    // callback is given to.
    std::function<void(const std::string&)> for_call(std::size_t call)
    {
        return [this, call](const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex);
            done.push_back({call, text, std::this_thread::get_id()});
            changed.notify_all();
        };
    }
    // True as soon as at least count completions are in, so more may have come; tests that need
    // the exact number look at list(). False after the patience runs out.
    bool await(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return done.size() >= count; });
    }
    // Returns a copy, as the reaper may append while the test is still reading.
    std::vector<Completion> list() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Completion> done;
};

// One credit callback's answers and the threads they came on.
class Credit {
public:
    std::function<void(int)> callback()
    {
        return [this](int code) {
            const std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(code);
            thread = std::this_thread::get_id();
            changed.notify_all();
        };
    }
    // Gives the first code, or nothing once the patience is over. A second, unwanted call does not
    // show here but in received().
    std::optional<int> await()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, patience, [&] { return !codes.empty(); });
        return codes.empty() ? std::nullopt : std::optional<int>(codes.front());
    }
    std::vector<int> received() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
    // The thread of the latest answer; a default id as long as there was none.
    std::thread::id caller() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return thread;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;
    std::thread::id thread;
};

// A window of 8 calls and 524288 bytes; whatever is still pending is answered before the window goes, so
// that its reaper never waits out a deadline.
struct Window {
    explicit Window(std::shared_ptr<qvx::binary_rpc_detail::Binary_rpc_diagnostics> diagnostics = nullptr)
    {
        queue.emplace(8, 524288, std::move(diagnostics));
    }
    ~Window()
    {
        // Must come before the reset: destroying the queue waits for the reply the reaper is
        // waiting on.
        replies.answer_all();
        queue.reset();
    }

    // Returns the window's own code. The tests below see 0 for admitted, 3 for a size above the
    // whole budget, 5 for closed, 6 for no room now, and 7 for a passed deadline or a send that
    // threw.
    int submit(std::size_t bytes, Clock::time_point deadline = Clock::now() + 60s, bool throwing = false)
    {
        // Refused attempts use up a number too, so a completion's call is the position of its
        // submit, not of its admission.
        const std::size_t call = attempts++;
        return queue->try_submit(
            bytes,
            [this, throwing]() -> corvix::Rpc_handle<std::string> {
                // Counted before the throw, so a failing send is seen as a send, while a
                // submission refused earlier leaves the count alone.
                ++sends;
                if (throwing)
                    throw std::runtime_error("transport is gone");
                return replies.send();
            },
            completions.for_call(call), deadline);
    }
    // Takes up all eight call slots with hardly any bytes. A failed ASSERT only leaves this
    // function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void fill()
    {
        for (int call = 0; call < 8; ++call)
            ASSERT_EQ(submit(1), 0);
    }

    Pending_replies replies;
    Completions completions;
    std::size_t attempts = 0;
    int sends = 0;
    // Declared last, and so destroyed first, because its callbacks point into the members above.
    // It is optional so that a test can destroy the queue early and still read what was recorded.
    std::optional<QVX_Bounded_rpc_queue> queue;
};

TEST(hosted_worker_binary_window, submissions_are_refused_by_the_limits_in_order)
{
    struct Submission {
        std::size_t bytes;
        int result;
        bool late = false;
        bool throwing = false;
    };
    // Eight submissions of one byte, each expected to return 0.
    const std::vector<Submission> eight_single_bytes(8, {1, 0});
    const struct {
        const char* name;
        // A list of lists, so that the eight single bytes can be set between other steps.
        std::vector<std::vector<Submission>> steps;
    } cases[] = {
        {"eight calls fill the window", {eight_single_bytes, {{1, 6}}}},
        {"the whole byte budget in one call", {{{524288, 0}, {1, 6}}}},
        {"one byte over the budget on an empty window", {{{524289, 3}, {524288, 0}}}},
        {"a passed admission deadline is looked at before the size",
         {{{524289, 7, true}, {1, 7, true}, {524288, 0}}}},
        {"a throwing send leaves the byte count", {{{524288, 7, false, true}, {524288, 0}, {1, 6}}}},
        {"a throwing send leaves the call count", {{{1, 7, false, true}}, eight_single_bytes, {{1, 6}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int admitted = 0;
        int sends = 0;
        {
            Window window;
            for (const auto& step : c.steps) {
                for (const Submission& s : step) {
                    EXPECT_EQ(
                        window.submit(s.bytes, s.late ? Clock::now() - 1ms : Clock::now() + 60s, s.throwing),
                        s.result);
                    admitted += s.result == 0;
                    // A throwing send did run, so it counts here but not among the admitted calls.
                    sends += s.result == 0 || s.throwing;
                }
            }
            // Refusals never send and never complete.
            EXPECT_EQ(window.sends, sends);
            // This covers the throwing sends too: their caller learns of the failure from the
            // returned 7 alone.
            EXPECT_TRUE(window.completions.list().empty());
            window.replies.answer_all();
            // Also guards the submissions below: a call's room must be free by the time its
            // completion is told, or they would be refused now and then.
            ASSERT_TRUE(window.completions.await(admitted));
            for (const Completion& completion : window.completions.list())
                EXPECT_EQ(completion.text, "") << completion.call;
            // Once drained the window holds exactly its limits again.
            EXPECT_EQ(window.submit(524288), 0);
            // One call holds all the bytes while seven slots are free, so this 6 comes from the
            // byte limit; the one after fill() comes from the call limit.
            EXPECT_EQ(window.submit(1), 6);
            window.replies.answer_all();
            ASSERT_TRUE(window.completions.await(admitted + 1));
            ASSERT_NO_FATAL_FAILURE(window.fill());
            EXPECT_EQ(window.submit(1), 6);
        }
    }
}

TEST(hosted_worker_binary_window, replies_complete_in_submission_order_with_their_texts)
{
    Window window;
    for (int call = 0; call < 4; ++call)
        ASSERT_EQ(window.submit(1), 0);
    // Answered from the back to the front, so completing in order of arrival would give 3, 2, 1,
    // 0.
    window.replies.answer(3, "");
    window.replies.fail(2, "receiver threw");
    window.replies.answer(1, "Binary worker event receiver is not registered");
    // The later answers wait behind the first call.
    std::this_thread::sleep_for(50ms);
    // The pause gives a wrong early completion time to show; a slow machine cannot make this check
    // fail.
    EXPECT_TRUE(window.completions.list().empty());
    window.replies.answer(0, "");
    ASSERT_TRUE(window.completions.await(4));
    const std::vector<Completion> done = window.completions.list();
    // Reply texts reach the completion unchanged, with an empty one for success, and a reply that
    // throws gives its message.
    const std::vector<std::string> texts = {"", "Binary worker event receiver is not registered",
                                            "receiver threw", ""};
    for (std::size_t call = 0; call < done.size(); ++call) {
        EXPECT_EQ(done[call].call, call);
        EXPECT_EQ(done[call].text, texts[call]);
        // All four come from one thread, which the check below shows is not the submitting one.
        EXPECT_EQ(done[call].thread, done[0].thread);
    }
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    // Failed replies leave the window open and its room freed.
    ASSERT_NO_FATAL_FAILURE(window.fill());
    EXPECT_EQ(window.submit(1), 6);
}

TEST(hosted_worker_binary_window, throwing_completions_and_credit_callbacks_leave_the_reaper_running)
{
    Window window;
    // Goes to the queue directly to pass a completion of its own, so Completions records nothing
    // for this call.
    ASSERT_EQ(window.queue->try_submit(
                  1, [&] { return window.replies.send(); },
                  [](const std::string&) { throw std::runtime_error("completion threw"); },
                  Clock::now() + 60s),
              0);
    for (int call = 1; call < 8; ++call)
        ASSERT_EQ(window.submit(1), 0);
    // Throws an int, which a handler for std::exception would not catch; if it escaped, it would
    // end the reaper thread and the process.
    ASSERT_EQ(window.queue->request_credit_notification(1, [](int) { throw 1; }), 0);
    window.replies.answer_all();
    // Seven and not eight, because the first completion threw instead of recording.
    ASSERT_TRUE(window.completions.await(7));
    // Being admitted and then completed shows that the reaper survived both exceptions.
    EXPECT_EQ(window.submit(1), 0);
    window.replies.answer_all();
    EXPECT_TRUE(window.completions.await(8));
}

TEST(hosted_worker_binary_window, a_reply_that_never_comes_closes_the_window)
{
    Window window;
    // Only this call has a short deadline. The others have 60 seconds, so their early failure can
    // come only from the close.
    ASSERT_EQ(window.submit(1, Clock::now() + 500ms), 0);
    for (int call = 1; call < 8; ++call)
        ASSERT_EQ(window.submit(1), 0);
    Credit waiter;
    ASSERT_EQ(window.queue->request_credit_notification(1, waiter.callback()), 0);
    EXPECT_TRUE(waiter.received().empty());

    ASSERT_TRUE(window.completions.await(8));
    // The reaper closes the window first, failing the calls behind the late one, then releases that one.
    const std::vector<Completion> done = window.completions.list();
    // Calls 1 to 7 come first and in order, and call 0, whose expiry caused the close, comes last.
    for (std::size_t at = 0; at < 7; ++at) {
        EXPECT_EQ(done[at].call, at + 1);
        EXPECT_EQ(done[at].text, closed_text);
    }
    EXPECT_EQ(done[7].call, 0u);
    EXPECT_EQ(done[7].text, expired_text);
    for (const Completion& completion : done)
        EXPECT_EQ(completion.thread, done[7].thread);
    EXPECT_NE(done[7].thread, std::this_thread::get_id());
    // A waiting credit request is answered with the closed code instead of being dropped.
    EXPECT_EQ(waiter.await(), 5);
    EXPECT_EQ(waiter.received(), std::vector<int>{5});

    // Closed for good: submissions and credit requests answer 5, and nothing is called back.
    EXPECT_EQ(window.submit(1), 5);
    Credit late;
    EXPECT_EQ(window.queue->request_credit_notification(1, late.callback()), 5);
    // The refused submission did not run its send function.
    EXPECT_EQ(window.sends, 8);
    // Once the queue is gone no thread is left to call back, so the two checks below cannot be too
    // early.
    window.queue.reset();
    EXPECT_TRUE(late.received().empty());
    EXPECT_EQ(window.completions.list().size(), 8u);
}

TEST(hosted_worker_binary_window, credit_is_told_once_when_the_bytes_fit)
{
    {
        SCOPED_TRACE("an empty window answers before the request returns");
        Window window;
        Credit credit;
        EXPECT_EQ(window.queue->request_credit_notification(1, credit.callback()), 0);
        // Read without waiting, because the answer must already be there when the request returns.
        EXPECT_EQ(credit.received(), std::vector<int>{0});
        EXPECT_EQ(credit.caller(), std::this_thread::get_id());
    }
    {
        SCOPED_TRACE("requests that can never be met are refused and never called");
        Window window;
        Credit first;
        Credit refused;
        // Fills the window by bytes with a single call, so the request has to wait for bytes and
        // not for a slot.
        ASSERT_EQ(window.submit(524288), 0);
        ASSERT_EQ(window.queue->request_credit_notification(1, first.callback()), 0);
        // 524289 is one more than the whole budget, so no amount of waiting would make it fit.
        EXPECT_EQ(window.queue->request_credit_notification(524289, refused.callback()), 3);
        EXPECT_EQ(window.queue->request_credit_notification(1, nullptr), 3);
        // The refusals left the earlier request armed.
        window.replies.answer(0, "");
        EXPECT_EQ(first.await(), 0);
        EXPECT_TRUE(refused.received().empty());
    }
    {
        SCOPED_TRACE(
            "a full window answers from the reaper once a call left; a second request replaces the first");
        Window window;
        // Here the slots are used up and not the bytes; a freed slot must lead to an answer as
        // well.
        ASSERT_NO_FATAL_FAILURE(window.fill());
        Credit replaced;
        Credit credit;
        ASSERT_EQ(window.queue->request_credit_notification(1, replaced.callback()), 0);
        // The window keeps one request at a time. The replaced one is dropped without a call, as
        // the last check of this block shows.
        ASSERT_EQ(window.queue->request_credit_notification(1, credit.callback()), 0);
        EXPECT_TRUE(credit.received().empty());
        window.replies.answer(0, "");
        EXPECT_EQ(credit.await(), 0);
        // The completion is needed for its thread id, which stands for the reaper in the next
        // check.
        ASSERT_TRUE(window.completions.await(1));
        EXPECT_EQ(credit.caller(), window.completions.list()[0].thread);
        EXPECT_NE(credit.caller(), std::this_thread::get_id());
        EXPECT_EQ(credit.received(), std::vector<int>{0});
        EXPECT_TRUE(replaced.received().empty());
    }
    {
        SCOPED_TRACE("a close before room frees up answers 5 on the closing thread");
        Window window;
        ASSERT_NO_FATAL_FAILURE(window.fill());
        Credit credit;
        ASSERT_EQ(window.queue->request_credit_notification(1, credit.callback()), 0);
        window.queue->close();
        // Not waited for: close() has made the call before it returns.
        EXPECT_EQ(credit.received(), std::vector<int>{5});
        EXPECT_EQ(credit.caller(), std::this_thread::get_id());
    }
}

TEST(hosted_worker_binary_window, a_cancel_waits_for_a_running_credit_callback_and_stops_a_due_one)
{
    {
        SCOPED_TRACE("running");
        Window window;
        ASSERT_NO_FATAL_FAILURE(window.fill());
        std::promise<void> started;
        std::atomic<bool> finished{false};
        ASSERT_EQ(window.queue->request_credit_notification(1,
                                                            [&](int) {
                                                                started.set_value();
                                                                // Holds the callback open long enough for the cancel
                                                                // to arrive while it runs. A cancel that did not
                                                                // wait would return with finished still false.
                                                                std::this_thread::sleep_for(200ms);
                                                                finished = true;
                                                            }),
                  0);
        window.replies.answer(0, "");
        // Makes sure the callback has begun; otherwise the cancel could remove the request before
        // it is told, and finished would stay false.
        ASSERT_EQ(started.get_future().wait_for(patience), std::future_status::ready);
        window.queue->cancel_credit_notification();
        // After a cancel returns, the callback is over, so what it captured by reference may go.
        EXPECT_TRUE(finished);
    }
    {
        SCOPED_TRACE("due");
        // The reaper takes the credit when the call leaves, but tells it only after the call's completion,
        // which is held here until the cancel has returned.
        Window window;
        std::promise<void> completing;
        std::promise<void> go_on;
        std::shared_future<void> may_go_on = go_on.get_future().share();
        ASSERT_EQ(window.queue->try_submit(
                      1, [&] { return window.replies.send(); },
                      [&](const std::string&) {
                          completing.set_value();
                          // Blocks the reaper between taking the credit and telling it, the gap in
                          // which the cancel must still work.
                          may_go_on.wait();
                      },
                      Clock::now() + 60s),
                  0);
        for (int call = 1; call < 8; ++call)
            ASSERT_EQ(window.submit(1), 0);
        Credit credit;
        ASSERT_EQ(window.queue->request_credit_notification(1, credit.callback()), 0);
        // Frees one of the eight slots, which makes the waiting credit due.
        window.replies.answer(0, "");
        ASSERT_EQ(completing.get_future().wait_for(patience), std::future_status::ready);
        // This must return while the completion is still blocked. If it waited for that completion
        // too, the test would hang, as go_on is set only afterwards.
        window.queue->cancel_credit_notification();
        go_on.set_value();
        window.replies.answer_all();
        // The later completions come after the point where the credit would have been told, so its
        // absence is then certain.
        ASSERT_TRUE(window.completions.await(7));
        EXPECT_TRUE(credit.received().empty());
    }
}

// A reply handle that tells when the reaper starts waiting on it.
struct Watched_handle {
    // Stands in for the plain reply handle: the queue accepts what the send function returns and
    // waits on it through get_until.
    corvix::Rpc_handle<std::string> handle;
    std::promise<void>* waiting = nullptr;

    std::string get_until(Clock::time_point deadline)
    {
        // Only the first call gets a promise, because setting the same one twice would throw.
        if (waiting)
            waiting->set_value();
        return handle.get_until(deadline);
    }
};

TEST(hosted_worker_binary_window, destruction_fails_queued_calls_and_waits_for_the_awaited_one)
{
    Window window;
    std::promise<void> waiting;
    for (std::size_t call = 0; call < 3; ++call) {
        ASSERT_EQ(window.queue->try_submit(
                      1,
                      [&, call] {
                          return Watched_handle{window.replies.send(), call == 0 ? &waiting : nullptr};
                      },
                      window.completions.for_call(call), Clock::now() + 60s),
                  0);
    }
    // Without this the destructor could find call 0 still queued and fail it like the other two.
    ASSERT_EQ(waiting.get_future().wait_for(patience), std::future_status::ready);
    // The reply of the awaited call comes while the destructor runs.
    std::thread answerer([&] {
        // Lets the destructor begin first, so that it has a reply to wait for.
        std::this_thread::sleep_for(100ms);
        window.replies.answer(0, "");
    });
    window.queue.reset();
    // Joined before the ASSERT below, since returning with a joinable thread would end the
    // process.
    answerer.join();
    const std::vector<Completion> done = window.completions.list();
    ASSERT_EQ(done.size(), 3u);
    for (std::size_t queued = 0; queued < 2; ++queued) {
        EXPECT_EQ(done[queued].call, queued + 1);
        EXPECT_EQ(done[queued].text, closed_text);
        // Queued calls are failed by the destroying thread itself, ahead of the awaited one.
        EXPECT_EQ(done[queued].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(done[2].call, 0u);
    // The awaited call keeps its real answer, told by the reaper, even though the window was
    // already going down.
    EXPECT_EQ(done[2].text, "");
    EXPECT_NE(done[2].thread, std::this_thread::get_id());
}

// One object per line. A line that is not valid JSON gives an empty object and still counts as a
// row, so the size checks notice it; a missing file gives no rows.
std::vector<QJsonObject> json_lines(const std::string& path)
{
    std::vector<QJsonObject> rows;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        rows.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return rows;
}

TEST(hosted_worker_binary_window, diagnostics_record_milestones_timings_and_a_summary)
{
    QTemporaryDir directory;
    // Set before the window's diagnostics are created, and kept until the window is gone.
    const corvix::test::Scoped_environment environment("QVX_BINARY_RPC_DIAGNOSTIC_DIR",
                                                       directory.path().toStdString());
    {
        // The inner block destroys the window before the file is read, so the rows of its close
        // are there. Its address may be taken within its own initializer as long as the object is
        // not used yet.
        Window window(qvx::binary_rpc_detail::Binary_rpc_diagnostics::create("queue", &window));
        ASSERT_NO_FATAL_FAILURE(window.fill());
        // Request number 9. It is refused, so it counts as backpressure and gets no timing row.
        ASSERT_EQ(window.submit(1), 6);
        window.replies.fail(0, "receiver threw");
        window.replies.answer_all();
        ASSERT_TRUE(window.completions.await(8));
        // Requests 10 and 11 take room that earlier calls gave back, which is what the reuse
        // counters count.
        ASSERT_EQ(window.submit(1), 0);
        ASSERT_EQ(window.submit(1), 0);
        window.replies.answer_all();
        ASSERT_TRUE(window.completions.await(10));
    }
    const std::vector<QJsonObject> rows =
        json_lines(directory.filePath(QStringLiteral("binary-rpc-%1.jsonl").arg(::getpid())).toStdString());
    // Eight milestones, a timing row for each of the ten admitted calls, and one summary.
    ASSERT_EQ(rows.size(), 8u + 10u + 1u);

    const struct {
        const char* event;
        // In each row in_flight is admitted minus released: first_success has 8 - 2 = 6. At
        // first_failure nothing is released yet, so that row is written before the failed call
        // gives up its room.
        qint64 request, admitted, completed, released, errors, backpressure, reused, in_flight, closed;
    } milestones[] = {
        {"first_admission", 1, 1, 0, 0, 0, 0, 0, 1, 0}, {"first_backpressure", 9, 8, 0, 0, 0, 1, 0, 8, 0},
        {"first_failure", 1, 8, 0, 0, 1, 1, 0, 8, 0},   {"first_success", 2, 8, 1, 2, 1, 1, 0, 6, 0},
        {"first_reuse", 10, 9, 7, 8, 1, 1, 1, 1, 0},    {"window_reused", 11, 10, 9, 10, 1, 1, 2, 0, 0},
        {"first_close", 0, 10, 9, 10, 1, 1, 2, 0, 1},   {"final", 0, 10, 9, 10, 1, 1, 2, 0, 1},
    };
    for (std::size_t at = 0; at < std::size(milestones); ++at) {
        const auto& m = milestones[at];
        const QJsonObject& row = rows[at];
        SCOPED_TRACE(m.event);
        EXPECT_EQ(row["event"].toString(), m.event);
        EXPECT_EQ(row["kind"].toString(), "queue");
        EXPECT_EQ(row["sequence"].toInteger(), qint64(at + 1));
        EXPECT_EQ(row["request"].toInteger(), m.request);
        EXPECT_EQ(row["admitted"].toInteger(), m.admitted);
        EXPECT_EQ(row["completed"].toInteger(), m.completed);
        EXPECT_EQ(row["released"].toInteger(), m.released);
        EXPECT_EQ(row["errors"].toInteger(), m.errors);
        EXPECT_EQ(row["backpressure"].toInteger(), m.backpressure);
        EXPECT_EQ(row["reused"].toInteger(), m.reused);
        EXPECT_EQ(row["in_flight"].toInteger(), m.in_flight);
        // Each call carries one byte, so the bytes held equal the calls in flight.
        EXPECT_EQ(row["payload_bytes"].toInteger(), m.in_flight);
        EXPECT_EQ(row["closed"].toInteger(), m.closed);
        // The peak is 1 at the first admission and stays at 8 once the window has been full.
        EXPECT_EQ(row["peak_in_flight"].toInteger(), at == 0 ? 1 : 8);
        // The first failure's cause stays in every later row.
        if (at >= 2) {
            EXPECT_EQ(row["outcome"].toString(), "exception");
            EXPECT_EQ(row["error_hex"].toString(), QByteArray("receiver threw").toHex());
        }
    }
    EXPECT_GT(rows[0]["deadline_ns"].toInteger(), rows[0]["point_ns"].toInteger());
    // The final row belongs to no call: its request number and deadline are both 0.
    EXPECT_EQ(rows[7]["deadline_ns"].toInteger(), 0);

    for (std::size_t at = 8; at < 18; ++at) {
        const QJsonObject& timing = rows[at];
        SCOPED_TRACE(at);
        EXPECT_EQ(timing["event"].toString(), "timing");
        EXPECT_EQ(timing["kind"].toString(), "queue");
        // Timing rows follow the order of release, so the first is request 1, whose reply failed.
        EXPECT_EQ(timing["outcome"].toString(), at == 8 ? "error" : "completed");
        EXPECT_EQ(timing["bytes"].toInteger(), 1);
        for (const char* instant :
             {"submit_begin_ns", "admitted_ns", "wait_begin_ns", "wait_return_ns", "release_ns"})
            EXPECT_GT(timing[instant].toInteger(), 0) << instant;
        EXPECT_LE(timing["admitted_ns"].toInteger(), timing["release_ns"].toInteger());
    }
    EXPECT_EQ(rows[8]["request"].toInteger(), 1);
    // Ten timed calls end at number 11 because the refused request 9 is missing between them.
    EXPECT_EQ(rows[17]["request"].toInteger(), 11);

    const QJsonObject& summary = rows[18];
    EXPECT_EQ(summary["event"].toString(), "timing_summary");
    EXPECT_EQ(summary["kind"].toString(), "queue");
    EXPECT_EQ(summary["capacity"].toInteger(), 32768);
    EXPECT_EQ(summary["seen"].toInteger(), 10);
    EXPECT_EQ(summary["stored"].toInteger(), 10);
    // All ten timings fit into the capacity, so seen and stored agree and none is dropped.
    EXPECT_EQ(summary["dropped"].toInteger(), 0);
    for (const char* phase : {"submit_admission", "admission_release", "reaper_wait", "wait_return_release"})
        EXPECT_EQ(summary[phase].toObject()["count"].toInteger(), 10) << phase;
    // The queue's own diagnostics add no samples to this phase.
    EXPECT_EQ(summary["reply_call"].toObject()["count"].toInteger(), 0);
}

TEST(hosted_worker_binary_window, a_close_records_the_calls_it_failed)
{
    QTemporaryDir directory;
    const corvix::test::Scoped_environment environment("QVX_BINARY_RPC_DIAGNOSTIC_DIR",
                                                       directory.path().toStdString());
    {
        Window window(qvx::binary_rpc_detail::Binary_rpc_diagnostics::create("queue", &window));
        // The sizes 1, 2 and 3 differ so that the byte counts below show which call is still held.
        ASSERT_EQ(window.submit(1, Clock::now() + 500ms), 0);
        ASSERT_EQ(window.submit(2), 0);
        ASSERT_EQ(window.submit(3), 0);
        ASSERT_TRUE(window.completions.await(3));
        // The window is closed by now; this attempt adds the fourth error.
        EXPECT_EQ(window.submit(1), 5);
    }
    const std::vector<QJsonObject> rows =
        json_lines(directory.filePath(QStringLiteral("binary-rpc-%1.jsonl").arg(::getpid())).toStdString());
    std::vector<QString> events;
    for (const QJsonObject& row : rows)
        events.push_back(row["event"].toString());
    // One timing row for each admitted call; the refused submission has none.
    EXPECT_EQ(events, (std::vector<QString>{"first_admission", "first_failure", "first_close", "final",
                                            "timing", "timing", "timing", "timing_summary"}));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[1]["outcome"].toString(), "rpc_timeout");
    EXPECT_EQ(rows[1]["expired"].toInteger(), 1);
    // An expired call has no reply, so there is no error text to record.
    EXPECT_EQ(rows[1]["error_hex"].toString(), "");
    // The two queued calls count as released errors; the expired one is released after the close.
    EXPECT_EQ(rows[2]["released"].toInteger(), 2);
    // The expired call and the two queued ones.
    EXPECT_EQ(rows[2]["errors"].toInteger(), 3);
    EXPECT_EQ(rows[2]["in_flight"].toInteger(), 1);
    // Of the 1 + 2 + 3 bytes only the expired call's one is still held.
    EXPECT_EQ(rows[2]["payload_bytes"].toInteger(), 1);
    // The submission after the close is one more error.
    EXPECT_EQ(rows[3]["released"].toInteger(), 3);
    // Failed calls count as released but not as completed.
    EXPECT_EQ(rows[3]["completed"].toInteger(), 0);
    EXPECT_EQ(rows[3]["errors"].toInteger(), 4);
    EXPECT_EQ(rows[3]["request"].toInteger(), 0);
    EXPECT_EQ(rows[3]["in_flight"].toInteger(), 0);
    // The queued calls come first because the close releases them before the expired one, whose
    // row is last.
    EXPECT_EQ(rows[4]["outcome"].toString(), "closed_before_wait");
    EXPECT_EQ(rows[5]["outcome"].toString(), "closed_before_wait");
    EXPECT_EQ(rows[6]["outcome"].toString(), "expired");
    EXPECT_EQ(rows[6]["bytes"].toInteger(), 1);
}

}
}
