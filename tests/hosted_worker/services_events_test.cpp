/*
 * Drives the event half of the host services through the C function table a plug-in would use,
 * with a fake transport standing behind it. Events go from the table into the services, which
 * check the size and convert the strings, and end in the fake's recorded lists, where the tests
 * read them back. Binary credit travels the other way: a request reaches the fake, which grants it
 * inline, grants it from another thread or holds it, and the grant comes back through a plain
 * function pointer with user data. Teardown, invalidation and calls made from inside the credit
 * function are checked by counting what reached the fake and the plug-in.
 */
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/gate_fixture.h"
#include "tests/hosted_worker/support/fake_event_transport.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::Qvx_neutral_worker_host_services;

// Member order matters: the transport is built first because the services' configuration copies
// that pointer, and members are initialised in declaration order. The shared pointer lets a test
// inspect the same transport the services write to.
struct Services_with_transport {
    explicit Services_with_transport(Fake_event_transport::Credit credit = Fake_event_transport::Credit::inline_grant)
        : transport(std::make_shared<Fake_event_transport>(credit)), services(config(transport))
    {
    }
    // Static because it runs in the constructor's initialiser list, before the services member
    // exists.
    static qvx::Qvx_neutral_worker_host_services_config config(std::shared_ptr<Fake_event_transport> transport)
    {
        qvx::Qvx_neutral_worker_host_services_config config = full_services_config();
        config.event_transport = std::move(transport);
        return config;
    }
    const qvx_host_services_t& table() const { return *services.host_services(); }

    std::shared_ptr<Fake_event_transport> transport;
    Qvx_neutral_worker_host_services services;
};

TEST(hosted_worker_services_events, payload_sizes_and_fields)
{
    Services_with_transport s;
    // 65536 bytes is the largest payload accepted; one byte more, further down, is answered with
    // 3.
    const std::vector<unsigned char> largest(65536, 'x');
    // The source holds the UTF-8 bytes C3 A9, which must arrive as the single character U+00E9, so
    // the services decode plug-in text as UTF-8.
    EXPECT_EQ(s.table().emit_event_json(s.table().context, "w\xC3\xA9", "status", 4, 12.5, largest.data(), 65536), 0);
    ASSERT_EQ(s.transport->json_events.size(), 1u);
    const qvx::Qvx_neutral_worker_event& event = s.transport->json_events[0];
    EXPECT_EQ(event.source, QStringLiteral("w\u00e9"));
    EXPECT_EQ(event.stream, QStringLiteral("status"));
    EXPECT_EQ(event.stream_index, 4);
    EXPECT_EQ(event.timestamp, 12.5);
    EXPECT_EQ(event.payload.size(), 65536);

    const std::vector<unsigned char> too_large(65537, 'x');
    // The empty list shows that the size is refused before the transport is called, not by it.
    EXPECT_EQ(s.table().emit_event_binary(s.table().context, "w", "frames", 0, 0.0, too_large.data(), 65537), 3);
    EXPECT_TRUE(s.transport->binary_events.empty());

    // Null strings and a null payload of size 0 are valid input: the event is delivered with empty
    // fields, and a stream index of -1 is not refused. The JSON list still holds one event, so the
    // two kinds do not mix.
    EXPECT_EQ(s.table().emit_event_binary(s.table().context, nullptr, nullptr, -1, 0.0, nullptr, 0), 0);
    ASSERT_EQ(s.transport->binary_events.size(), 1u);
    EXPECT_TRUE(s.transport->binary_events[0].source.isEmpty());
    EXPECT_TRUE(s.transport->binary_events[0].payload.isEmpty());
    EXPECT_EQ(s.transport->json_events.size(), 1u);
}

TEST(hosted_worker_services_events, transport_results_pass_unchanged)
{
    // The fake returns the chosen code for both kinds of event, and the services must hand it on
    // without mapping it to one of their own.
    for (const int code : {6, 7, 8}) {
        Services_with_transport s;
        s.transport->result = code;
        EXPECT_EQ(s.table().emit_event_json(s.table().context, "w", "s", 0, 0.0, nullptr, 0), code);
        EXPECT_EQ(s.table().emit_event_binary(s.table().context, "w", "s", 0, 0.0, nullptr, 0), code);
    }
}

TEST(hosted_worker_services_events, without_event_transport_answers_2)
{
    qvx::Qvx_neutral_worker_host_services_config config = full_services_config();
    config.event_transport = nullptr;
    Qvx_neutral_worker_host_services services(std::move(config));
    const qvx_host_services_t& table = *services.host_services();
    EXPECT_EQ(table.emit_event_json(table.context, "w", "s", 0, 0.0, nullptr, 0), 2);
    EXPECT_EQ(table.emit_event_binary(table.context, "w", "s", 0, 0.0, nullptr, 0), 2);
    // The cancel has no result to compare, so the test only needs it to return when there is no
    // transport to pass it to.
    EXPECT_EQ(table.request_event_binary_credit(table.context, 1, [](void*, int) {}, nullptr), 2);
    table.cancel_event_binary_credit(table.context);
}

// The plug-in's credit function: records results and threads, and may call back into the services.
struct Credit_plugin {
    const qvx_host_services_t* table = nullptr;
    // Runs on whichever thread the transport uses for the credit call, before that call is counted
    // or its result published.
    std::function<void(Credit_plugin&)> inside;
    std::promise<int> first_result;
    // Atomic because the credit may arrive on a thread other than the one that reads the count.
    std::atomic<int> calls{0};
    // Starts at -1, a value no check here expects from the services, so a nested request that
    // never ran cannot pass for one that was answered.
    int nested_request = -1;

    static void on_credit(void* user_data, int result)
    {
        auto* plugin = static_cast<Credit_plugin*>(user_data);
        // The nested call comes before the promise is set, so a test that has waited for the
        // result can read nested_request without a race.
        if (plugin->inside)
            plugin->inside(*plugin);
        // Only the first call sets the promise, since setting it twice would throw; later calls
        // still raise the count and show up in the tests' comparison with 1.
        if (plugin->calls++ == 0)
            plugin->first_result.set_value(result);
    }
};

TEST(hosted_worker_services_events, credit_reaches_the_plugin_inline_or_from_another_thread)
{
    for (const auto credit : {Fake_event_transport::Credit::inline_grant, Fake_event_transport::Credit::other_thread}) {
        Services_with_transport s(credit);
        Credit_plugin plugin;
        // Taken before the request, because with an inline grant the credit function has already
        // run by the time the request returns.
        auto result = plugin.first_result.get_future();
        EXPECT_EQ(s.table().request_event_binary_credit(s.table().context, 65536, Credit_plugin::on_credit, &plugin), 0);
        EXPECT_EQ(wait_or_abort(result, "the credit"), 0);
        EXPECT_EQ(s.transport->credit_requests, std::vector<unsigned long>{65536});
        // Teardown after a delivered credit must not call the plug-in a second time, so the count
        // stays at 1.
        s.services.begin_teardown();
        EXPECT_EQ(plugin.calls, 1);
    }
}

TEST(hosted_worker_services_events, teardown_and_invalidation_cancel_credit)
{
    for (const bool tear_down : {false, true}) {
        // A held credit leaves the request accepted but unanswered, the state in which there is
        // something to cancel.
        Services_with_transport s(Fake_event_transport::Credit::held);
        Credit_plugin plugin;
        EXPECT_EQ(s.table().request_event_binary_credit(s.table().context, 10, Credit_plugin::on_credit, &plugin), 0);
        EXPECT_TRUE(s.transport->holds_credit());
        if (tear_down)
            s.services.begin_teardown();
        else
            s.services.invalidate_generation();
        EXPECT_FALSE(s.transport->holds_credit());
        // Both ways of ending pass exactly one cancel to the transport, and the plug-in hears
        // nothing of it: its credit function is not called with a failure code.
        EXPECT_EQ(s.transport->cancels, 1);
        EXPECT_EQ(plugin.calls, 0);
    }
}

// A credit function that asks for credit again or cancels, the transport calling it inline (inside the
// request) or from a thread of its own: the request answers 3, the cancel does nothing, nothing hangs.
TEST(hosted_worker_services_events, credit_function_calling_back_does_not_hang)
{
    for (const auto credit : {Fake_event_transport::Credit::inline_grant, Fake_event_transport::Credit::other_thread}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(testing::Message() << "other thread " << (credit == Fake_event_transport::Credit::other_thread)
                                            << " cancel " << cancel);
            Services_with_transport s(credit);
            Credit_plugin plugin;
            plugin.table = &s.table();
            plugin.inside = [cancel](Credit_plugin& p) {
                if (cancel)
                    p.table->cancel_event_binary_credit(p.table->context);
                else
                    p.nested_request = p.table->request_event_binary_credit(p.table->context, 8, Credit_plugin::on_credit, &p);
            };
            auto result = plugin.first_result.get_future();
            // The request runs on its own thread so that a deadlock inside it ends in the bounded
            // wait below instead of blocking the test thread for good.
            auto requested = std::async(std::launch::async, [&] {
                return s.table().request_event_binary_credit(s.table().context, 16, Credit_plugin::on_credit, &plugin);
            });
            EXPECT_EQ(wait_or_abort(requested, "the credit request"), 0);
            EXPECT_EQ(wait_or_abort(result, "the credit function"), 0);
            EXPECT_EQ(plugin.calls, 1);
            // One recorded request means the nested one for 8 was turned away by the services, and
            // zero cancels means the nested cancel did not reach the transport either.
            EXPECT_EQ(s.transport->credit_requests.size(), 1u);
            EXPECT_EQ(s.transport->cancels, 0);
            if (!cancel) {
                EXPECT_EQ(plugin.nested_request, 3);
            }
            // Outside the credit function both work again.
            plugin.inside = nullptr;
            // The earlier credit has been delivered by now, yet a cancel from outside still
            // reaches the transport.
            s.table().cancel_event_binary_credit(s.table().context);
            EXPECT_EQ(s.transport->cancels, 1);
        }
    }
}

}
}
