// The texts a host call's outcome is turned into, and the Unix-millisecond deadline a request carries.
#include "hosted_worker/hosted_worker_rpc_texts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hosted_worker_test {
namespace {

using Status = qvx::QVX_hosted_worker_rpc_status;
using Result = qvx::QVX_hosted_worker_rpc_result;
using namespace std::chrono_literals;

Result outcome(Status status, std::string error)
{
    return {status, {}, std::move(error)};
}

TEST(hosted_worker_rpc_gate, lifecycle_errors_begin_with_error_and_pass_the_hosts_own_reply_unchanged)
{
    struct Case {
        Result result;
        std::string text;
        bool timed_out;
    };
    const Case cases[] = {
        {outcome(Status::ok, ""), "", false},
        {outcome(Status::cancelled, "Hosted worker start RPC was cancelled during shutdown"),
         "ERROR: Hosted worker start RPC was cancelled during shutdown", false},
        {outcome(Status::rejected, "ERROR: Worker already loaded"), "ERROR: Worker already loaded", false},
        {outcome(Status::timed_out, "Timed out while running Hosted worker start RPC"), "ERROR: Timed out here",
         true},
        {outcome(Status::threw, "Hosted worker start RPC threw: boom"), "ERROR: Hosted worker start RPC threw: boom",
         false},
        {outcome(Status::backpressured, "Hosted worker start RPC dispatcher is backpressured"),
         "ERROR: Hosted worker start RPC dispatcher is backpressured", false},
    };
    for (const Case& c : cases) {
        bool timed_out = !c.timed_out;
        EXPECT_EQ(qvx::hosted_worker_lifecycle_empty_rpc_error(c.result, "ERROR: Timed out here", &timed_out),
                  c.text);
        EXPECT_EQ(timed_out, c.timed_out) << c.text;
    }
}

TEST(hosted_worker_rpc_gate, a_callers_format_replaces_timeout_and_backpressure_texts_only)
{
    const qvx::QVX_hosted_worker_rpc_error_text_format format{"late", "busy", "P: "};
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::timed_out, "t"), format), "late");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::backpressured, "b"), format), "busy");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::rejected, "r"), format), "r");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::cancelled, "c"), format), "P: c");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::threw, "x"), format), "P: x");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(static_cast<Status>(9), "u"), format), "P: u");
    EXPECT_EQ(qvx::hosted_worker_rpc_error_text(outcome(Status::backpressured, "b"), {}), "b");
}

TEST(hosted_worker_rpc_gate, lifecycle_messages_name_the_operation_once)
{
    const char* const l = "Hosted worker load RPC";
    const std::string label = l;
    struct Case {
        Result result;
        std::string text;
    };
    const Case cases[] = {
        {outcome(Status::ok, ""), ""},
        {outcome(Status::backpressured, label + " dispatcher is backpressured"),
         label + " failed: dispatcher is backpressured"},
        {outcome(Status::timed_out, "Timed out while running " + label), label + " timed out after 1ms."},
        {outcome(Status::cancelled, label + " was cancelled during shutdown"),
         label + " was cancelled during shutdown."},
        {outcome(Status::rejected, "ERROR: Worker already loaded"), label + " failed: ERROR: Worker already loaded"},
        {outcome(Status::threw, label + " threw: " + label + " threw: inner"),
         label + " failed: " + label + " threw: inner"},
        {outcome(Status::threw, label + " threw an unknown exception"), label + " failed: threw an unknown exception"},
        {outcome(Status::threw, "wrapped: " + label + " threw: x"), label + " failed: wrapped: " + label + " threw: x"},
        {outcome(static_cast<Status>(9), "u"), label + " failed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvx::hosted_worker_lifecycle_rpc_error_message(l, c.result, 1999999ns), c.text);
    EXPECT_EQ(qvx::hosted_worker_lifecycle_rpc_timeout_message(l, 1999999ns), label + " timed out after 1ms.");
    EXPECT_EQ(qvx::hosted_worker_lifecycle_rpc_timeout_message(l, 30s), label + " timed out after 30000ms.");
}

TEST(hosted_worker_rpc_gate, request_deadlines_round_up_to_whole_milliseconds)
{
    using Micro = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    const Micro now{std::chrono::microseconds(1000500)};
    struct Case {
        std::chrono::nanoseconds timeout;
        Micro now;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0ns, now, 1000},
        {-5ns, now, 1000},
        {1ns, now, 1001},
        {500000ns, now, 1001},
        {500001ns, now, 1002},
        {1ms, Micro{std::chrono::microseconds(1000000)}, 1001},
        {1ns, Micro{std::chrono::microseconds(-1)}, 0},
        {std::chrono::nanoseconds::max(), Micro{std::chrono::microseconds(std::int64_t{1} << 60)},
         1162144876643702},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvx::hosted_worker_request_deadline_unix_ms(c.timeout, c.now), c.expected)
            << c.timeout.count() << " ns at " << c.now.time_since_epoch().count() << " us";
}

}
}
