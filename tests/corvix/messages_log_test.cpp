// The transport's log lines and exception boundaries.

#include "support/log_capture.h"

#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/log.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace corvix::test {
namespace {

TEST(corvix_messages_log, a_line_reaches_the_callback_whole_and_an_empty_one_not_at_all)
{
    const Log_capture log;
    { Log_stream(log_level::info) << "a " << 42 << std::string(" b") << 1.5 << "\n"; }
    { const Log_stream unused(log_level::info); }
    { Log_stream(log_level::verbose, false) << "disabled\n"; }
    { Log_stream(log_level::error, true, "!") << "suffixed"; }
    log_raw(log_level::warning, "raw\n");
    log_raw(log_level::warning, nullptr);
    const auto lines = log.lines();
    // Six attempts leave three lines: the unused stream, the disabled one and the null pointer
    // deliver nothing. A stream hands over its text when it is destroyed, hence the scopes above.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(log_level::info, std::string("a 42 b1.5\n")));
    EXPECT_EQ(lines[1], std::make_pair(log_level::error, std::string("suffixed!")));
    EXPECT_EQ(lines[2], std::make_pair(log_level::warning, std::string("raw\n")));
}

void throwing_callback(log_level, const char*, void* calls)
{
    // Counts before throwing, so the test can see that the callback was reached.
    ++*static_cast<int*>(calls);
    throw std::runtime_error("sink broke");
}

// Replaces itself with the previous callback while it is being called.
void replacing_callback(log_level, const char*, void* previous)
{
    // user_data points at the pair to restore, which must outlive the call. The nested line then
    // goes to that restored callback.
    const auto* pair = static_cast<Log_callback_pair*>(previous);
    set_log_callback(pair->callback, pair->user_data);
    Log_stream(log_level::info) << "from inside\n";
}

TEST(corvix_messages_log, a_throwing_or_replacing_callback_does_not_disturb_the_logging_thread)
{
    const Log_capture log;
    int calls = 0;
    set_log_callback(throwing_callback, &calls);
    EXPECT_NO_THROW(Log_stream(log_level::warning) << "first\n");
    EXPECT_NO_THROW(log_raw(log_level::warning, "second\n"));
    // Two calls mean that a callback that threw stays installed.
    EXPECT_EQ(calls, 2);
    // A null callback selects the default one instead of switching logging off.
    set_log_callback(nullptr, nullptr);
    EXPECT_EQ(log_callback().callback, &detail::default_log_callback);
    EXPECT_EQ(log_callback().user_data, nullptr);
}

TEST(corvix_messages_log, a_callback_may_log_and_replace_itself_without_deadlock)
{
    const Log_capture log;
    Log_callback_pair previous = log_callback();
    set_log_callback(replacing_callback, &previous);
    // The line "outer" goes to replacing_callback, which does not pass it on, so only the nested
    // line is captured. A non-recursive lock held during the callback would hang this thread in
    // set_log_callback.
    std::thread([] { Log_stream(log_level::info) << "outer\n"; }).join();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "from inside\n");
}

TEST(corvix_messages_log, the_default_callback_writes_errors_and_warnings_to_stderr_the_rest_to_stdout)
{
    set_log_callback(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    log_raw(log_level::warning, "to stderr\n");
    log_raw(log_level::verbose, "to stdout\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "to stderr\n");
    EXPECT_EQ(out, "to stdout\n");
}

TEST(corvix_messages_log, a_boundary_logs_what_escaped_and_returns)
{
    const Log_capture log;
    detail::Exception_boundary::run_protected("owned_lifecycle_worker", [] { throw std::runtime_error("boom"); });
    // An int has no what(), so the boundary can log only its name.
    detail::Exception_boundary::run_protected("signal_dispatch", [] { throw 7; });
    // Calling an empty std::function throws std::bad_function_call. Its text depends on the
    // standard library, so only the start of that line is compared below.
    detail::Exception_boundary::run_protected("lifeline_watch", std::function<void()>());
    bool ran = false;
    // wrap returns a callable, and the trailing parentheses run it. Nothing escapes here, so the
    // line count stays at three.
    detail::Exception_boundary("recovery_runner").wrap([&ran] { ran = true; })();
    EXPECT_TRUE(ran);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(log_level::warning,
                                       std::string("[corvix] Exception at boundary 'owned_lifecycle_worker': boom\n")));
    EXPECT_EQ(lines[1],
              std::make_pair(log_level::warning, std::string("[corvix] Unknown exception at boundary 'signal_dispatch'\n")));
    EXPECT_EQ(lines[2].second.rfind("[corvix] Exception at boundary 'lifeline_watch': ", 0), 0u);
}

} // namespace
} // namespace corvix::test
