// The provenance of a native receipt: one valid request from the reserved host, and each condition broken
// on its own.

#include "remote/native_receipt_provenance.h"

#include <gtest/gtest.h>

#include <functional>

namespace qvx::test {
namespace {

// Puts the process index in the top 8 bits and the local index in the 56 below: id(2, 1) is
// 0x0200000000000001. Nothing is masked, so a local index of 2^56 or more would spill into the
// process part.
constexpr std::uint64_t id(std::uint64_t process, std::uint64_t local)
{
    return (process << 56) | local;
}

// The base request that must match. The bridge equals the receiver, the registered host equals the
// sender, and the call id belongs to the host's process 5; the cases below rely on these pairs
// when they break one condition.
Native_receipt_request from_the_host()
{
    Native_receipt_request request;
    request.transported = true;
    request.own_process = id(2, 1);
    request.bridge = id(2, 4200);
    request.registered_host = id(5, 1);
    request.receiver = id(2, 4200);
    request.sender = id(5, 1);
    request.message_type = (std::uint64_t{1} << 63) + 0x76576002;
    request.function_instance = id(5, 9000);
    request.capability = "cap";
    request.registered_capability = "cap";
    return request;
}

TEST(remote_events_provenance, only_the_reserved_host_s_own_call_with_its_capability_matches)
{
    EXPECT_TRUE(native_receipt_provenance_matches(from_the_host()));
    struct Case {
        const char* name;
        std::function<void(Native_receipt_request&)> change;
    };
    // Where a case changes an id that has a partner, it changes both. Otherwise the request would
    // be refused for the mismatch between the two and the named condition would go untested.
    const std::vector<Case> cases = {
        {"not transported", [](auto& r) { r.transported = false; }},
        {"this process is index 0", [](auto& r) { r.own_process = id(0, 1); }},
        {"this process is index 128", [](auto& r) { r.own_process = id(128, 1); }},
        {"this process's id is not a process", [](auto& r) { r.own_process = id(2, 2); }},
        {"the bridge lives in another process", [](auto& r) { r.bridge = r.receiver = id(3, 4200); }},
        {"the bridge is the process itself", [](auto& r) { r.bridge = r.receiver = id(2, 1); }},
        {"the bridge's local index is 2^55",
         [](auto& r) { r.bridge = r.receiver = id(2, std::uint64_t{1} << 55); }},
        {"the registered host is not a process", [](auto& r) { r.registered_host = r.sender = id(5, 7); }},
        {"the registered host is index 0",
         [](auto& r) {
             // The call id moves to process 0 together with the host, so that it still belongs to
             // the sender's process and only the index 0 is wrong.
             r.registered_host = r.sender = id(0, 1);
             r.function_instance = id(0, 9000);
         }},
        {"sent to another receiver", [](auto& r) { r.receiver = id(2, 4201); }},
        {"sent by another process", [](auto& r) { r.sender = id(6, 1); }},
        {"sent by a transceiver of the host", [](auto& r) { r.sender = id(5, 9000); }},
        {"through another call", [](auto& r) { r.message_type = (std::uint64_t{1} << 63) + 0x76576001; }},
        {"a call of another process", [](auto& r) { r.function_instance = id(6, 9000); }},
        {"a one-way request", [](auto& r) { r.function_instance = 0; }},
        {"a call id that is a process", [](auto& r) { r.function_instance = id(5, 1); }},
        {"a call id at 2^55", [](auto& r) { r.function_instance = id(5, std::uint64_t{1} << 55); }},
        {"another capability", [](auto& r) { r.capability = "cap2"; }},
        {"a capability that differs in case", [](auto& r) { r.capability = "Cap"; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh request for each case keeps one change from carrying over into the next.
        Native_receipt_request request = from_the_host();
        test.change(request);
        EXPECT_FALSE(native_receipt_provenance_matches(request));
    }
}

} // namespace
} // namespace qvx::test
