/*
 * Exercises the wake table: a request stores a cookie with a due time, and a dispatch takes the
 * due cookies out, calls the plug-in's callback for each and reports the results. Dispatch is
 * given the current time as an argument, so the tests pass times in the future or past instead of
 * sleeping. Some calls go through the C table and others straight to the services object, both
 * acting on the same pending wakes. The return codes tell the outcomes apart: 2 without the
 * capability, 3 for a bad argument, 4 after invalidation, 7 for a callback that threw.
 */
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/scrubbed_error.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::Qvx_neutral_wake_dispatch_result;
using qvx::Qvx_neutral_worker_host_services;
using Clock = std::chrono::steady_clock;

// Twice the longest accepted delay of 24 hours, so a dispatch at now plus this finds every
// accepted wake due.
constexpr auto far_future = std::chrono::hours(48);

// A plug-in's qvx_on_wake: answers a code per cookie, or runs a reaction of the test.
struct Wake_plugin {
    // Cookies without an entry answer 0, so a test lists only the wakes that should fail, throw or
    // call back.
    std::map<uint64_t, std::function<int()>> reactions;
    std::vector<uint64_t> woken;

    static int on_wake(void* instance, uint64_t cookie)
    {
        auto* plugin = static_cast<Wake_plugin*>(instance);
        // Recorded before the reaction runs, so a wake whose reaction throws still counts as
        // delivered.
        plugin->woken.push_back(cookie);
        const auto reaction = plugin->reactions.find(cookie);
        return reaction == plugin->reactions.end() ? 0 : reaction->second();
    }
};

// Keyed by cookie so that comparisons do not depend on the order in which due wakes fire. Were a
// cookie reported twice, the later result would replace the earlier one.
std::map<uint64_t, int> by_cookie(const std::vector<Qvx_neutral_wake_dispatch_result>& results)
{
    std::map<uint64_t, int> map;
    for (const Qvx_neutral_wake_dispatch_result& result : results)
        map[result.cookie] = result.result;
    return map;
}

TEST(hosted_worker_services_wakes, delay_bounds)
{
    struct Delay_case {
        int64_t delay_ns;
        int code;
    };
    // Both edges of the range: 86400000000000 ns is 24 hours exactly and is accepted, while one
    // nanosecond more, or a negative delay, is answered with 3.
    const Delay_case cases[] = {{-1, 3}, {0, 0}, {86400000000000, 0}, {86400000000001, 3}};
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();
    uint64_t cookie = 1;
    for (const Delay_case& c : cases)
        EXPECT_EQ(table.request_wake_after(table.context, c.delay_ns, cookie++), c.code) << c.delay_ns;
    // Each case has its own cookie, so the count is that of the accepted requests: cookies 2 and
    // 3. Refused ones leave nothing behind.
    EXPECT_EQ(services.pending_wake_count(), 2u);
}

TEST(hosted_worker_services_wakes, same_cookie_moves_the_one_wake)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    Wake_plugin plugin;
    EXPECT_EQ(services.request_wake_after(0, 9), 0);
    EXPECT_EQ(services.request_wake_after(std::chrono::nanoseconds(std::chrono::hours(1)).count(), 9), 0);
    EXPECT_EQ(services.pending_wake_count(), 1u);
    // One minute ahead, the first request with delay 0 would be due if it still existed. Nothing
    // fires, so the second request replaced its time with one an hour away instead of keeping the
    // earlier one.
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + std::chrono::minutes(1), &plugin, Wake_plugin::on_wake,
                                          nullptr),
              0);
    EXPECT_TRUE(plugin.woken.empty());
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + std::chrono::hours(2), &plugin, Wake_plugin::on_wake,
                                          nullptr),
              0);
    // Two requests for cookie 9 end in a single call.
    EXPECT_EQ(plugin.woken, std::vector<uint64_t>{9});
    EXPECT_EQ(services.pending_wake_count(), 0u);
}

TEST(hosted_worker_services_wakes, nothing_due_and_null_callback)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    Wake_plugin plugin;
    ASSERT_EQ(services.request_wake_after(1000000, 1), 0);
    ASSERT_EQ(services.request_wake_after(2000000, 2), 0);
    std::vector<Qvx_neutral_wake_dispatch_result> results;
    // The time passed lies a second in the past, before either wake is due at 1 ms and 2 ms.
    // Having nothing to do is a success, not an error.
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() - std::chrono::seconds(1), &plugin, Wake_plugin::on_wake,
                                          &results),
              0);
    EXPECT_TRUE(results.empty());
    // Both wakes are due here, but a null callback is refused before any is taken, so they stay
    // pending for a later dispatch.
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + far_future, &plugin, nullptr, &results), 3);
    EXPECT_EQ(services.pending_wake_count(), 2u);
    EXPECT_TRUE(results.empty());
}

TEST(hosted_worker_services_wakes, first_failure_answers_and_every_result_is_reported)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    Wake_plugin plugin;
    plugin.reactions[2] = [] { return 6; };
    ASSERT_EQ(services.request_wake_after(0, 1), 0);
    ASSERT_EQ(services.request_wake_after(0, 2), 0);
    std::vector<Qvx_neutral_wake_dispatch_result> results;
    // The dispatch answers with the callback's own code 6 although cookie 1 succeeded, and the
    // result list still carries both.
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + far_future, &plugin, Wake_plugin::on_wake, &results), 6);
    EXPECT_EQ(by_cookie(results), (std::map<uint64_t, int>{{1, 0}, {2, 6}}));
    EXPECT_EQ(services.pending_wake_count(), 0u);
}

TEST(hosted_worker_services_wakes, throwing_wake_is_logged_once_and_the_others_fire)
{
    struct Throw_case {
        std::function<int()> reaction;
        QString logged;
    };
    // The lambdas spell out their int return type because a body that only throws would be deduced
    // as void, which std::function<int()> does not accept.
    const Throw_case cases[] = {
        {[]() -> int { throw std::runtime_error("plug-in bug"); },
         QStringLiteral("wake callback qvx_on_wake threw for cookie 2: plug-in bug")},
        {[]() -> int { throw 42; }, QStringLiteral("wake callback qvx_on_wake threw for cookie 2: unknown exception")},
        // The text is read while the exception lives.
        {[]() -> int { throw Scrubbed_error("plug-in bug"); },
         QStringLiteral("wake callback qvx_on_wake threw for cookie 2: plug-in bug")},
    };
    for (const Throw_case& c : cases) {
        Qvx_neutral_worker_host_services services(full_services_config());
        Wake_plugin plugin;
        plugin.reactions[2] = c.reaction;
        // Cookie 2 throws while 1 and 3 do not, so the results show whether the exception stopped
        // the remaining deliveries.
        for (uint64_t cookie : {1, 2, 3})
            ASSERT_EQ(services.request_wake_after(0, cookie), 0);
        Log_capture capture;
        std::vector<Qvx_neutral_wake_dispatch_result> results;
        EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + far_future, &plugin, Wake_plugin::on_wake, &results),
                  7);
        // The exception becomes result 7 for its own cookie and is also the answer of the whole
        // dispatch; it does not leave dispatch_due_wakes.
        EXPECT_EQ(by_cookie(results), (std::map<uint64_t, int>{{1, 0}, {2, 7}, {3, 0}}));
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Log_entry::warning);
        // Only the end of the line is compared, which leaves any prefix before the message free to
        // change.
        EXPECT_TRUE(lines[0].message.endsWith(c.logged)) << lines[0].message.toStdString();
    }
}

// A wake is removed before it fires: asking again from inside the callback repeats it at the next dispatch.
TEST(hosted_worker_services_wakes, wake_requested_inside_callback_is_due_next_time)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();
    Wake_plugin plugin;
    plugin.reactions[4] = [&] { return table.request_wake_after(table.context, 0, 4); };
    ASSERT_EQ(services.request_wake_after(0, 4), 0);
    // The same time is used for both dispatches. The wake requested inside the callback is already
    // due at it, yet the first dispatch leaves it pending; otherwise a callback that keeps asking
    // would hold the dispatch in an endless loop.
    const auto now = Clock::now() + far_future;
    EXPECT_EQ(services.dispatch_due_wakes(now, &plugin, Wake_plugin::on_wake, nullptr), 0);
    EXPECT_EQ(services.pending_wake_count(), 1u);
    EXPECT_EQ(services.dispatch_due_wakes(now, &plugin, Wake_plugin::on_wake, nullptr), 0);
    EXPECT_EQ(plugin.woken.size(), 2u);
}

TEST(hosted_worker_services_wakes, without_capability_everything_answers_2)
{
    qvx::Qvx_neutral_worker_host_services_config config = full_services_config();
    // The arguments below are otherwise valid, so the 2 comes from the missing capability alone.
    config.wake_enabled = false;
    Qvx_neutral_worker_host_services services(std::move(config));
    Wake_plugin plugin;
    EXPECT_EQ(services.request_wake_after(0, 1), 2);
    EXPECT_EQ(services.cancel_wake(1), 2);
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now(), &plugin, Wake_plugin::on_wake, nullptr), 2);
}

TEST(hosted_worker_services_wakes, cancel_and_invalidation_empty_the_table)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    Wake_plugin plugin;
    ASSERT_EQ(services.request_wake_after(0, 1), 0);
    ASSERT_EQ(services.request_wake_after(0, 2), 0);
    EXPECT_EQ(services.cancel_wake(1), 0);
    // Cancelling a cookie that was never requested succeeds and leaves the other wake alone, so a
    // plug-in need not track whether its wake has already fired.
    EXPECT_EQ(services.cancel_wake(77), 0);
    EXPECT_EQ(services.pending_wake_count(), 1u);
    services.invalidate_generation();
    EXPECT_EQ(services.pending_wake_count(), 0u);
    // After invalidation the dispatch answers 4 rather than the 0 of an empty table, so a caller
    // can tell an ended generation from having nothing due.
    EXPECT_EQ(services.dispatch_due_wakes(Clock::now() + far_future, &plugin, Wake_plugin::on_wake, nullptr), 4);
    EXPECT_TRUE(plugin.woken.empty());
}

}
}
