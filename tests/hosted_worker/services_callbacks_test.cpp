#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/support/fake_event_transport.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" size_t hosted_worker_c_host_services_size(void);

namespace hosted_worker_test {
namespace {

using qvx::Qvx_neutral_worker_host_services;

}

// Cases are named in test listings by their names.
void PrintTo(const Service_call& call, std::ostream* out)
{
    *out << call.name;
}

namespace {

class hosted_worker_services_codes : public ::testing::TestWithParam<Service_call> {};

TEST_P(hosted_worker_services_codes, null_context_invalidated_and_torn_down)
{
    const Service_call& call = GetParam();
    Qvx_neutral_worker_host_services open(full_services_config());
    EXPECT_EQ(call.call(*open.host_services(), nullptr), QVX_HOST_INVALID_ARGUMENTS);

    Qvx_neutral_worker_host_services invalidated(full_services_config());
    invalidated.invalidate_generation();
    EXPECT_EQ(call.call(*invalidated.host_services(), invalidated.host_services()->context), QVX_HOST_STALE);
    EXPECT_FALSE(invalidated.teardown_started());

    Qvx_neutral_worker_host_services torn_down(full_services_config());
    torn_down.begin_teardown();
    EXPECT_EQ(call.call(*torn_down.host_services(), torn_down.host_services()->context), QVX_HOST_TORN_DOWN);
    EXPECT_TRUE(torn_down.teardown_started());

    // Invalidation then teardown: torn down wins.
    invalidated.begin_teardown();
    EXPECT_EQ(call.call(*invalidated.host_services(), invalidated.host_services()->context), QVX_HOST_TORN_DOWN);
}

INSTANTIATE_TEST_SUITE_P(table, hosted_worker_services_codes, ::testing::ValuesIn(service_calls()),
                         [](const ::testing::TestParamInfo<Service_call>& info) { return std::string(info.param.name); });

TEST(hosted_worker_services_table, layout_is_the_c_one)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();
    EXPECT_EQ(table.struct_size, 136u);
    EXPECT_EQ(hosted_worker_c_host_services_size(), sizeof(qvx_host_services_t));
    EXPECT_EQ(table.context, &services);
    const void* const functions[] = {
        reinterpret_cast<const void*>(table.log),
        reinterpret_cast<const void*>(table.request_wake_after),
        reinterpret_cast<const void*>(table.cancel_wake),
        reinterpret_cast<const void*>(table.resolve_provider_lease),
        reinterpret_cast<const void*>(table.get_provider_lease),
        reinterpret_cast<const void*>(table.emit_provider_event),
        reinterpret_cast<const void*>(table.call_provider_action),
        reinterpret_cast<const void*>(table.read_provider_state),
        reinterpret_cast<const void*>(table.enumerate_provider_instances),
        reinterpret_cast<const void*>(table.subscribe_provider_events),
        reinterpret_cast<const void*>(table.unsubscribe_provider_events),
        reinterpret_cast<const void*>(table.emit_event_json),
        reinterpret_cast<const void*>(table.emit_event_binary),
        reinterpret_cast<const void*>(table.request_event_binary_credit),
        reinterpret_cast<const void*>(table.cancel_event_binary_credit),
    };
    for (const void* function : functions)
        EXPECT_NE(function, nullptr);
}

// A null context answers 3 and leaves every out-parameter cleared, whatever the plug-in put there.
TEST(hosted_worker_services_table, null_context_clears_out_parameters)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();

    uint64_t handle = 99;
    EXPECT_EQ(table.resolve_provider_lease(nullptr, "ns", "class", nullptr, &handle), 3);
    EXPECT_EQ(handle, 0u);

    // A record declaring 40 bytes: bytes 4 to 31 cleared, the size and what lies past 32 left alone.
    unsigned char lease_bytes[40];
    std::memset(lease_bytes, 0xAB, sizeof lease_bytes);
    const uint32_t declared = 40;
    std::memcpy(lease_bytes, &declared, sizeof declared);
    EXPECT_EQ(table.get_provider_lease(nullptr, 1, reinterpret_cast<qvx_provider_lease_t*>(lease_bytes)), 3);
    uint32_t size_after = 0;
    std::memcpy(&size_after, lease_bytes, sizeof size_after);
    EXPECT_EQ(size_after, 40u);
    for (int i = 4; i < 32; ++i)
        EXPECT_EQ(lease_bytes[i], 0) << i;
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(lease_bytes[i], 0xAB) << i;

    uint64_t subscription_id = 5;
    uint64_t lease_handle = 6;
    EXPECT_EQ(table.subscribe_provider_events(nullptr, nullptr, &subscription_id, &lease_handle), 3);
    EXPECT_EQ(subscription_id, 0u);
    EXPECT_EQ(lease_handle, 0u);

    static const unsigned char junk[] = "x";
    qvx_provider_response_t response{};
    response.struct_size = sizeof response;
    response.host_code = 0;
    response.payload = junk;
    response.payload_size = 1;
    response.message = "stale";
    response.error_code = "stale";
    EXPECT_EQ(table.call_provider_action(nullptr, nullptr, &response), 3);
    EXPECT_EQ(response.host_code, 3u);
    EXPECT_EQ(response.payload, nullptr);
    EXPECT_EQ(response.payload_size, 0u);
    EXPECT_EQ(response.message, nullptr);
    EXPECT_EQ(response.error_code, nullptr);

    // Too small to be written: untouched.
    qvx_provider_response_t small{};
    small.struct_size = 39;
    small.host_code = 0;
    EXPECT_EQ(table.read_provider_state(nullptr, nullptr, &small), 3);
    EXPECT_EQ(small.host_code, 0u);

    table.cancel_event_binary_credit(nullptr);
}

void ignore_credit(void*, int) {}

// Checks on the arguments come before the gate, so they still answer 3 once the services are torn down.
struct Early_check {
    const char* name;
    int (*call)(const qvx_host_services_t& table);
};

const Early_check early_checks[] = {
    {"emit_event_json_65537_bytes",
     [](const qvx_host_services_t& t) {
         static const std::vector<unsigned char> payload(65537, '1');
         return t.emit_event_json(t.context, "s", "x", 0, 0.0, payload.data(), 65537);
     }},
    {"emit_event_binary_null_payload",
     [](const qvx_host_services_t& t) { return t.emit_event_binary(t.context, "s", "x", 0, 0.0, nullptr, 1); }},
    {"credit_over_65536_bytes",
     [](const qvx_host_services_t& t) { return t.request_event_binary_credit(t.context, 65537, ignore_credit, nullptr); }},
    {"credit_without_function",
     [](const qvx_host_services_t& t) { return t.request_event_binary_credit(t.context, 16, nullptr, nullptr); }},
    {"lease_handle_zero",
     [](const qvx_host_services_t& t) {
         qvx_provider_lease_t lease{};
         lease.struct_size = sizeof lease;
         return t.get_provider_lease(t.context, 0, &lease);
     }},
    {"resolve_empty_class",
     [](const qvx_host_services_t& t) {
         uint64_t handle = 0;
         return t.resolve_provider_lease(t.context, "ns", "", nullptr, &handle);
     }},
    {"route_payload_array",
     [](const qvx_host_services_t& t) {
         static const unsigned char array[] = "[1]";
         qvx_provider_request_t request{};
         request.struct_size = sizeof request;
         request.payload = array;
         request.payload_size = 3;
         request.deadline_ns_from_now = 1;
         qvx_provider_response_t response{};
         response.struct_size = sizeof response;
         return t.call_provider_action(t.context, &request, &response);
     }},
};

void PrintTo(const Early_check& check, std::ostream* out)
{
    *out << check.name;
}

class hosted_worker_services_early_checks : public ::testing::TestWithParam<Early_check> {};

TEST_P(hosted_worker_services_early_checks, answer_3_after_teardown)
{
    Qvx_neutral_worker_host_services services(full_services_config());
    services.begin_teardown();
    EXPECT_EQ(GetParam().call(*services.host_services()), QVX_HOST_INVALID_ARGUMENTS);
}

INSTANTIATE_TEST_SUITE_P(table, hosted_worker_services_early_checks, ::testing::ValuesIn(early_checks),
                         [](const ::testing::TestParamInfo<Early_check>& info) { return std::string(info.param.name); });

struct Level_case {
    int level;
    Log_entry::Level logged;
};

TEST(hosted_worker_services_log, levels_and_worker_prefix)
{
    const Level_case cases[] = {{0, Log_entry::debug_info}, {1, Log_entry::info}, {2, Log_entry::warning},
                                {3, Log_entry::error},      {7, Log_entry::info}, {-1, Log_entry::info}};
    Qvx_neutral_worker_host_services services(full_services_config());
    const qvx_host_services_t& table = *services.host_services();
    for (const Level_case& c : cases) {
        Log_capture capture;
        EXPECT_EQ(table.log(table.context, c.level, "r\xC3\xA9sum\xC3\xA9"), 0) << c.level;
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.level;
        EXPECT_EQ(lines[0].level, c.logged) << c.level;
        EXPECT_EQ(lines[0].message,
                  QStringLiteral("[worker package=qvx.test.worker family=qvx.test session=7 generation=3] r\u00e9sum\u00e9"));
    }
    Log_capture capture;
    EXPECT_EQ(table.log(table.context, 1, nullptr), 3);
    services.invalidate_generation();
    EXPECT_EQ(table.log(table.context, 1, "dropped"), 4);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(hosted_worker_services_log, incomplete_provider_identity_is_reported_once_and_refused)
{
    Log_capture capture;
    qvx::Qvx_neutral_worker_host_services_config config = full_services_config();
    config.family_id.clear();
    Qvx_neutral_worker_host_services services(std::move(config));
    EXPECT_EQ(capture.count_containing(QStringLiteral("provider forwarding requires session, package, and family identity")), 1);
    EXPECT_EQ(capture.count_containing(QStringLiteral("provider forwarding requires a provider transport")), 0);
    const qvx_host_services_t& table = *services.host_services();
    uint64_t handle = 0;
    EXPECT_EQ(table.resolve_provider_lease(table.context, "ns", "class", nullptr, &handle), 2);
    EXPECT_EQ(table.unsubscribe_provider_events(table.context, 1), 2);

    Log_capture missing_transport;
    config = full_services_config();
    config.provider_transport = nullptr;
    Qvx_neutral_worker_host_services without_transport(std::move(config));
    EXPECT_EQ(missing_transport.count_containing(QStringLiteral("provider forwarding requires a provider transport")), 1);
}

}
}
