/*
 * Pins the provider boundary to exact numbers and texts: struct sizes, host codes, JSON documents
 * and deadline limits. The tests work outwards from the C structs, through requests, responses and
 * result codes, to the JSON forms and finally to a transport that hands calls to a router in the
 * same process. Each test builds its own data, so they can run in any order. Where an output
 * argument is preset to an odd value, that is done to tell a written result from one left alone.
 */
#include "control/control_provider_boundary.h"
#include "control/control_router.h"
#include "control/control_router_provider_transport.h"
#include "tests/control/provider_abi_layout.h"
#include "tests/control/router_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qvx;
using namespace control_test;

namespace {

// All other fields are zero, so the payload and extension pointers are null until a test sets
// them.
qvx_provider_request_t request_of_size(quint32 size)
{
    qvx_provider_request_t request{};
    request.struct_size = size;
    return request;
}

// Text that is not a JSON object, broken text included, comes out as an empty object, so a lookup
// in it finds nothing.
QJsonObject json_object(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

}

TEST(control_boundary, c_and_cpp_agree_on_the_layout)
{
    size_t request = 0, extension = 0, response = 0, extension_offset = 0, message_offset = 0;
    qvx_provider_abi_c_layout(&request, &extension, &response, &extension_offset, &message_offset);
    // The figures hold for 8-byte pointers: the extension pointer at 96 ends the request at 104,
    // and the message pointer at 32 ends the response at 40.
    EXPECT_EQ(request, 104u);
    EXPECT_EQ(extension, 12u);
    EXPECT_EQ(response, 40u);
    EXPECT_EQ(extension_offset, 96u);
    EXPECT_EQ(message_offset, 32u);
    // The smallest accepted size equals the full size, which is why the tests below use 103 and 39
    // as the nearest sizes that are too small.
    EXPECT_EQ(qvx_provider_request_min_struct_size(), 104u);
    EXPECT_EQ(qvx_provider_response_min_struct_size(), 40u);
}

TEST(control_boundary, deadline_policy_of_a_request)
{
    quint32 policy = 0;
    qvx_provider_request_t request = request_of_size(104);
    // A request without an extension is valid and gets policy 1.
    EXPECT_TRUE(qvx_provider_request_deadline_policy(request, &policy));
    EXPECT_EQ(policy, 1u);
    EXPECT_FALSE(qvx_provider_request_deadline_policy(request_of_size(103), &policy));
    EXPECT_FALSE(qvx_provider_request_deadline_policy(request, nullptr));

    // The rows vary one number at a time from an accepted extension. A last number of 1 or 2
    // passes, while 3 there, 2 in the middle or a size of 11 is refused. A refusal still stores
    // policy 1, so the output alone does not reveal it and the return value has to be checked.
    const struct {
        qvx_provider_request_extension_t extension;
        bool ok;
        quint32 policy;
    } cases[] = {
        {{12, 1, 2}, true, 2},  {{12, 1, 1}, true, 1},  {{12, 1, 3}, false, 1},
        {{12, 2, 2}, false, 1}, {{11, 1, 2}, false, 1},
    };
    for (const auto& c : cases) {
        request.extension = &c.extension;
        // Reset so that the 1 expected after a refusal must come from this call and not from the
        // row before.
        policy = 0;
        EXPECT_EQ(qvx_provider_request_deadline_policy(request, &policy), c.ok)
            << c.extension.deadline_policy;
        EXPECT_EQ(policy, c.policy);
    }
}

TEST(control_boundary, payload_of_a_request)
{
    bool ok = false;
    qvx_provider_request_t request = request_of_size(104);
    // A null payload of size 0 counts as an object and not as an error.
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isObject());
    EXPECT_TRUE(ok);
    const unsigned char array[] = "[]";
    request.payload = array;
    request.payload_size = 2;
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isArray());
    EXPECT_TRUE(ok);
    const unsigned char number[] = "42";
    request.payload = number;
    // 42 is a valid JSON value but neither an object nor an array, so it is refused. The result is
    // undefined and ok turns false.
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isUndefined());
    EXPECT_FALSE(ok);
    // The size is still 2 here; a null pointer is accepted together with size 0, as above, but not
    // with a length.
    request.payload = nullptr;
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isUndefined());
    request.payload = array;
    // This size does not fit a signed 32-bit int: converted, it would turn negative, and with the
    // top bit dropped it would be 2, the true length of "[]".
    request.payload_size = 0x80000002u;
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isUndefined());
    request.struct_size = 103;
    request.payload_size = 0;
    EXPECT_TRUE(qvx_provider_request_payload_value(request, &ok).isUndefined());
}

TEST(control_boundary, responses_are_written_only_when_large_enough)
{
    Qvx_provider_response_buffers buffers;
    const char* untouched = "keep";
    // One byte short of the 40 needed. Finishing returns 3 and clearing does nothing, so host_code
    // keeps its 9 and message its old pointer: a caller that declares a smaller struct may not own
    // the memory beyond it.
    qvx_provider_response_t small{39, 9, nullptr, 0, untouched, untouched};
    EXPECT_EQ(qvx_finish_provider_response(0, QVariantMap{{"a", 1}}, "x", "y", buffers, small), 3);
    qvx_clear_provider_response(1, small);
    EXPECT_EQ(small.host_code, 9u);
    EXPECT_EQ(small.message, untouched);

    qvx_provider_response_t response{40, 0, nullptr, 0, untouched, untouched};
    // An invalid payload is sent as the two bytes {}, while an empty error code or message becomes
    // a null pointer and not an empty string.
    EXPECT_EQ(qvx_finish_provider_response(0, QVariant(), QString(), QString(), buffers, response), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(response.payload), response.payload_size), "{}");
    EXPECT_EQ(response.error_code, nullptr);
    EXPECT_EQ(response.message, nullptr);
    // The same response is filled again, so the new values must replace the old ones. The string
    // payload is written as JSON and thus keeps its quotes, six bytes in all.
    EXPECT_EQ(qvx_finish_provider_response(7, "text", "own_code", "broke", buffers, response), 7);
    EXPECT_EQ(response.host_code, 7u);
    EXPECT_STREQ(response.error_code, "own_code");
    EXPECT_STREQ(response.message, "broke");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(response.payload), response.payload_size), "\"text\"");
    // Clearing sets the given host code and nulls the pointers, so nothing from the finished
    // response remains reachable through it.
    qvx_clear_provider_response(1, response);
    EXPECT_EQ(response.host_code, 1u);
    EXPECT_EQ(response.payload, nullptr);
    EXPECT_EQ(response.message, nullptr);
}

TEST(control_boundary, host_codes_from_results)
{
    // The index is the number of the error code, so inserting or reordering enum values shifts the
    // meaning of this table. For example, codes 4 and 5 both give host code 4, and 11, 12 and 15
    // give 3.
    const int expected[20] = {1, 2, 2, 1, 4, 4, 7, 7, 7, 7, 7, 3, 3, 1, 7, 3, 7, 7, 6, 1};
    for (int code = 0; code < 20; ++code) {
        const QVX_control_result failure = QVX_control_result::failure(QVX_control_error_code(code), "m", {});
        EXPECT_EQ(qvx_host_code_from_control_result(failure), expected[code])
            << failure.error_code.toStdString();
    }
    QVX_control_result expired = QVX_control_result::failure("m", {});
    EXPECT_EQ(qvx_host_code_from_control_result(expired), 7);
    // This code has no host code of its own and shares 7 with a failure that carries no code. The
    // next test turns 7 back into handler_failed, so the text does not survive the trip through a
    // number.
    expired.error_code = "deadline_expired";
    EXPECT_EQ(qvx_host_code_from_control_result(expired), 7);
    EXPECT_EQ(qvx_host_code_from_control_result(QVX_control_result::success(1)), 0);
}

TEST(control_boundary, results_from_host_codes)
{
    // Several host codes share one result: 1 and 5 both mean an absent receiver, and 2 and 7 both
    // a failed delivery.
    const struct {
        int host_code;
        const char* code;
        const char* message;
    } events[] = {
        {1, "provider_unavailable", "provider event receiver is not available"},
        {5, "provider_unavailable", "provider event receiver is not available"},
        {2, "handler_failed", "provider event delivery failed"},
        {3, "bad_arguments", "provider event delivery rejected invalid arguments"},
        {4, "stale_target", "provider event delivery used a stale generation"},
        {6, "backpressure", "provider event delivery queue is full"},
        {7, "handler_failed", "provider event delivery failed"},
    };
    for (const auto& c : events)
        expect_failure(qvx_control_result_from_host_code(c.host_code), c.code, c.message);
    EXPECT_TRUE(qvx_control_result_from_host_code(0).ok);

    // For host code 2 the kind picks the answer: 1 is an action, 2 a state and 3 an enumeration,
    // while 9 is treated like an action. The empty payload, message and code passed below make the
    // default texts appear.
    const struct {
        quint32 kind;
        int host_code;
        const char* code;
        const char* message;
    } requests[] = {
        {1, 1, "provider_unavailable", "provider request receiver is not available"},
        {2, 5, "provider_unavailable", "provider request receiver is not available"},
        {1, 2, "unknown_action", "provider action is not available"},
        {2, 2, "unknown_state", "provider state is not available"},
        {3, 2, "provider_error", "provider instance enumeration is not available"},
        {9, 2, "unknown_action", "provider action is not available"},
        {3, 3, "bad_arguments", "provider request rejected invalid arguments"},
        {1, 4, "stale_target", "provider request used a stale generation"},
        {1, 6, "backpressure", "provider request receiver is backpressured"},
        {1, 7, "handler_failed", "provider request failed"},
    };
    for (const auto& c : requests)
        expect_failure(qvx_provider_request_result_from_host_code(c.kind, c.host_code, {}, {}, {}), c.code,
                       c.message);
    // The provider's own code and message win over the defaults, which for kind 2 and host code 2
    // would be unknown_state and its text. The payload of a failure is kept as well.
    const QVX_control_result own =
        qvx_provider_request_result_from_host_code(2, 2, QVariantMap{{"d", 1}}, "worker says", "worker_code");
    expect_failure(own, "worker_code", "worker says");
    EXPECT_EQ(own.payload.toMap().value("d").toInt(), 1);
    // Host code 0 gives a success even when a message and a code come with it.
    const QVX_control_result success = qvx_provider_action_result_from_host_code(0, 5, "ignored", "ignored");
    EXPECT_TRUE(success.ok);
    EXPECT_EQ(success.payload.toInt(), 5);
}

TEST(control_boundary, deadlines)
{
    // The valid range is 1 to 2^63 - 1, because std::chrono::nanoseconds keeps a signed count and
    // 2^63 would overflow it.
    EXPECT_FALSE(qvx_provider_deadline_ns_from_now_is_valid(0));
    EXPECT_FALSE(qvx_provider_deadline_ns_from_now_is_valid(quint64(1) << 63));
    EXPECT_TRUE(qvx_provider_deadline_ns_from_now_is_valid(1));
    std::chrono::nanoseconds timeout{5};
    // Timeout starts at 5, so the 0 checked next shows that a refusal overwrites the output.
    EXPECT_FALSE(qvx_provider_deadline_timeout(quint64(1) << 63, &timeout));
    EXPECT_EQ(timeout.count(), 0);
    EXPECT_TRUE(qvx_provider_deadline_timeout(1500, &timeout));
    EXPECT_EQ(timeout.count(), 1500);

    // The accepted rows all mean 1500, given as text, as a whole double and as an integer. The
    // text 9223372036854775808 is 2^63, one above the largest signed value. A double of 2^53 is
    // refused because from there on neighbouring integers merge: 2^53 + 1 rounds to 2^53, so the
    // intended number is no longer certain.
    const struct {
        const char* what;
        QVariant value;
        bool ok;
    } cases[] = {
        {"text", QString("1500"), true},
        {"floating", QVariant(1500.0), true},
        {"integer", QVariant(qint64(1500)), true},
        {"unsigned beyond signed", QVariant(quint64(1) << 63), false},
        {"text beyond signed", QString("9223372036854775808"), false},
        {"minus", QString("-1"), false},
        {"letter", QString("1a"), false},
        {"empty text", QString(""), false},
        {"zero", QVariant(0), false},
        {"fraction", QVariant(1.5), false},
        {"boolean", QVariant(true), false},
        {"2^53 as double", QVariant(9007199254740992.0), false},
        {"null", QVariant(), false},
    };
    for (const auto& c : cases) {
        // Preset to 99 so that the 0 expected after a refusal must have been written by the call.
        quint64 deadline = 99;
        EXPECT_EQ(qvx_provider_deadline_ns_from_variant(c.value, &deadline), c.ok) << c.what;
        EXPECT_EQ(deadline, c.ok ? 1500u : 0u) << c.what;
    }
}

TEST(control_boundary, call_context_json_round_trip)
{
    QVX_control_call_context context;
    context.caller_session_id = "s";
    // The largest 64-bit value, 2^64 - 1, cannot be held exactly by a double. It therefore has to
    // travel as decimal text, as the check on the JSON string shows.
    context.caller_worker_generation = ~quint64(0);
    context.caller_package_id = "p";
    context.caller_family_id = "f";
    context.caller_lease_handle = 42;
    context.caller_lease_generation = 7;
    // Shifting all ones right by one gives 2^63 - 1, the largest deadline that is still valid.
    const std::string with_deadline = qvx_provider_transport_call_context_json(
        context, "r", ~quint64(0) >> 1, QVX_provider_request_deadline_policy::deadline);
    EXPECT_EQ(json_object(with_deadline).value("caller_worker_generation").toString(),
              "18446744073709551615");
    bool ok = false;
    const QVX_provider_transport_call_context parsed =
        qvx_provider_transport_call_context_from_json(with_deadline, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsed.caller_worker_generation, ~quint64(0));
    EXPECT_EQ(parsed.caller_lease_handle, 42u);
    EXPECT_EQ(parsed.caller_lease_generation, 7u);
    EXPECT_EQ(parsed.deadline_ns_from_now, ~quint64(0) >> 1);
    EXPECT_EQ(parsed.external_cancellation, 0u);

    // Under this policy the deadline passed in, 1500, is left out of the document. The reader then
    // reports 0 for it and sets the cancellation flag instead.
    const std::string cancellable = qvx_provider_transport_call_context_json(
        context, "r", 1500, QVX_provider_request_deadline_policy::external_cancellation);
    EXPECT_FALSE(json_object(cancellable).contains("deadline_ns_from_now"));
    const QVX_provider_transport_call_context external =
        qvx_provider_transport_call_context_from_json(cancellable, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(external.external_cancellation, 1u);
    EXPECT_EQ(external.deadline_ns_from_now, 0u);

    // A document may not carry a deadline together with external cancellation, so adding one to
    // the cancellable form makes it invalid.
    QJsonObject both = json_object(cancellable);
    both.insert("deadline_ns_from_now", "1500");
    qvx_provider_transport_call_context_from_json(QJsonDocument(both).toJson().toStdString(), &ok);
    EXPECT_FALSE(ok);
    // A zero deadline fails the parse, yet the other fields are still filled in. Callers must
    // therefore go by ok and not by whether the context looks complete.
    QJsonObject zero = json_object(with_deadline);
    zero.insert("deadline_ns_from_now", "0");
    const QVX_provider_transport_call_context filled =
        qvx_provider_transport_call_context_from_json(QJsonDocument(zero).toJson().toStdString(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(filled.caller_session_id, "s");
    EXPECT_EQ(filled.caller_lease_handle, 42u);
    qvx_provider_transport_call_context_from_json("", &ok);
    EXPECT_FALSE(ok);
    qvx_provider_transport_call_context_from_json(
        R"({"request_policy":{"revision":2,"deadline_policy":"external_cancellation"}})", &ok);
    EXPECT_FALSE(ok);
}

TEST(control_boundary, transport_response_json)
{
    bool ok = false;
    // An empty object parses, but a missing host code reads as 7, a failure, so an incomplete
    // answer does not pass for a success, which would be 0.
    const QVX_provider_transport_response empty = qvx_provider_transport_response_from_json("{}", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(empty.host_code, 7);
    EXPECT_FALSE(empty.payload.isValid());
    qvx_provider_transport_response_from_json("", &ok);
    EXPECT_FALSE(ok);
    qvx_provider_transport_response_from_json("[]", &ok);
    EXPECT_FALSE(ok);

    QVX_provider_transport_response response{2, QVariantMap{{"k", 1}}, "gone", "unknown_action"};
    const std::string text = qvx_provider_transport_response_json(response);
    // The keys come out in alphabetical order, which lets the test compare the whole text.
    EXPECT_EQ(text, R"({"error_code":"unknown_action","host_code":2,"message":"gone","payload":{"k":1}})");
    const QVX_provider_transport_response back = qvx_provider_transport_response_from_json(text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.host_code, 2);
    EXPECT_EQ(back.payload.toMap().value("k").toInt(), 1);
    // An invalid payload and an empty error code are left out, while the message is written even
    // when empty.
    EXPECT_EQ(qvx_provider_transport_response_json({0, QVariant(), QString(), QString()}),
              R"({"host_code":0,"message":""})");
    // A host code given as text is not converted: "2" is treated like a missing code and gives 7.
    EXPECT_EQ(qvx_provider_transport_response_from_json(R"({"host_code":"2"})", &ok).host_code, 7);
}

TEST(control_boundary, payload_and_catalogue_helpers)
{
    EXPECT_EQ(qvx_compact_json_bytes(QVariant()), "{}");
    EXPECT_EQ(qvx_compact_json_bytes(QString("x")), "\"x\"");
    // The limit counts the bytes of the compact JSON: {"a":1} is 7 bytes long, so it passes at 7
    // and fails at 6.
    EXPECT_TRUE(qvx_control_arguments_are_valid({{"a", 1}}, 7));
    EXPECT_FALSE(qvx_control_arguments_are_valid({{"a", 1}}, 6));
    // Refused for its type and not its length, since one byte is far below the limit of 100.
    EXPECT_FALSE(qvx_control_arguments_are_valid({{"a", QByteArray("b")}}, 100));

    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("n");
    group.register_provider_class(class_descriptor("n.x"));
    // Taken after the class is registered, as the lookups below search this catalogue for it.
    const QVariantMap catalogue = router.discover();
    const int generation = router.provider_class_lease_generation("n.x");
    EXPECT_EQ(qvx_provider_class_payload(catalogue, "n.x").value("id").toString(), "n.x");
    EXPECT_TRUE(qvx_provider_class_payload(catalogue, "n.y").isEmpty());
    EXPECT_EQ(qvx_provider_class_lease_generation(catalogue, "n.x"), generation);
    // The optional last argument must match the group's name: "n" finds the class, while "m" gives
    // 0, the same answer as for a null router.
    EXPECT_EQ(qvx_provider_class_lease_generation(catalogue, "n.x", "n"), generation);
    EXPECT_EQ(qvx_provider_class_lease_generation(catalogue, "n.x", "m"), 0);
    EXPECT_EQ(qvx_provider_class_lease_generation(router, "n.x", "n"), generation);
    EXPECT_EQ(qvx_provider_class_lease_generation(std::shared_ptr<QVX_control_router>(), "n.x", "n"), 0);
}

TEST(control_boundary, the_local_transport_forwards_to_its_router)
{
    // A transport can be made without a router; its calls then fail with provider_unavailable and
    // its lease generation is 0.
    const auto absent = qvx_make_local_provider_transport(nullptr);
    // Starts at 5 to show that a failed subscription resets the id to 0, so no stale id is left
    // for a later unsubscribe.
    quint64 id = 5;
    expect_failure(absent->call_provider_action({}), "provider_unavailable",
                   "provider router is not available");
    expect_failure(absent->subscribe_provider_events({}, {}, &id), "provider_unavailable",
                   "provider router is not available");
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(absent->provider_class_lease_generation("n.x", "n"), 0);

    auto router = std::make_shared<QVX_control_router>();
    QVX_control_provider_group group = router->make_provider_group("n");
    group.provider_class("n.x")
        .class_action(
            "go", "",
            [](const QVX_control_call& call) { return QVX_control_result::success(call.request_id); })
        .enumerate_instances(listing({"i"}));
    const auto transport = qvx_make_local_provider_transport(router);
    QVX_control_call call;
    call.target = qvx_control_class_target("n.x", 0);
    call.name = "go";
    call.request_id = "req";
    // The action returns the request id it was given, so "req" proves that the call reached the
    // handler with its fields intact.
    EXPECT_EQ(transport->call_provider_action(call).payload.toString(), "req");
    // The same class-level call is refused as a state read. The code differs from the
    // provider_unavailable seen without a router, so the refusal comes from behind the transport.
    EXPECT_EQ(transport->read_provider_state(call).error_code, "target_scope_mismatch");
    QVX_control_instance_page_request request;
    request.provider_class = "n.x";
    // The namespace differs from the group's "n" and the call still succeeds, because the class is
    // named in the request itself.
    EXPECT_TRUE(transport->enumerate_provider_instances("ignored.namespace", request).ok);
    EXPECT_EQ(transport->provider_class_lease_generation("n.x", "n"),
              router->provider_class_lease_generation("n.x"));
    EXPECT_FALSE(transport->completes_unsubscribe_after_delivery_in_publisher());
}
