// The bridge's dispatch functions against registered callbacks: what reaches them, and the debug lines of
// dropped calls (none for frames, none for sessions without a registration).

#include "remote/qvx_corvix_ui_bridge.h"

#include "tests/hosted_worker/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvx {
namespace {

using hosted_worker_test::Log_capture;

// Used both to filter the log and to build the expected texts, so the two cannot drift apart.
// Lines that start differently are left out of the counts in these tests.
const QString dropped_prefix = "Corvix UI bridge: dropped ";

// Keeps the order of the capture, which lets a caller take back() as the newest line. A wrong
// level is reported without ending the test, and the line still counts.
std::vector<QString> dropped_lines(const Log_capture& capture)
{
    std::vector<QString> lines;
    for (const Log_capture::Line& line : capture.lines()) {
        if (line.message.startsWith(dropped_prefix)) {
            EXPECT_EQ(line.level, Log_entry::debug_info);
            lines.push_back(line.message);
        }
    }
    return lines;
}

// One call of each kind for a session and start generation, by the names the log uses.
struct Call {
    // Has to equal the name in the log line: the test for an older start builds its expected text
    // from it and picks out frame_ready by it.
    const char* name;
    std::function<void(std::uint64_t session, std::uint64_t generation)> dispatch;
};

const std::vector<Call>& every_call()
{
    // The order matters, because the first test compares the recorded calls with a list in the
    // same order. Touch and file drop go through dispatch_handler with a name and a member
    // pointer, and that name has to repeat the entry's own.
    static const std::vector<Call> calls = {
        {"surface_created",
         [](auto s, auto g) {
             qvx_corvix_dispatch_surface_created(s, g, "/tmp/ui_surface_1_surf1.qrui", 4, 99);
         }},
        {"surface_destroyed", [](auto s, auto g) { qvx_corvix_dispatch_surface_destroyed(s, g); }},
        {"cursor_changed", [](auto s, auto g) { qvx_corvix_dispatch_cursor_changed(s, g, 3); }},
        {"frame_ready", [](auto s, auto g) { qvx_corvix_dispatch_frame_ready(s, g, 4); }},
        {"touch_input_supported",
         [](auto s, auto g) {
             ui_bridge_detail::dispatch_handler("touch_input_supported", s, g,
                                                &QVX_Ui_surface_handlers::touch_input_supported, true);
         }},
        {"file_drop_supported",
         [](auto s, auto g) {
             ui_bridge_detail::dispatch_handler("file_drop_supported", s, g,
                                                &QVX_Ui_surface_handlers::file_drop_supported, true);
         }},
        {"render_scale_supported",
         [](auto s, auto g) { qvx_corvix_dispatch_render_scale_supported(s, g, true); }},
    };
    return calls;
}

// Every callback appends its call's name and arguments.
QVX_Ui_surface_handlers recording_handlers(std::vector<std::string>& calls)
{
    // The callbacks hold a reference to the caller's vector, so the vector must outlive the
    // registration. They take no lock and are meant for dispatches on the test's own thread.
    QVX_Ui_surface_handlers handlers;
    handlers.surface_created = [&calls](const std::string& path, std::uint64_t store,
                                        std::uint64_t producer) {
        calls.push_back("surface_created " + path + " " + std::to_string(store) + " " +
                        std::to_string(producer));
    };
    handlers.surface_destroyed = [&calls] { calls.push_back("surface_destroyed"); };
    handlers.cursor_changed = [&calls](std::int32_t cursor) {
        calls.push_back("cursor_changed " + std::to_string(cursor));
    };
    handlers.frame_ready = [&calls](std::uint64_t store) {
        calls.push_back("frame_ready " + std::to_string(store));
    };
    // std::to_string promotes the bool to int, so true is recorded as "1" and not as "true".
    handlers.touch_input_supported = [&calls](bool on) {
        calls.push_back("touch_input_supported " + std::to_string(on));
    };
    handlers.file_drop_supported = [&calls](bool on) {
        calls.push_back("file_drop_supported " + std::to_string(on));
    };
    handlers.render_scale_supported = [&calls](bool on) {
        calls.push_back("render_scale_supported " + std::to_string(on));
    };
    return handlers;
}

class remote_ui_bridge_dispatch : public ::testing::Test {
protected:
    // The registry outlives a test. Without this, a registration whose unregister action was
    // discarded or not reached would still receive the calls of the next test.
    void TearDown() override { ui_surface_handler_registry::withdraw_all(); }
};

TEST_F(remote_ui_bridge_dispatch, each_call_reaches_its_callback_with_its_arguments_and_logs_nothing)
{
    std::vector<std::string> calls;
    const auto unregister = qvx_corvix_register_ui_surface_handlers(5, 2, recording_handlers(calls), nullptr);
    Log_capture capture;
    for (const Call& call : every_call())
        call.dispatch(5, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"surface_created /tmp/ui_surface_1_surf1.qrui 4 99",
                                               "surface_destroyed", "cursor_changed 3", "frame_ready 4",
                                               "touch_input_supported 1", "file_drop_supported 1",
                                               "render_scale_supported 1"}));
    EXPECT_TRUE(dropped_lines(capture).empty());
    unregister();
}

TEST_F(remote_ui_bridge_dispatch, calls_for_an_older_start_are_dropped_with_one_line_each_except_frames)
{
    std::vector<std::string> calls;
    // The action is discarded because the next registration for session 5 replaces this one.
    qvx_corvix_register_ui_surface_handlers(5, 1, recording_handlers(calls), nullptr);
    // Both registrations record into the same vector, so its being empty at the end shows that
    // neither the old nor the new callbacks ran.
    const auto unregister = qvx_corvix_register_ui_surface_handlers(5, 2, recording_handlers(calls), nullptr);
    Log_capture capture;
    for (const Call& call : every_call()) {
        SCOPED_TRACE(call.name);
        // Counted anew before each call, so that a missing line for one call cannot be made up for
        // by two lines for another.
        const std::size_t before = dropped_lines(capture).size();
        call.dispatch(5, 1);
        const std::vector<QString> lines = dropped_lines(capture);
        if (std::string(call.name) == "frame_ready") {
            EXPECT_EQ(lines.size(), before);
            continue;
        }
        // Fatal, because back() on an empty vector would be undefined.
        ASSERT_EQ(lines.size(), before + 1);
        // The first pair of ids is the caller's, the second the registration's. Here 1 meets 2,
        // while active=1 tells that the generation alone caused the drop.
        EXPECT_EQ(lines.back(), dropped_prefix + call.name +
                                    " callback session=5 start_generation=1 registered_session=5 "
                                    "registered_start_generation=2 active=1");
    }
    EXPECT_TRUE(calls.empty());
    unregister();
}

TEST_F(remote_ui_bridge_dispatch, a_registration_being_withdrawn_drops_its_calls_with_active_0)
{
    std::vector<std::string> calls;
    // Made for the same session and start as the registration, otherwise the registry would put a
    // token of its own in its place and deactivating this one would change nothing.
    auto token = std::make_shared<QVX_Ui_surface_handler_liveness>(8, 3);
    const auto unregister = qvx_corvix_register_ui_surface_handlers(8, 3, recording_handlers(calls), token);
    // An adapter deactivates its token before it runs the unregister action.
    token->deactivate();
    Log_capture capture;
    qvx_corvix_dispatch_cursor_changed(8, 3, 1);
    qvx_corvix_dispatch_frame_ready(8, 3, 7);
    // Both calls carry the registered ids, so the inactive token is what drops them. The frame
    // leaves no line, hence one line for two calls.
    EXPECT_EQ(dropped_lines(capture),
              std::vector<QString>{dropped_prefix +
                                   "cursor_changed callback session=8 start_generation=3 "
                                   "registered_session=8 registered_start_generation=3 active=0"});
    EXPECT_TRUE(calls.empty());
    unregister();
}

TEST_F(remote_ui_bridge_dispatch, calls_for_a_session_without_registration_are_ignored_silently)
{
    std::vector<std::string> calls;
    const auto unregister = qvx_corvix_register_ui_surface_handlers(5, 2, recording_handlers(calls), nullptr);
    // Session 5 now has had a registration and lost it, while session 7 has had none; both must be
    // equally silent.
    unregister();
    qvx_corvix_register_ui_surface_handlers(6, 2, recording_handlers(calls), nullptr);
    Log_capture capture;
    for (const Call& call : every_call()) {
        call.dispatch(5, 2);
        call.dispatch(7, 2);
    }
    // Withdraws session 6 although no bridge was initialised in this test, so its discarded
    // unregister action is not needed.
    qvx_corvix_ui_bridge_finalize();
    for (const Call& call : every_call())
        call.dispatch(6, 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(dropped_lines(capture).empty());
}

}
}
