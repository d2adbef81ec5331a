// Worker event registrations: deliveries under invocation leases, and retirement that waits for deliveries
// on other threads (never for its own), answers the replies still held and leaves a newer registration of
// the same key alone. Waits are bounded, so that a deadlock fails the test instead of hanging it.

#include "reply_recording.h"

#include "remote/worker_event_handler_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace qvx::test {
namespace {

using namespace std::chrono_literals;
using namespace worker_event_detail;
using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

constexpr auto bound = 10s;
constexpr const char* retired = "Binary delivery receiver was retired";

// Runs `work` on a thread of its own; false when it did not end within the bound (the thread is then left).
bool ends_within(std::function<void()> work, std::chrono::milliseconds limit = bound)
{
    // A packaged task is used because the future of std::async would block in its destructor until
    // the work ended, which would defeat the limit. After a timeout the detached thread goes on
    // running, so whatever the work captured by reference may then be used after the test has
    // returned.
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

// A one-shot signal with a bounded wait.
class Gate {
public:
    // May be called once only: a second set_value on the same promise throws std::future_error.
    void open() { m_promise.set_value(); }
    bool wait(std::chrono::milliseconds limit = bound)
    {
        return m_future.wait_for(limit) == std::future_status::ready;
    }

private:
    std::promise<void> m_promise;
    // Initialised from m_promise, so it must stay declared after it. Being a shared future, it can
    // be waited on more than once.
    std::shared_future<void> m_future = m_promise.get_future().share();
};

// What the event bridge does with a binary event, at the level of the registry: lease, reply, callback.
bool deliver_binary(const Event_handler_key& key, Reply_recording& recording, int reply_index)
{
    // Null when the key has no registration, for instance after its release. The shared pointer
    // keeps the payload alive even if the registration is removed while the delivery is under way.
    const auto registration = lease_handler(event_registry(), key);
    if (!registration)
        return false;
    // Declared outside the inner block so that the lease ends before this handle is dropped. If
    // the callback kept no copy, this is the last handle, and the reply goes out after the lease
    // is gone.
    Handle reply;
    {
        const Invocation_lease<Processor_event_handlers> lease(registration);
        // The reply is retained in the registration's own set, which is how retirement finds the
        // replies still held. A deadline of UINT64_MAX keeps expiry out of these tests.
        reply =
            registration->payload.replies->retain(recording.sender(reply_index), UINT64_MAX, std::nullopt);
        registration->payload.binary(key.session_id, "source", "stream", 0, 0.0, "payload", reply);
    }
    return true;
}

bool deliver_json(const Event_handler_key& key, const std::string& payload)
{
    const auto registration = lease_handler(event_registry(), key);
    if (!registration)
        return false;
    // The lease covers the callback up to the return, so a release on another thread has to wait
    // for it, while a callback that delivers again holds two leases on its thread.
    const Invocation_lease<Processor_event_handlers> lease(registration);
    registration->payload.json(key.session_id, "source", "stream", 0, 0.0, payload);
    return true;
}

Processor_event_callback ignore_json()
{
    return [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
              const std::string&) {};
}

Processor_binary_event_callback keep_binary(std::vector<Handle>& kept)
{
    // The vector is captured by reference and must outlive every delivery to this callback.
    // Keeping the handle leaves the reply unanswered until the vector is cleared or the
    // registration is retired.
    return [&kept](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                   const std::string&, Handle reply) { kept.push_back(std::move(reply)); };
}

class remote_events_registrations : public ::testing::Test {
protected:
    // The registries are shared by the whole process, so a test that stopped early at an assertion
    // would otherwise leave its handlers to the next one.
    void TearDown() override { retire_all_registrations(); }
};

TEST_F(remote_events_registrations, release_waits_for_a_binary_callback_on_another_thread)
{
    struct Case {
        const char* name;
        const char* failure;
        std::string answer;
    };
    // A reply that is merely held gets the retirement text, while a failure recorded by the
    // callback beforehand takes precedence over it.
    for (const Case& test :
         {Case{"reply held", nullptr, retired}, Case{"failure recorded first", "mine", "mine"}}) {
        SCOPED_TRACE(test.name);
        const Event_handler_key key{7, 1};
        Reply_recording recording;
        Gate entered;
        Gate leave;
        Handle kept;
        auto release = qvx_corvix_register_worker_family_processor_event_handler(
            key.session_id, key.generation, ignore_json(),
            [&](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                const std::string&, Handle reply) {
                if (test.failure)
                    reply->fail(test.failure);
                kept = reply;
                entered.open();
                leave.wait();
            });
        // If an assertion below returns early, the destructor of this future blocks until the
        // callback ends. That is bounded, because the callback waits at the gate for at most ten
        // seconds.
        auto delivery = std::async(std::launch::async, [&] { return deliver_binary(key, recording, 1); });
        // Release may start only once the callback is known to be running; otherwise it could
        // retire the registration before the delivery takes its lease, and there would be nothing
        // to wait for.
        ASSERT_TRUE(entered.wait());
        auto retirement = std::async(std::launch::async, [&] { release(); });
        // Release must still be blocked after 200 ms, since the callback cannot leave before the
        // gate opens.
        EXPECT_EQ(retirement.wait_for(200ms), std::future_status::timeout) << "release did not wait";
        // Nothing is sent yet, not even in the second case, where fail() has already been called:
        // it records the text but does not write the reply while a handle is held.
        EXPECT_TRUE(recording.sent().empty());
        leave.open();
        ASSERT_EQ(retirement.wait_for(bound), std::future_status::ready);
        ASSERT_EQ(delivery.wait_for(bound), std::future_status::ready);
        EXPECT_TRUE(delivery.get());
        // The answer is out although kept still holds the handle, so it came from the retirement.
        // Dropping the handle next must not send a second one.
        EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{test.answer});
        kept.reset();
        EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{test.answer});
        EXPECT_FALSE(lease_handler(event_registry(), key));
    }
}

TEST_F(remote_events_registrations, a_callback_may_release_its_own_registration)
{
    const Event_handler_key key{8, 3};
    // Declared before it is assigned because the callback captures it by reference and calls it.
    // That works since no event is delivered until the registration has returned.
    Worker_event_release release;
    int calls = 0;
    release = qvx_corvix_register_worker_family_processor_event_handler(
        key.session_id, key.generation,
        [&](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
            const std::string& payload) {
            ++calls;
            // A nested delivery on the same thread is a lease of this thread too.
            if (payload == "first")
                deliver_json(key, "nested");
            release();
        },
        nullptr);
    bool delivered = false;
    // The payload "first" makes calls 1, the nested delivery makes it 2 and releases while both
    // leases are held, and then the outer callback releases a second time. Neither release may
    // wait for a lease of its own thread.
    ASSERT_TRUE(ends_within([&] { delivered = deliver_json(key, "first"); })) << "release waited for itself";
    EXPECT_TRUE(delivered);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(deliver_json(key, "later"));
    EXPECT_EQ(calls, 2);
}

TEST_F(remote_events_registrations, a_second_registration_of_a_key_takes_its_events_and_outlives_the_first)
{
    const Event_handler_key key{9, 2};
    Reply_recording recording;
    std::vector<Handle> first_kept;
    std::vector<Handle> second_kept;
    auto release_first = qvx_corvix_register_worker_family_processor_event_handler(
        key.session_id, key.generation, ignore_json(), keep_binary(first_kept));
    ASSERT_TRUE(deliver_binary(key, recording, 1));
    // Registering the key again replaces the first handler without retiring it, so reply 1 stays
    // held and unanswered until release_first runs.
    auto release_second = qvx_corvix_register_worker_family_processor_event_handler(
        key.session_id, key.generation, ignore_json(), keep_binary(second_kept));
    ASSERT_TRUE(deliver_binary(key, recording, 2));
    EXPECT_EQ(first_kept.size(), 1u);
    EXPECT_EQ(second_kept.size(), 1u);

    ASSERT_TRUE(ends_within(release_first));
    // Only reply 1 belonged to the first registration. Reply 2 is held by the second one and must
    // not be answered here.
    EXPECT_EQ(recording.sent(), (std::vector<std::pair<int, std::string>>{{1, retired}}));
    ASSERT_TRUE(deliver_binary(key, recording, 3));
    EXPECT_EQ(second_kept.size(), 2u);

    // Released again after the key was registered anew: the registry keeps the newer registration.
    ASSERT_TRUE(ends_within(release_first));
    ASSERT_TRUE(deliver_binary(key, recording, 4));
    EXPECT_EQ(second_kept.size(), 3u);

    ASSERT_TRUE(ends_within(release_second));
    // A second release of the same registration must return and change nothing.
    ASSERT_TRUE(ends_within(release_second));
    EXPECT_FALSE(deliver_binary(key, recording, 5));
    // Replies 1 to 4 have been answered by the two retirements, so dropping their handles adds no
    // entry to the list.
    second_kept.clear();
    first_kept.clear();
    EXPECT_EQ(recording.sent(), (std::vector<std::pair<int, std::string>>{
                                    {1, retired}, {2, retired}, {3, retired}, {4, retired}}));
}

TEST_F(remote_events_registrations, retiring_everything_answers_held_replies_and_leaves_releases_idle)
{
    Reply_recording recording;
    std::vector<Handle> kept;
    auto release_events =
        qvx_corvix_register_worker_family_processor_event_handler(10, 1, ignore_json(), keep_binary(kept));
    // Receipts have a registry of their own under the same key, so that retiring everything is
    // shown to empty both.
    auto release_receipts = qvx_corvix_register_worker_family_native_receipt_handler(
        10, 1, (std::uint64_t{3} << 56) | 1, "cap", [](const std::string&) { return true; });
    ASSERT_TRUE(deliver_binary({10, 1}, recording, 1));

    ASSERT_TRUE(ends_within(retire_all_registrations));
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{retired});
    EXPECT_FALSE(lease_handler(event_registry(), {10, 1}));
    EXPECT_FALSE(lease_handler(receipt_registry(), {10, 1}));

    // A registration made since is not the released one's to remove.
    auto release_again =
        qvx_corvix_register_worker_family_processor_event_handler(10, 1, ignore_json(), keep_binary(kept));
    // These releases belong to registrations already retired, while the key now has a new one; the
    // delivery that follows shows that it survived them.
    ASSERT_TRUE(ends_within(release_events));
    ASSERT_TRUE(ends_within(release_receipts));
    ASSERT_TRUE(deliver_binary({10, 1}, recording, 2));
    EXPECT_EQ(kept.size(), 2u);
    // Drops both handles at once. Reply 1 was answered by the retirement and gets nothing more,
    // while reply 2 was still open and gets the empty text that means success.
    kept.clear();
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{retired});
    EXPECT_EQ(recording.texts_of(2), std::vector<std::string>{""});
}

TEST_F(remote_events_registrations, keys_differ_by_session_and_by_generation)
{
    std::vector<std::string> seen;
    const auto record = [&seen](const char* name) {
        return [&seen, name](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                             const std::string&) { seen.emplace_back(name); };
    };
    // The two keys hold the same numbers swapped, so a comparison that ignored the order would
    // confuse them. The key 1/1 shares one part with each and must match neither.
    auto a = qvx_corvix_register_worker_family_processor_event_handler(1, 2, record("1/2"), nullptr);
    auto b = qvx_corvix_register_worker_family_processor_event_handler(2, 1, record("2/1"), nullptr);
    EXPECT_TRUE(deliver_json({2, 1}, ""));
    EXPECT_TRUE(deliver_json({1, 2}, ""));
    EXPECT_FALSE(deliver_json({1, 1}, ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"2/1", "1/2"}));
}

} // namespace
} // namespace qvx::test
