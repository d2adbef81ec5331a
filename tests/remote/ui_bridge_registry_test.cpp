// The handler registry on its own (standard C++ only, so that this file also builds the thread-sanitised
// remote_ui_registry_tsan): token settlement, replacement, withdrawal, and dispatch threads racing
// registrations.

#include "remote/qvx_ui_surface_handler_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace qvx {
namespace {

namespace registry = ui_surface_handler_registry;

// Counts the calls each callback received; the registry is process-wide, so every test leaves it empty.
class remote_ui_bridge_registry : public ::testing::Test {
protected:
    void TearDown() override { registry::withdraw_all(); }

    QVX_Ui_surface_handlers counting_handlers(int& created, int& frames)
    {
        QVX_Ui_surface_handlers handlers;
        handlers.surface_created = [&created](const std::string&, std::uint64_t, std::uint64_t) {
            ++created;
        };
        handlers.frame_ready = [&frames](std::uint64_t) { ++frames; };
        return handlers;
    }

    static Ui_dispatch_outcome frame(std::uint64_t session, std::uint64_t generation)
    {
        return registry::dispatch(session, generation, &QVX_Ui_surface_handlers::frame_ready,
                                  std::uint64_t{1});
    }
};

TEST_F(remote_ui_bridge_registry, a_token_that_does_not_fit_is_deactivated_and_replaced_by_a_new_one)
{
    struct Case {
        const char* name;
        Ui_surface_handler_token token;
        bool used;
    };
    auto inactive = std::make_shared<QVX_Ui_surface_handler_liveness>(5, 1);
    inactive->deactivate();
    const Case cases[] = {
        {"empty", nullptr, false},
        {"inactive", inactive, false},
        {"another session", std::make_shared<QVX_Ui_surface_handler_liveness>(6, 1), false},
        {"another generation", std::make_shared<QVX_Ui_surface_handler_liveness>(5, 2), false},
        {"current", std::make_shared<QVX_Ui_surface_handler_liveness>(5, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int created = 0;
        int frames = 0;
        const auto unregister =
            registry::register_handlers(5, 1, counting_handlers(created, frames), c.token);
        const Ui_dispatch_outcome outcome = frame(5, 1);
        EXPECT_TRUE(outcome.delivered);
        EXPECT_EQ(frames, 1);
        ASSERT_TRUE(outcome.token);
        EXPECT_EQ(outcome.token == c.token, c.used);
        EXPECT_EQ(outcome.token->session_id(), 5u);
        EXPECT_EQ(outcome.token->start_generation(), 1u);
        if (c.token) {
            EXPECT_EQ(c.token->active(), c.used);
        }
        unregister();
        EXPECT_FALSE(outcome.token->active());
        EXPECT_FALSE(frame(5, 1).registered);
    }
}

TEST_F(remote_ui_bridge_registry, a_newer_registration_replaces_the_older_and_survives_its_unregister_action)
{
    int created_first = 0;
    int frames_first = 0;
    int created_second = 0;
    int frames_second = 0;
    auto first_token = std::make_shared<QVX_Ui_surface_handler_liveness>(5, 1);
    const auto unregister_first =
        registry::register_handlers(5, 1, counting_handlers(created_first, frames_first), first_token);
    auto second_token = std::make_shared<QVX_Ui_surface_handler_liveness>(5, 2);
    const auto unregister_second =
        registry::register_handlers(5, 2, counting_handlers(created_second, frames_second), second_token);
    EXPECT_FALSE(first_token->active());

    const Ui_dispatch_outcome stale = frame(5, 1);
    EXPECT_TRUE(stale.registered);
    EXPECT_FALSE(stale.delivered);
    EXPECT_EQ(stale.token, second_token);
    EXPECT_TRUE(frame(5, 2).delivered);

    unregister_first();
    unregister_first();
    EXPECT_TRUE(second_token->active());
    EXPECT_TRUE(frame(5, 2).delivered);
    EXPECT_EQ(frames_first, 0);
    EXPECT_EQ(frames_second, 2);

    unregister_second();
    EXPECT_FALSE(frame(5, 2).registered);
    unregister_second();
    EXPECT_FALSE(second_token->active());
}

TEST_F(remote_ui_bridge_registry, an_empty_callback_accepts_the_call_and_runs_nothing)
{
    QVX_Ui_surface_handlers only_frames;
    int frames = 0;
    only_frames.frame_ready = [&frames](std::uint64_t) { ++frames; };
    const auto unregister = registry::register_handlers(9, 3, std::move(only_frames), nullptr);
    const Ui_dispatch_outcome outcome = registry::dispatch(9, 3, &QVX_Ui_surface_handlers::surface_destroyed);
    EXPECT_TRUE(outcome.registered);
    EXPECT_TRUE(outcome.delivered);
    EXPECT_EQ(frames, 0);
    unregister();
}

TEST_F(remote_ui_bridge_registry, withdrawing_all_deactivates_every_token_and_old_actions_stay_harmless)
{
    int created = 0;
    int frames = 0;
    auto token_a = std::make_shared<QVX_Ui_surface_handler_liveness>(1, 1);
    auto token_b = std::make_shared<QVX_Ui_surface_handler_liveness>(2, 4);
    const auto unregister_a = registry::register_handlers(1, 1, counting_handlers(created, frames), token_a);
    const auto unregister_b = registry::register_handlers(2, 4, counting_handlers(created, frames), token_b);
    registry::withdraw_all();
    EXPECT_FALSE(token_a->active());
    EXPECT_FALSE(token_b->active());
    EXPECT_FALSE(frame(1, 1).registered);
    EXPECT_FALSE(frame(2, 4).registered);
    unregister_a();
    unregister_b();
    // A later registration of the same session is not touched by the old actions.
    const auto unregister_again =
        registry::register_handlers(1, 2, counting_handlers(created, frames), nullptr);
    unregister_a();
    EXPECT_TRUE(frame(1, 2).delivered);
    EXPECT_EQ(frames, 1);
    unregister_again();
}

TEST_F(remote_ui_bridge_registry, a_callback_may_register_and_unregister_without_deadlock)
{
    std::function<void()> unregister_self;
    std::function<void()> unregister_other;
    QVX_Ui_surface_handlers handlers;
    handlers.cursor_changed = [&](std::int32_t) {
        unregister_other = registry::register_handlers(12, 1, QVX_Ui_surface_handlers{}, nullptr);
        unregister_self();
    };
    unregister_self = registry::register_handlers(11, 1, std::move(handlers), nullptr);
    std::thread caller(
        [] { registry::dispatch(11, 1, &QVX_Ui_surface_handlers::cursor_changed, std::int32_t{3}); });
    caller.join();
    EXPECT_FALSE(
        registry::dispatch(11, 1, &QVX_Ui_surface_handlers::cursor_changed, std::int32_t{3}).registered);
    EXPECT_TRUE(registry::dispatch(12, 1, &QVX_Ui_surface_handlers::surface_destroyed).delivered);
    unregister_other();
}

// Eight threads dispatch frames to one session while another registers a new start generation, lets calls
// arrive and unregisters it, round after round. Each dispatch takes a tick of one clock before it begins and
// passes it along with its start generation; the unregister side takes a tick once its action returned. A
// callback reached from a dispatch that began after that tick, or from one for another start generation, is a
// fault.
TEST_F(remote_ui_bridge_registry, no_dispatch_begun_after_an_unregister_returned_reaches_its_callbacks)
{
    constexpr std::uint64_t session = 77;
    constexpr std::uint64_t rounds = 500;
    // The frame argument: the tick times this, plus the start generation.
    constexpr std::uint64_t tick_unit = 4096;
    std::atomic<std::uint64_t> clock{1};
    std::array<std::atomic<std::uint64_t>, rounds + 1> returned_at{};
    std::atomic<std::uint64_t> current_round{0};
    std::atomic<bool> done{false};
    std::atomic<int> late_calls{0};
    std::atomic<int> foreign_calls{0};
    std::atomic<int> delivered{0};

    std::vector<std::thread> dispatchers;
    // The dispatchers yield between calls: spinning ones starve the registering thread of the mutex on a
    // two-core machine. Three are enough to race every unregister; more only take the processors from the
    // tests running beside this one.
    for (int thread = 0; thread < 3; ++thread) {
        dispatchers.emplace_back([&] {
            std::uint64_t step = 0;
            while (!done.load()) {
                // Now and then the previous start generation, which must never reach a newer registration.
                const std::uint64_t round = current_round.load();
                const std::uint64_t generation = ++step % 5 == 0 && round > 1 ? round - 1 : round;
                const std::uint64_t begun = clock.fetch_add(1);
                registry::dispatch(session, generation, &QVX_Ui_surface_handlers::frame_ready,
                                   begun * tick_unit + generation);
                std::this_thread::yield();
            }
        });
    }
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        QVX_Ui_surface_handlers handlers;
        handlers.frame_ready = [&, round](std::uint64_t argument) {
            const std::uint64_t unregistered = returned_at[round].load();
            if (unregistered != 0 && argument / tick_unit > unregistered)
                ++late_calls;
            if (argument % tick_unit != round)
                ++foreign_calls;
            ++delivered;
        };
        const auto unregister = registry::register_handlers(session, round, std::move(handlers), nullptr);
        current_round.store(round);
        for (int pause = 0; pause < 20; ++pause)
            std::this_thread::yield();
        unregister();
        returned_at[round].store(clock.fetch_add(1));
    }
    done.store(true);
    for (std::thread& dispatcher : dispatchers)
        dispatcher.join();

    EXPECT_EQ(late_calls.load(), 0);
    EXPECT_EQ(foreign_calls.load(), 0);
    EXPECT_GT(delivered.load(), 0) << "the dispatch threads never met a registration";
    EXPECT_FALSE(frame(session, rounds).registered);
}

}
}
