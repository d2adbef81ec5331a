// Session starts read the bridge's name and send on their own threads while the runtime initialises and
// finalises the bridge. Without Qt, so that this file also builds the thread-sanitised remote_ui_bridge_tsan.

#include "remote/qvx_corvix_ui_bridge.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qvx {
namespace {

TEST(remote_ui_bridge_race, init_and_finalisation_race_readers_of_the_name_and_senders)
{
    const char* argv[] = {"remote_ui_bridge_race"};
    corvix::init(1, argv);
    const std::string names[] = {"qvx_ui_bridge_race_a", "qvx_ui_bridge_race_bb"};
    // A receiver in another process, which does not exist: the own reader drops what is sent to it.
    constexpr std::uint64_t absent_receiver = (std::uint64_t{5} << 56) | 4200;
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::text);
    message.text = "race";
    qvx_ui_state_message_t state;
    state.kind = static_cast<std::uint32_t>(Remote_ui_state_kind::focus);
    state.flag = 1;

    std::atomic<bool> done{false};
    std::atomic<int> torn_names{0};
    std::atomic<int> sent{0};
    std::vector<std::thread> starts;
    for (int thread = 0; thread < 3; ++thread) {
        starts.emplace_back([&] {
            while (!done.load()) {
                const std::string name = qvx_corvix_ui_bridge_name();
                if (!name.empty() && name != names[0] && name != names[1])
                    ++torn_names;
                sent += qvx_corvix_send_ui_input(absent_receiver, 1, 1, message) ? 1 : 0;
                qvx_corvix_send_ui_state(absent_receiver, 1, 1, state);
            }
        });
    }
    // At least 200 cycles, and until the senders met installed bridges often enough (within 20 s).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool published = true;
    for (int cycle = 0; cycle < 200 || (sent.load() < 100 && std::chrono::steady_clock::now() < give_up);
         ++cycle) {
        published = qvx_corvix_ui_bridge_init(names[cycle % 2]) && published;
        if (cycle % 3 != 0)
            qvx_corvix_ui_bridge_finalize();
    }
    done.store(true);
    for (std::thread& start : starts)
        start.join();
    qvx_corvix_ui_bridge_finalize();
    corvix::detail::finalize_impl();

    EXPECT_TRUE(published);
    EXPECT_EQ(torn_names.load(), 0);
    EXPECT_GE(sent.load(), 100) << "too few sends met an installed bridge";
}

}
}
