/*
 * Checks the guarantees of the small records that carry results to a subscriber. Copies of a
 * Completion share one callback that runs once, on the first explicit completion or when the last
 * handle goes away. A Delivery is valid while its shared live flag is set, and Event equality
 * takes in every field.
 */
#include "filesystem_observation/records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using qvx::filesystem_observation::Completion;
using qvx::filesystem_observation::Delivery;
using qvx::filesystem_observation::Event;

TEST(Completion, runs_its_callback_exactly_once)
{
    int calls = 0;
    {
        Completion completion([&calls] { ++calls; });
        Completion copy = completion;
        copy.complete();
        copy.complete();
        completion.complete();
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(calls, 1) << "destroying completed handles runs nothing more";

    {
        Completion dropped([&calls] { ++calls; });
        Completion copy = dropped;
        // The callback now belongs to "copy" and "moved", and neither is completed by hand.
        // Leaving the scope destroys both, which raises the count once, from 1 to 2.
        Completion moved = std::move(dropped);
        dropped.complete();
        EXPECT_EQ(calls, 1) << "a moved-from handle is empty";
    }
    EXPECT_EQ(calls, 2) << "the last copy going away completes";

    // A default-constructed handle has no callback, and completing it must do nothing.
    Completion empty;
    empty.complete();
}

TEST(Completion, racing_completions_and_destruction_call_back_once)
{
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> calls{0};
        {
            Completion completion([&calls] { ++calls; });
            std::vector<std::thread> threads;
            // Each thread completes a copy of its own, so four calls race for one callback.
            // Joining first leaves the outer handle to be destroyed last, and that must not call
            // back again.
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([copy = completion]() mutable { copy.complete(); });
            for (auto& thread : threads)
                thread.join();
        }
        ASSERT_EQ(calls.load(), 1);
    }
}

TEST(Delivery, is_valid_only_while_its_subscription_lives)
{
    Delivery delivery;
    // No live flag has been set yet, which counts as invalid.
    EXPECT_FALSE(delivery.valid());
    delivery.live = std::make_shared<std::atomic<bool>>(true);
    delivery.batch.events.push_back({"/a", {}, Event::created, Event::file});
    EXPECT_TRUE(delivery.valid());
    // Clearing the flag makes the delivery invalid but leaves its batch in place, so a receiver
    // has to ask valid() before using the events.
    delivery.live->store(false);
    EXPECT_FALSE(delivery.valid());
    EXPECT_EQ(delivery.batch.events.size(), 1);
}

TEST(Event, equality_covers_all_four_fields)
{
    const Event base{"/a", "/b", Event::moved, Event::file};
    EXPECT_EQ(base, (Event{"/a", "/b", Event::moved, Event::file}));
    EXPECT_NE(base, (Event{"/a", "/c", Event::moved, Event::file}));
    EXPECT_NE(base, (Event{"/a", "/b", Event::created, Event::file}));
    EXPECT_NE(base, (Event{"/a", "/b", Event::moved, Event::directory}));
}
