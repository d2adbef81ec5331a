/*
 * Checks the bookkeeping of Service_state on hand-made batches and slots, with no watcher or
 * thread involved. Merging is tested at the event and scope limits, where a batch turns into a
 * demand to rescan everything and drops its details. Relevance is tested by filling a Slot with
 * options and the matching path keys and asking about single events. The last test covers
 * Subscriber_callbacks being closed from inside its own callback.
 */
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/policy_epoch.h"
#include "filesystem_observation/service_state.h"
#include "tests/filesystem_observation/service_test_support.h"

#include <gtest/gtest.h>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;

namespace {

// Paths are numbered from 0, so two calls with the same prefix overlap: the smaller batch repeats
// the first events of the larger one.
Batch with_events(int count, const QString& prefix = "/w/e")
{
    Batch batch;
    for (int i = 0; i < count; ++i)
        batch.events.append({prefix + QString::number(i), {}, Event::created, Event::file});
    return batch;
}

Batch with_scopes(int count)
{
    Batch batch;
    batch.rescan_required = true;
    for (int i = 0; i < count; ++i)
        batch.scopes.append("/w/s" + QString::number(i));
    return batch;
}

}

TEST(Service_state_merge, promotes_a_batch_that_breaks_a_limit_once)
{
    struct Case {
        const char* name;
        Batch first;
        Batch second;
        QString reason;
    };
    // Each second batch repeats the whole first one and adds a single new entry, such as /w/e256.
    // Repeats are not counted, so only that last entry goes over the limit.
    const Case cases[] = {
        {"257th event", with_events(256), with_events(257), "Observation path detail limit exceeded"},
        {"33rd scope", with_scopes(32), with_scopes(33), "Observation scope detail limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service_state state(sorvane::test::application_limits());
        Batch into;
        state.merge(into, c.first);
        EXPECT_FALSE(into.rescan_all);
        state.merge(into, c.second);
        EXPECT_TRUE(into.rescan_all);
        EXPECT_TRUE(into.rescan_required);
        EXPECT_TRUE(into.events.isEmpty());
        EXPECT_TRUE(into.scopes.isEmpty());
        EXPECT_EQ(into.reason, c.reason);
        // The scope batches already ask for a rescan, so promoting them counts 0. The event
        // batches go from no rescan to a whole one, which counts 1.
        EXPECT_EQ(state.promotions, c.first.rescan_required ? 0u : 1u);
    }
}

TEST(Service_state_merge, skips_a_repeated_event_even_at_the_limit)
{
    Service_state state(sorvane::test::application_limits());
    Batch into;
    state.merge(into, with_events(256));
    state.merge(into, with_events(10));
    EXPECT_EQ(into.events.size(), 256);
    EXPECT_FALSE(into.rescan_required);
    EXPECT_EQ(state.promotions, 0u);
}

TEST(Service_state_merge, keeps_scopes_distinct_and_rescan_all_clears_them)
{
    Service_state state(sorvane::test::application_limits());
    Batch into = with_scopes(2);
    // Scopes s0 and s1 are already present, so merging s0, s1 and s2 leaves three, not five.
    state.merge(into, with_scopes(3));
    EXPECT_EQ(into.scopes.size(), 3);
    Batch whole;
    whole.rescan_all = true;
    whole.rescan_required = true;
    whole.reason = "everything";
    whole.capture.revision = 9;
    state.merge(into, whole);
    EXPECT_TRUE(into.scopes.isEmpty());
    EXPECT_EQ(into.reason, "everything");
    EXPECT_EQ(into.capture.revision, 9u);
}

TEST(Service_state_relevance, a_file_subscription_admits_its_file_and_parents_only)
{
    Service_state state(sorvane::test::application_limits());
    auto policy = std::make_shared<qvx::path_name::Policy_epoch>();
    Slot slot;
    slot.options.files = {"/p/f.txt"};
    // The slot is filled by hand here, so the key must be made from the same path as the option
    // above.
    slot.file_keys = {policy->key(QStringLiteral("/p/f.txt"))};
    const auto event = [](const QString& path, int kind = Event::changed) {
        return Event{path, {}, kind, Event::file};
    };
    EXPECT_TRUE(state.relevant(slot, event("/p/f.txt")));
    EXPECT_TRUE(state.relevant(slot, event("/p")));
    EXPECT_FALSE(state.relevant(slot, event("/p/g.txt")));
    // A move is relevant through its second path too: f.txt is the watched file, although g.txt is
    // not.
    EXPECT_TRUE(state.relevant(slot, Event{"/p/g.txt", "/p/f.txt", Event::moved, Event::file}));
    slot.options.event_kinds = Event::created;
    EXPECT_FALSE(state.relevant(slot, event("/p/f.txt")));
}

TEST(Service_state_relevance, a_depth_admits_paths_with_at_most_that_many_separators)
{
    Service_state state(sorvane::test::application_limits());
    auto policy = std::make_shared<qvx::path_name::Policy_epoch>();
    Slot slot;
    slot.options.directories = {{"/w", 1}};
    slot.directory_keys = {policy->key(QStringLiteral("/w"))};
    const auto created = [](const QString& path) { return Event{path, {}, Event::created, Event::file}; };
    // Separators are counted below the watched directory: a has none, a/b has one and still fits
    // depth 1, a/b/c has two and is refused.
    EXPECT_TRUE(state.relevant(slot, created("/w/a")));
    EXPECT_TRUE(state.relevant(slot, created("/w/a/b")));
    EXPECT_FALSE(state.relevant(slot, created("/w/a/b/c")));
    EXPECT_FALSE(state.relevant(slot, created("/x/a")));
    EXPECT_FALSE(state.relevant(slot, created("")));
}

TEST(Subscriber_callbacks, a_callback_may_close_its_own_holder)
{
    std::shared_ptr<Subscriber_callbacks> holder;
    int calls = 0;
    // The callback captures the pointer by reference, so it can reach the holder that is assigned
    // only after the callback exists. Closing during the call must not spoil the result under way,
    // which is still true; the next classify returns no value and leaves the callback uncalled.
    holder = std::make_shared<Subscriber_callbacks>(
        [&](const Event&) {
            ++calls;
            holder->close();
            return true;
        },
        nullptr);
    EXPECT_EQ(holder->classify(Event{}), std::optional<bool>(true));
    EXPECT_FALSE(holder->classify(Event{}).has_value());
    EXPECT_EQ(calls, 1);
}
