/*
 * Pins down the rules behind the control router by calling the rule functions directly, without a
 * router or threads. It covers identifier grammars, callable keys, deadline budgets, instance
 * pages and the lookup that walks them, and the validation and matching of provider events. Small
 * builders supply a valid page, event or subscription, and each case then breaks one property of
 * it. Failures are compared by code and full message, so both are part of the tested contract.
 * Size limits are probed at the last accepted value and one past it.
 */
#include "control/control_event_rules.h"
#include "control/control_instance_pages.h"
#include "control/control_json.h"
#include "control/control_names.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qvx;
using namespace qvx::remote_control_internal;

namespace {

// A const object without an initializer compiles only if its type supplies its own defaults.
// Expected values such as the page sizes 50 and 100 follow from those defaults and must change
// with them.
const qvx_control_instance_enumeration_limits_t limits;

QVX_control_instance_descriptor instance(const QString& id)
{
    QVX_control_instance_descriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// An empty next_cursor marks the last page. The provider class is left unset, which page
// validation accepts.
QVX_control_instance_page page_of(const QStringList& ids, const QString& next_cursor = QString())
{
    QVX_control_instance_page page;
    for (const QString& id : ids)
        page.instances.append(instance(id));
    page.next_cursor = next_cursor;
    return page;
}

// Each lookup gets a new budget without a deadline, so the result depends on the enumerator and
// the page rules alone.
QVX_control_result lookup(const QVX_control_instance_enumerator& enumerator, const QString& id)
{
    QVX_control_deadline_budget budget;
    return find_instance(enumerator, QStringLiteral("a.b"), id, QStringLiteral("r"), {}, budget, limits);
}

void expect_failure(const QVX_control_result& result, const char* code, const QString& message)
{
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, code);
    EXPECT_EQ(result.message, message);
}

// Passes validation as it stands, with no instance id, payload or correlation id. Tests spoil one
// field at a time, so a failure can be traced to that field.
QVX_control_provider_event valid_event()
{
    QVX_control_provider_event event;
    event.namespace_ = QStringLiteral("qvx.text");
    event.provider_class = QStringLiteral("qvx.text.documents");
    event.event_type = QStringLiteral("changed");
    return event;
}

// Sets just the two fields that matching compares in any case. The empty instance id, event type
// and filter place no restriction on the event.
QVX_control_provider_event_subscription matching_subscription()
{
    QVX_control_provider_event_subscription subscription;
    subscription.namespace_ = QStringLiteral("qvx.text");
    subscription.provider_class = QStringLiteral("qvx.text.documents");
    return subscription;
}

// Never invoked here. It exists to get past the missing-handler test, which comes before the other
// subscription rules.
const QVX_control_provider_event_callback some_handler = [](const QVX_control_provider_delivered_event&) {
    return QVX_control_result::success(QVariant());
};

}

// The three grammars differ on purpose in first character, case and length. Names start with a
// letter or underscore and hold up to 96 characters. Paths are lowercase segments joined by single
// dots, each starting with a letter, up to 128 characters in total. Instance ids may start with a
// digit or punctuation and also stop at 128, but refuse a colon, which separates class and id in
// addresses such as "a.b:x".
TEST(control_rules, identifier_grammars)
{
    const struct {
        bool (*check)(const QString&);
        const char* grammar;
        QString text;
        bool valid;
    } cases[] = {
        {is_valid_control_name, "name", "x", true},
        {is_valid_control_name, "name", "_", true},
        {is_valid_control_name, "name", "a1_b-c.d", true},
        {is_valid_control_name, "name", QString(96, u'n'), true},
        {is_valid_control_name, "name", QString(97, u'n'), false},
        {is_valid_control_name, "name", "", false},
        {is_valid_control_name, "name", "9x", false},
        {is_valid_control_name, "name", ".x", false},
        {is_valid_control_name, "name", "-x", false},
        {is_valid_control_name, "name", "a b", false},
        {is_valid_control_name, "name", "a/b", false},
        {is_valid_provider_path, "path", "a", true},
        {is_valid_provider_path, "path", "qvx.text_document.v2", true},
        {is_valid_provider_path, "path", "a." + QString(126, u'b'), true},
        {is_valid_provider_path, "path", "a." + QString(127, u'b'), false},
        {is_valid_provider_path, "path", "A.b", false},
        {is_valid_provider_path, "path", "a.B", false},
        {is_valid_provider_path, "path", "a..b", false},
        {is_valid_provider_path, "path", ".a", false},
        {is_valid_provider_path, "path", "a.", false},
        {is_valid_provider_path, "path", "a.1b", false},
        {is_valid_provider_path, "path", "a-b", false},
        {is_valid_provider_path, "path", "", false},
        {is_valid_instance_id, "instance", "7", true},
        {is_valid_instance_id, "instance", "-", true},
        {is_valid_instance_id, "instance", "...", true},
        {is_valid_instance_id, "instance", "Doc_1-a.b", true},
        {is_valid_instance_id, "instance", QString(128, u'i'), true},
        {is_valid_instance_id, "instance", QString(129, u'i'), false},
        {is_valid_instance_id, "instance", "", false},
        {is_valid_instance_id, "instance", "a b", false},
        {is_valid_instance_id, "instance", "a:b", false},
        {is_valid_instance_id, "instance", QString::fromUtf8("caf\u00e9"), false},
    };
    // The text is cut to 20 characters in the failure output, and its full length is printed
    // beside it to tell the boundary cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(c.check(c.text), c.valid)
            << c.grammar << " '" << c.text.left(20).toStdString() << "' length " << c.text.size();
    // Each of these characters takes two bytes in UTF-8, so accepting 4096 of them shows that the
    // limit does not count encoded bytes.
    EXPECT_TRUE(is_valid_text_field(QString(4096, u'\u00e9')));
    EXPECT_FALSE(is_valid_text_field(QString(4097, u't')));
    // Code units, not characters: 2048 characters outside the basic plane are 4096 units.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    EXPECT_TRUE(is_valid_text_field(pair.repeated(2048)));
    EXPECT_FALSE(is_valid_text_field(pair.repeated(2048) + u'x'));
}

TEST(control_rules, callable_keys_and_kind_tables)
{
    using Kind = QVX_control_callable_kind;
    // The key is kind, 0x1e, scope, 0x1f, name. Control characters as separators keep the parts
    // from running into each other, so different triples do not produce the same key.
    EXPECT_EQ(callable_key(Kind::state, QVX_control_target_scope::instance_scope, "open"),
              QString("state") + QChar(0x1e) + "instance" + QChar(0x1f) + "open");
    // An action and a state with the same name and scope must get different keys, or one would
    // hide the other in a shared table.
    EXPECT_NE(callable_key(Kind::action, QVX_control_target_scope::class_scope, "x"),
              callable_key(Kind::state, QVX_control_target_scope::class_scope, "x"));
    EXPECT_EQ(callable_kind_name(Kind::state), "state provider");
    EXPECT_EQ(callable_kind_indefinite_name(Kind::action), "an action");
    EXPECT_EQ(duplicate_callable_code(Kind::state), QVX_control_error_code::duplicate_state);
    EXPECT_EQ(unknown_callable_code(Kind::action), QVX_control_error_code::unknown_action);
    EXPECT_EQ(opposite_callable_kind(Kind::action), Kind::state);
    EXPECT_EQ(opposite_scope(QVX_control_target_scope::class_scope),
              QVX_control_target_scope::instance_scope);
}

// Time is passed in as an argument, so elapsed time is exact and the test never sleeps.
TEST(control_rules, deadline_budget_on_a_fake_clock)
{
    using namespace std::chrono;
    const steady_clock::time_point start{seconds(100)};
    // A value that no grant below produces, which proves that the unbounded case really writes 0
    // and does not leave the output alone.
    unsigned long long granted = 99;

    // A default budget has no deadline. It reports this as a granted value of 0 together with a
    // true return, however much time passes.
    QVX_control_deadline_budget unbounded;
    EXPECT_TRUE(unbounded.grant_next_page_deadline_at(start, &granted));
    EXPECT_EQ(granted, 0u);
    EXPECT_TRUE(unbounded.grant_next_page_deadline_at(start + hours(1000), &granted));
    EXPECT_EQ(granted, 0u);

    // With no start time given, the first grant starts the clock and hands out the full 1000 ns.
    // At 400 ns the next grant is 1000 - 400 = 600.
    QVX_control_deadline_budget budget{1000, std::nullopt};
    EXPECT_TRUE(budget.grant_next_page_deadline_at(start, &granted));
    EXPECT_EQ(granted, 1000u);
    EXPECT_TRUE(budget.grant_next_page_deadline_at(start + nanoseconds(400), &granted));
    EXPECT_EQ(granted, 600u);
    // Spent exactly: exhausted.
    EXPECT_FALSE(budget.grant_next_page_deadline_at(start + nanoseconds(1000), &granted));
    // An exhausted budget also writes 0, the same value that means "no deadline" for an unbounded
    // one. Callers must look at the return value to tell the two apart.
    EXPECT_EQ(granted, 0u);
}

TEST(control_rules, effective_page_limit)
{
    // Zero and negative requests select the default of 50, requests from 1 to 100 are kept, and
    // larger ones are cut to 100 without an error.
    const std::pair<int, int> cases[] = {{0, 50},    {-5, 50},   {1, 1},     {7, 7},
                                         {100, 100}, {101, 100}, {1000, 100}};
    for (const auto& [requested, effective] : cases)
        EXPECT_EQ(effective_page_limit(requested, limits), effective) << requested;
}

TEST(control_rules, page_contract_breaches)
{
    const QString c = QStringLiteral("a.b");
    // A page may leave its provider class empty, but a class that is filled in must equal the one
    // that was asked for.
    QVX_control_instance_page foreign = page_of({"x"});
    foreign.provider_class = "a.c";
    expect_failure(validate_instance_page_contract(foreign, c, 100, limits), "provider_error",
                   "instance enumerator for 'a.b' returned provider class 'a.c'");
    EXPECT_TRUE(validate_instance_page_contract(page_of({"x"}), c, 100, limits).ok);

    // Refused by count before any instance is examined: every id here is invalid.
    QStringList bad_ids;
    for (int i = 0; i < 101; ++i)
        bad_ids.append(QStringLiteral("bad id"));
    expect_failure(validate_instance_page_contract(page_of(bad_ids), c, 100, limits), "provider_error",
                   "instance enumerator for 'a.b' returned 101 instances above limit 100");

    // The cursor limit is inclusive: 1024 characters pass and 1025 do not.
    expect_failure(validate_instance_page_contract(page_of({"x"}, QString(1025, u'c')), c, 100, limits),
                   "provider_error", "instance enumerator for 'a.b' returned an oversized cursor");
    EXPECT_TRUE(validate_instance_page_contract(page_of({"x"}, QString(1024, u'c')), c, 100, limits).ok);
    // Duplicates have a code of their own, while most other contract breaches are reported as
    // provider_error.
    expect_failure(validate_instance_page_contract(page_of({"x", "x"}), c, 100, limits), "duplicate_instance",
                   "instance enumerator for 'a.b' returned duplicate instance id 'x'");
    expect_failure(validate_instance_page_contract(page_of({"a b"}), c, 100, limits), "provider_error",
                   "instance enumerator for 'a.b' returned invalid instance id 'a b'");

    QVX_control_instance_page labelled = page_of({"x"});
    // Descriptor text falls under the same limit of 4096 code units as other text fields, so 4097
    // is the first refused length.
    labelled.instances[0].lifecycle = QString(4097, u'l');
    expect_failure(validate_instance_page_contract(labelled, c, 100, limits), "payload_too_large",
                   "instance 'a.b:x' descriptor text is too large");

    // {"m":"..."} is 8 bytes around the text.
    QVX_control_instance_page metadata = page_of({"x"});
    // 16376 characters plus the 8 bytes around them encode to exactly 16384 bytes, the largest
    // metadata accepted for one instance.
    metadata.instances[0].metadata = {{"m", QString(16384 - 8, u'm')}};
    EXPECT_TRUE(validate_instance_page_contract(metadata, c, 100, limits).ok);
    metadata.instances[0].metadata = {{"m", QString(16385 - 8, u'm')}};
    expect_failure(validate_instance_page_contract(metadata, c, 100, limits), "payload_too_large",
                   "instance 'a.b:x' metadata is too large");
    // A byte array has no JSON counterpart, so the metadata is refused for its type, with a
    // different code from the one for size.
    metadata.instances[0].metadata = {{"m", QByteArray("b")}};
    expect_failure(validate_instance_page_contract(metadata, c, 100, limits), "provider_error",
                   "instance 'a.b:x' metadata is not JSON-compatible");

    // Each instance's metadata encodes to 8008 bytes, well inside the 16384 allowed, and ten
    // instances are far below the count limit. Together they exceed 80,000 bytes, so it is the
    // limit on the whole page that refuses them.
    QVX_control_instance_page big;
    for (int i = 0; i < 10; ++i) {
        big.instances.append(instance(QString::number(i)));
        big.instances.last().metadata = {{"m", QString(8000, u'm')}};
    }
    expect_failure(validate_instance_page_contract(big, c, 100, limits), "payload_too_large",
                   "instance page for 'a.b' is too large");
}

TEST(control_rules, page_result_carries_the_lease_generation_and_null_cursor)
{
    QVX_control_instance_page page = page_of({"x"});
    const QVX_control_result result = instance_page_result(page, "a.b", 100, 4, limits);
    ASSERT_TRUE(result.ok);
    const QVariantMap map = result.payload.toMap();
    EXPECT_EQ(map.value("lease_generation").toInt(), 4);
    // An empty cursor is sent as JSON null and not as an empty string, so a client can recognize
    // the last page by type.
    EXPECT_EQ(map.value("next_cursor").metaType().id(), QMetaType::Nullptr);
    const QVariantMap first = map.value("instances").toList().first().toMap();
    EXPECT_EQ(first.value("address").toString(), "a.b:x");
    // The generation passed in is repeated on each instance as well as on the page, so a single
    // entry can be used without the page around it.
    EXPECT_EQ(first.value("lease_generation").toInt(), 4);
}

TEST(control_rules, enumerator_failures_and_exceptions)
{
    // A result that is neither successful nor explained still has to tell the caller something, so
    // a missing code and message are filled with handler_failed and a generic text.
    const QVX_control_result empty = normalize_enumerator_failure_result({}, "a.b", limits);
    expect_failure(empty, "handler_failed", "instance enumerator for 'a.b' failed");
    // A failure the enumerator describes itself keeps its code, message and payload when they are
    // within limits.
    QVX_control_result own = QVX_control_result::failure(QStringLiteral("mine"), QVariantMap{{"d", 1}});
    own.error_code = QStringLiteral("my_code");
    const QVX_control_result kept = normalize_enumerator_failure_result(own, "a.b", limits);
    expect_failure(kept, "my_code", "mine");
    EXPECT_EQ(kept.payload.toMap().value("d").toInt(), 1);
    // An oversized message is replaced by a fixed text and not shortened, and the code changes to
    // payload_too_large.
    expect_failure(normalize_enumerator_failure_result(QVX_control_result::failure(QString(4097, u'm'), {}),
                                                       "a.b", limits),
                   "payload_too_large", "instance enumerator for 'a.b' returned an oversized failure error");
    expect_failure(
        normalize_enumerator_failure_result(QVX_control_result::failure("m", QByteArray("b")), "a.b", limits),
        "provider_error", "instance enumerator for 'a.b' returned a non-JSON-compatible failure payload");

    QVX_control_instance_page_request request;
    request.provider_class = "a.b";
    request.limit = 10;
    // Exceptions must not escape into the router, so they are turned into failures. For a
    // std::exception the text of what() is appended.
    expect_failure(
        call_enumerator([](const auto&) -> QVX_control_instance_page { throw std::runtime_error("bang"); },
                        request, 1, limits),
        "handler_failed", "instance enumerator for 'a.b' threw: bang");
    // A thrown int has no what(), so the message ends after "threw". Handling std::exception alone
    // would let this one through.
    expect_failure(
        call_enumerator([](const auto&) -> QVX_control_instance_page { throw 5; }, request, 1, limits),
        "handler_failed", "instance enumerator for 'a.b' threw");
}

// A lookup succeeds with true or false as its payload. It fails when the enumerator misbehaves or
// time runs out, because absence has not been proven then.
TEST(control_rules, instance_lookup_pages_until_found_or_proven_absent)
{
    int calls = 0;
    const QVX_control_instance_enumerator two_pages =
        [&calls](const QVX_control_instance_page_request& request) {
            ++calls;
            // A lookup asks for the largest page allowed, which keeps the number of enumerator
            // calls low.
            EXPECT_EQ(request.limit, 100);
            return request.cursor.isEmpty() ? page_of({"a"}, "p2") : page_of({"b"});
        };
    // The first page holds just "a", so the lookup follows cursor "p2" and finds "b" on the second
    // call.
    EXPECT_EQ(lookup(two_pages, "b").payload, QVariant(true));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lookup(two_pages, "zz").payload, QVariant(false));
    EXPECT_EQ(lookup([](const auto&) { return QVX_control_instance_page(); }, "x").payload, QVariant(false));

    // The counter still holds the calls made by the lookups above, so it has to be reset before
    // the next count.
    calls = 0;
    // The first page hands out cursor "same", and the page requested with it hands out "same"
    // again. The lookup stops after that second call instead of looping.
    const QVX_control_instance_enumerator repeating = [&calls](const QVX_control_instance_page_request&) {
        ++calls;
        return page_of({"a"}, "same");
    };
    expect_failure(lookup(repeating, "x"), "provider_error",
                   "instance enumerator for 'a.b' repeated cursor 'same'");
    EXPECT_EQ(calls, 2);

    calls = 0;
    // Each cursor is new, so detecting repeats cannot end this walk and the cap of 128 pages has
    // to. At 100 instances per page, a lookup can therefore examine at most 12,800 instances.
    const QVX_control_instance_enumerator endless = [&calls](const QVX_control_instance_page_request&) {
        ++calls;
        return page_of({}, QString::number(calls));
    };
    expect_failure(lookup(endless, "x"), "provider_error",
                   "instance enumerator for 'a.b' exceeded lookup page limit");
    EXPECT_EQ(calls, 128);

    // One nanosecond of budget that started a second ago is already spent when the lookup reads
    // the real clock. Without the deadline rule the result would be a successful "absent", because
    // neither page lists "x".
    QVX_control_deadline_budget spent{1, std::chrono::steady_clock::now() - std::chrono::seconds(1)};
    expect_failure(find_instance(two_pages, "a.b", "x", "r", {}, spent, limits), "provider_unavailable",
                   "instance lookup for 'a.b:x' exceeded the request deadline");
}

// The order of the rules is part of the contract: a request with several faults gets the message
// for the first one in that order.
TEST(control_rules, subscription_validation_reports_the_first_breach)
{
    QVX_control_provider_event_subscription everything_wrong;
    everything_wrong.namespace_ = "Bad";
    everything_wrong.lease_generation = -1;
    expect_failure(validate_event_subscription_request(everything_wrong, {}, 65536), "bad_arguments",
                   "provider event subscription is missing a handler");
    // With a handler supplied, the bad namespace is reported next, although the lease generation
    // is invalid too.
    expect_failure(validate_event_subscription_request(everything_wrong, some_handler, 65536),
                   "bad_arguments", "invalid provider namespace 'Bad'");

    QVX_control_provider_event_subscription subscription = matching_subscription();
    EXPECT_TRUE(validate_event_subscription_request(subscription, some_handler, 65536).ok);
    subscription.event_type = "9x";
    expect_failure(validate_event_subscription_request(subscription, some_handler, 65536), "bad_arguments",
                   "invalid provider event type '9x'");
    // Starting again from a valid subscription removes the previous fault, which would otherwise
    // be reported first.
    subscription = matching_subscription();
    subscription.lease_generation = -1;
    expect_failure(validate_event_subscription_request(subscription, some_handler, 65536), "bad_arguments",
                   "invalid lease generation -1 for provider class 'qvx.text.documents'");
    subscription = matching_subscription();
    // 65529 characters plus the 8 bytes around them make 65537, one byte over the limit passed in.
    subscription.filter = {{"f", QString(65537 - 8, u'f')}};
    expect_failure(validate_event_subscription_request(subscription, some_handler, 65536),
                   "payload_too_large", "provider event filter is too large");
    // The same kind of value in instance metadata gives provider_error. Here the caller supplied
    // it, so the code is bad_arguments.
    subscription.filter = {{"f", QByteArray("b")}};
    expect_failure(validate_event_subscription_request(subscription, some_handler, 65536), "bad_arguments",
                   "provider event filter is not JSON-compatible");
}

TEST(control_rules, event_validation)
{
    QVX_control_provider_event event = valid_event();
    EXPECT_TRUE(validate_provider_event_request(event, 65536).ok);
    // An event must name its type, unlike a subscription, where an empty type means any. Missing
    // and malformed types get separate messages.
    event.event_type.clear();
    expect_failure(validate_provider_event_request(event, 65536), "bad_arguments",
                   "provider event type is missing");
    event.event_type = "1x";
    expect_failure(validate_provider_event_request(event, 65536), "bad_arguments",
                   "invalid provider event type '1x'");

    event = valid_event();
    // 4096 characters is the longest correlation id accepted; the one appended below makes it
    // 4097.
    event.correlation_id = QString(4096, u'c');
    EXPECT_TRUE(validate_provider_event_request(event, 65536).ok);
    event.correlation_id += u'c';
    expect_failure(validate_provider_event_request(event, 65536), "payload_too_large",
                   "provider event 'changed' correlation id is too large");

    event = valid_event();
    // The payload limit applies to the encoded JSON: 65528 characters and 8 bytes of structure
    // give exactly 65536.
    event.payload = {{"p", QString(65536 - 8, u'p')}};
    EXPECT_TRUE(validate_provider_event_request(event, 65536).ok);
    event.payload = {{"p", QString(65537 - 8, u'p')}};
    expect_failure(validate_provider_event_request(event, 65536), "payload_too_large",
                   "provider event 'changed' payload is too large");
    event.payload = {{"p", QByteArray("b")}};
    expect_failure(validate_provider_event_request(event, 65536), "bad_arguments",
                   "provider event 'changed' payload is not JSON-compatible");
    event = valid_event();
    // The instance id is optional, so its grammar is applied when one is present.
    event.instance_id = "a:b";
    expect_failure(validate_provider_event_request(event, 65536), "bad_arguments",
                   "invalid instance id 'a:b'");
}

TEST(control_rules, event_matching)
{
    QVX_control_provider_event event = valid_event();
    event.instance_id = "doc1";
    event.payload = {{"path", "/a"}, {"n", 1}};
    const QVX_control_provider_event_subscription open = matching_subscription();
    EXPECT_TRUE(provider_event_matches_subscription(event, open));

    // Each case changes one field of a subscription that already matches, so the result depends on
    // that field alone.
    const struct {
        const char* what;
        std::function<void(QVX_control_provider_event_subscription&)> change;
        bool matches;
    } cases[] = {
        {"other namespace", [](auto& s) { s.namespace_ = "qvx.other"; }, false},
        {"other class", [](auto& s) { s.provider_class = "qvx.text.other"; }, false},
        {"same instance", [](auto& s) { s.instance_id = "doc1"; }, true},
        {"other instance", [](auto& s) { s.instance_id = "doc2"; }, false},
        {"same type", [](auto& s) { s.event_type = "changed"; }, true},
        {"other type", [](auto& s) { s.event_type = "closed"; }, false},
        {"filter equal",
         [](auto& s) {
             // The event also carries "path", which the filter does not mention. Keys outside the
             // filter do not affect the match.
             s.filter = {{"n", 1}};
         },
         true},
        {"filter different",
         [](auto& s) {
             s.filter = {{"n", 2}};
         },
         false},
        {"filter key absent even for null",
         [](auto& s) {
             // Looking up a missing key in a QVariantMap returns an invalid QVariant, which would
             // compare equal to this one. The match must therefore test that the key exists before
             // comparing values.
             s.filter = {{"gone", QVariant()}};
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        QVX_control_provider_event_subscription subscription = open;
        c.change(subscription);
        EXPECT_EQ(provider_event_matches_subscription(event, subscription), c.matches) << c.what;
    }

    // A directed event misses a subscriber without a session, and reaches only its own session.
    event.target_session_id = "s1";
    EXPECT_FALSE(provider_event_matches_subscription(event, open));
    QVX_control_provider_event_subscription own_session = open;
    own_session.subscriber.caller_session_id = "s1";
    EXPECT_TRUE(provider_event_matches_subscription(event, own_session));
    own_session.subscriber.caller_session_id = "s2";
    EXPECT_FALSE(provider_event_matches_subscription(event, own_session));
}
