// Remote calls between processes: values, the failures of every transported
// kind rebuilt at the caller, the largest reply, and the refusals.

#include "support/caught_class.h"
#include "support/rpc_swarm_test.h"

#include <future>
#include <ios>
#include <system_error>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// Runs calls from the test process into an echo service in a child node and checks the value or
// failure that comes back. Each test starts a swarm of one node and takes its target id from
// swarm->echo(0), so start must succeed before any call. Failures are captured by caught_class as
// a class name and a text, and both are compared. Two tests also read the counts of outstanding
// calls, to show that a failed or refused call leaves no entry behind.
class corvix_rpc_remote : public Rpc_swarm_test {};

TEST_F(corvix_rpc_remote, a_method_s_failure_reaches_the_caller_as_its_mapped_class_with_its_text)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    struct Case {
        std::uint64_t kind;
        const char* caught;
        const char* what; // empty: the text sent
    };
    const Case cases[] = {
        {19, "std::invalid_argument", ""},
        {20, "std::domain_error", ""},
        {21, "std::length_error", ""},
        {22, "std::out_of_range", ""},
        {23, "std::range_error", ""},
        {24, "std::overflow_error", ""},
        {25, "std::underflow_error", ""},
        // The rebuilt failure appends its category's text to the transported one, as every ios_base::failure
        // does.
        {26, "std::ios_base::failure", "sent: iostream error: iostream error"},
        {27, "std::logic_error", ""},
        {28, "std::runtime_error", ""},
        {29, "std::runtime_error", "std::bad_alloc"},
        {30, "std::runtime_error", "An exception was thrown whose type is not serialized by corvix"},
        {31, "corvix::rpc_unavailable", ""},
        {throw_system_error, "std::runtime_error", "sent: Input/output error"},
        {throw_future_error, "std::logic_error", "std::future_error: Broken promise"},
        {throw_int, "std::runtime_error", "An exception was thrown whose type is not serialized by corvix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string what;
        EXPECT_EQ(
            caught_class([&] { call<echo_rpc::throw_kind>(swarm->echo(0), c.kind, std::string("sent")); },
                         &what),
            c.caught);
        // An empty what in the table means the sent text must come back unchanged: kind 19 expects
        // "sent", while kind 29 expects "std::bad_alloc", because that failure doesn't carry the
        // caller's text.
        EXPECT_EQ(what, *c.what ? c.what : "sent");
    }
    // Kind 5 throws nothing and comes back as the value 5, which also shows the node still answers
    // after sixteen failures in a row.
    EXPECT_EQ(call<echo_rpc::throw_kind>(swarm->echo(0), std::uint64_t{5}, std::string("no throw")), 5u);
    EXPECT_EQ(outstanding_calls(), 0u);
    EXPECT_EQ(swarm->process().return_handler_count(), 0u);
}

TEST_F(corvix_rpc_remote, the_largest_reply_arrives_and_one_byte_more_fails_to_serialize)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    // This is 262,128 - 80 = 262,048 characters. Asking for that length and then for 262,049 pins
    // the limit from both sides: if it moves by one byte either way, one of the two calls breaks
    // the test.
    constexpr std::uint64_t largest = 0x3fff0 - 80;
    const std::string text = call<echo_rpc::make_text>(swarm->echo(0), largest);
    EXPECT_EQ(text, std::string(largest, 'x'));
    std::string what;
    // The request holds just a number, so it is the reply that grows too large, and the caller
    // must get an exception instead of waiting for it.
    EXPECT_EQ(caught_class([&] { call<echo_rpc::make_text>(swarm->echo(0), largest + 1); }, &what),
              "std::runtime_error");
    EXPECT_EQ(what, "Corvix could not serialize the RPC response.");
    // The channel goes on after the refused reply.
    EXPECT_EQ(call<echo_rpc::echo_text>(swarm->echo(0), std::string(4096, 'q')), std::string(4096, 'q'));
}

TEST_F(corvix_rpc_remote, calls_to_a_missing_target_or_method_fail_as_unavailable_instead_of_waiting)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    // Supplies a method signature for a call type under the id base + 99. The call goes to the
    // live echo target, so the lookup fails on the function and not on the instance.
    struct Unexported : Derived_transceiver<Unexported> {
        std::uint64_t nothing(std::uint64_t value) { return value; }
    };
    using Unexported_call = Transceiver::RPCTC_d<decltype(&Unexported::nothing), &Unexported::nothing,
                                                 echo_rpc::base + 99, true, false>;
    // The test relies on no instance holding this id. Both failures share one class, so only their
    // texts tell a missing target from a missing function.
    const std::uint64_t gone = swarm->echo(0) + 1000;
    std::string what;
    EXPECT_EQ(caught_class([&] { call<echo_rpc::echo_u64>(gone, std::uint64_t{1}); }, &what),
              "corvix::rpc_unavailable");
    EXPECT_EQ(what, "RPC target is no longer available.");
    EXPECT_EQ(caught_class([&] { call<Unexported_call>(swarm->echo(0), std::uint64_t{1}); }, &what),
              "corvix::rpc_unavailable");
    EXPECT_EQ(what, "RPC function is not available.");
}

TEST_F(corvix_rpc_remote, refusals_happen_before_anything_is_registered_or_sent)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    Echo_service own("echo.0");
    const auto published = [this] {
        return detail::shared(swarm->process().request_ring->control()->leading_sequence).load();
    };
    // Read after own is constructed, so anything its construction publishes isn't mistaken for a
    // sent request.
    const std::uint64_t head = published();
    std::string what;
    EXPECT_EQ(
        caught_class(
            [&] { Transceiver::rpc_async_impl<echo_rpc::echo_u64>(own.instance_id(), std::uint64_t{1}); },
            &what),
        "std::runtime_error");
    // rfind from position 0 is a prefix test, so the message may go on after this sentence.
    EXPECT_EQ(what.rfind("rpc_async is not supported for same-process non-strict RPC targets.", 0), 0u);
    EXPECT_EQ(
        caught_class([&] { Transceiver::rpc_async_impl<echo_rpc::echo_u64>(0, std::uint64_t{1}); }, &what),
        "std::runtime_error");
    EXPECT_EQ(what, "Attempted to make an RPC call using an invalid instance ID.");
    EXPECT_EQ(published(), head);
    EXPECT_EQ(outstanding_calls(), 0u);
    // Non-strict to this process runs directly; strict travels through the rings and back.
    EXPECT_EQ(Transceiver::rpc_impl<echo_rpc::echo_u64>(own.instance_id(), std::uint64_t{41}), 41u);
    EXPECT_EQ(published(), head);
    EXPECT_EQ(Transceiver::rpc_impl<echo_rpc::echo_strict>(own.instance_id(), std::uint64_t{42}), 42u);
    // The sequence moves for the strict call although its target is in this process; the direct
    // call before it left the sequence at head.
    EXPECT_GT(published(), head);
    // A default-constructed handle belongs to no call, so get must throw at once; there is no
    // reply that could end a wait.
    Rpc_handle<std::uint64_t> empty;
    EXPECT_EQ(caught_class([&] { empty.get(); }, &what), "std::runtime_error");
    EXPECT_EQ(what, "RPC handle has no state.");
}

} // namespace
} // namespace corvix::test
