/*
 * Pins down how a Native_batch turns from a list of events into a demand for a rescan. The tests
 * call mark_native_rescan, append_native_event and complete_native_batch on batches built in
 * memory, so no watcher or directory is involved. All three work on the same fields: a detail
 * marked early survives a later refused append, and completion leaves a full rescan's detail alone
 * but supplies one of its own where path detail is missing.
 */
#include "filesystem_observation/native_batch.h"

#include <gtest/gtest.h>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;

namespace {

Event created(const QString& path)
{
    return {path, {}, Event::created, Event::file};
}

}

TEST(Native_batch, mark_rescan_keeps_the_first_detail_and_lets_losses_win_the_reason)
{
    Native_batch batch;
    batch.entry_rescan = true;
    batch.eligibility_changed = true;
    // A full rescan includes whatever the two narrower requests asked for, so marking one clears
    // both flags.
    mark_native_rescan(batch, "first", Native_reason::reconcile);
    EXPECT_TRUE(batch.rescan);
    EXPECT_FALSE(batch.entry_rescan);
    EXPECT_FALSE(batch.eligibility_changed);
    mark_native_rescan(batch, "second", Native_reason::events_lost);
    EXPECT_EQ(batch.reason, Native_reason::events_lost);
    EXPECT_EQ(batch.detail, "first");
    mark_native_rescan(batch, "third", Native_reason::reconcile);
    EXPECT_EQ(batch.reason, Native_reason::events_lost);

    // The detail is cut to 512 characters, while the reason is taken over unchanged.
    Native_batch long_detail;
    mark_native_rescan(long_detail, QString(600, u'x'), Native_reason::registration_changed);
    EXPECT_EQ(long_detail.detail.size(), 512);
    EXPECT_EQ(long_detail.reason, Native_reason::registration_changed);
}

TEST(Native_batch, the_257th_event_or_too_much_text_turns_the_batch_into_a_rescan)
{
    Native_batch batch;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(append_native_event(batch, created(QString("/d/%1").arg(i))));
    EXPECT_FALSE(append_native_event(batch, created("/d/extra")));
    EXPECT_EQ(batch.events.size(), 256);
    EXPECT_TRUE(batch.rescan);
    EXPECT_EQ(batch.reason, Native_reason::reconcile);
    EXPECT_EQ(batch.detail, "Native event detail budget exceeded");

    // The 32768 characters of the first event's two paths still fit, but the two of "/x" do not.
    // With one event held, the count limit of 256 cannot be what refuses it.
    Native_batch text;
    mark_native_rescan(text, "earlier", Native_reason::events_lost);
    ASSERT_TRUE(
        append_native_event(text, {QString(16384, u'a'), QString(16384, u'b'), Event::moved, Event::file}));
    EXPECT_FALSE(append_native_event(text, created("/x")));
    EXPECT_EQ(text.events.size(), 1);
    EXPECT_EQ(text.detail, "earlier") << "an earlier detail stays";
    EXPECT_EQ(text.reason, Native_reason::events_lost);
}

TEST(Native_batch, completion_demands_rescans_for_missing_detail_and_half_renames)
{
    const Native_batch empty = complete_native_batch({}, "/w", 7);
    EXPECT_EQ(empty.root, "/w");
    EXPECT_EQ(empty.scope, "/w");
    EXPECT_EQ(empty.coverage_revision, 7u);
    EXPECT_TRUE(empty.rescan);
    EXPECT_EQ(empty.detail, "Native completion has no path detail");

    Native_batch half;
    // One end of the rename is known and the other is not. Completion then sets entry_rescan
    // beside rescan, which marks the demand as the limited kind.
    half.events.push_back({"/w/a", {}, Event::moved, Event::file});
    const Native_batch limited = complete_native_batch(half, "/w", 0);
    EXPECT_TRUE(limited.rescan);
    EXPECT_TRUE(limited.entry_rescan);
    EXPECT_EQ(limited.detail, "Rename endpoint association is incomplete");
    EXPECT_EQ(limited.reason, Native_reason::reconcile);

    Native_batch full = half;
    mark_native_rescan(full, "full", Native_reason::events_lost);
    const Native_batch absorbed = complete_native_batch(full, "/w", 0);
    EXPECT_FALSE(absorbed.entry_rescan) << "a full rescan absorbs a limited one";
    EXPECT_EQ(absorbed.detail, "full");

    Native_batch neither;
    // With neither end known there is no entry a limited rescan could be about, so entry_rescan
    // stays clear.
    neither.events.push_back({{}, {}, Event::moved, Event::unknown});
    EXPECT_FALSE(complete_native_batch(neither, "/w", 0).entry_rescan);

    Native_batch paired;
    paired.events.push_back({"/w/a", "/w/b", Event::moved, Event::file});
    EXPECT_FALSE(complete_native_batch(paired, "/w", 0).rescan);
}
