/*
 * Pins the shared vocabulary of the protocol: identities, capability, event and operation names,
 * size limits, and the negotiation of capability versions. Most tests run a table of inputs
 * through one function and compare the full result, so error code, field path and message all
 * count as fixed behaviour. The version tests follow the negotiation: offers are validated, a
 * version is selected per capability, and the selection is checked against the offer. A default
 * Protocol_error stands for success throughout.
 */
#include "companion/capability_versions.h"
#include "companion/protocol_vocabulary.h"
#include "protocol_test_support.h"
#include "storage_test_support.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;

TEST(Companion_vocabulary, canonical_identities_are_lower_case_hyphenated_and_not_nil)
{
    struct Case {
        QString text;
        bool canonical;
    };
    // After the valid form, each entry breaks one rule: the nil value, an upper-case digit,
    // braces, no hyphens, one digit short, a letter that is not hexadecimal, and no text at all.
    const Case cases[] = {
        {QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33"), true},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), false},
        {QStringLiteral("4F1C2A9E-8d3b-4c7a-9e15-6b2d0f8a1c33"), false},
        {QStringLiteral("{4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33}"), false},
        {QStringLiteral("4f1c2a9e8d3b4c7a9e156b2d0f8a1c33"), false},
        {QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c3"), false},
        {QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c3g"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_canonical_identity(c.text), c.canonical) << qPrintable(c.text);

    // An empty identity gives a fixed word; other text gives 16 lower-case hexadecimal digits,
    // even if it is not canonical. The value for "abc" is the first 8 bytes of its SHA-256 digest,
    // so the tag can be compared between logs without showing the identity.
    EXPECT_EQ(diagnostic_identity_tag(QString()), QStringLiteral("none"));
    const QString tag = diagnostic_identity_tag(QStringLiteral("anything, canonical or not"));
    EXPECT_EQ(tag.size(), 16);
    EXPECT_EQ(tag, tag.toLower());
    EXPECT_EQ(diagnostic_identity_tag(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
}

TEST(Companion_vocabulary, capability_names_follow_their_grammar)
{
    struct Case {
        QString name;
        bool valid;
    };
    // A name has 1 to 64 characters and starts with a lower-case letter; digits, dots, underscores
    // and hyphens may follow. The entries with 64 and 65 letters mark the upper bound, and the
    // accented letter shows that only ASCII counts.
    const Case cases[] = {
        {QStringLiteral("a"), true},          {QString(64, u'a'), true},
        {QStringLiteral("a1.b_c-d"), true},   {QString(), false},
        {QString(65, u'a'), false},           {QStringLiteral("Abc"), false},
        {QStringLiteral("aBc"), false},       {QStringLiteral("1abc"), false},
        {QStringLiteral("_abc"), false},      {QStringLiteral("a b"), false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_capability_name(c.name), c.valid) << qPrintable(c.name);
}

TEST(Companion_vocabulary, tables_sizes_and_names)
{
    // The limits are 2 MiB and 48 MiB. An unknown class gets the smaller one, so a bad value
    // cannot widen what is accepted.
    EXPECT_EQ(maximum_message_bytes(Message_size_class::standard), 2097152);
    EXPECT_EQ(maximum_message_bytes(Message_size_class::large), 50331648);
    EXPECT_EQ(maximum_message_bytes(static_cast<Message_size_class>(7)), 2097152);

    EXPECT_EQ(protocol_error_code_name(Code::invalid_state_transition),
              QStringLiteral("invalid_state_transition"));
    // Values outside the enumeration, negative ones included, give a fixed name instead of reading
    // past a table.
    EXPECT_EQ(protocol_error_code_name(static_cast<Code>(22)), QStringLiteral("invalid_protocol_error"));
    EXPECT_EQ(protocol_error_code_name(static_cast<Code>(-1)), QStringLiteral("invalid_protocol_error"));

    EXPECT_EQ(snapshot_collection_name(Snapshot_collection::launchers), QStringLiteral("launchers"));
    EXPECT_EQ(snapshot_collection_name(static_cast<Snapshot_collection>(4)), QStringLiteral("invalid"));
    EXPECT_EQ(snapshot_collection_from_name(u"accounts"), Snapshot_collection::accounts);
    EXPECT_EQ(snapshot_collection_from_name(u"Accounts"), std::nullopt);

    // The same lookup exists for UTF-16 and for byte text and must agree. The name that lacks its
    // last letter gets the standard class, so a prefix is not a match.
    EXPECT_EQ(event_message_size_class(u"repositories.replaced"), Message_size_class::large);
    EXPECT_EQ(event_message_size_class(QByteArrayView("repositories.replaced")), Message_size_class::large);
    EXPECT_EQ(event_message_size_class(QByteArrayView("repositories.replace")), Message_size_class::standard);
    EXPECT_EQ(event_message_size_class(QByteArrayView()), Message_size_class::standard);
    EXPECT_EQ(event_message_size_class(u"no.such.event"), Message_size_class::standard);
    EXPECT_EQ(maximum_event_binary_payload_bytes(u"session_log.terminal_video"), 1048576);
    // Zero is the answer both for a known event without binary data and for an unknown one, so the
    // number alone does not tell them apart.
    EXPECT_EQ(maximum_event_binary_payload_bytes(u"sessions.upserted"), 0);
    EXPECT_EQ(maximum_event_binary_payload_bytes(u"no.such.event"), 0);

    EXPECT_EQ(allowed_capability_names().front(), QStringLiteral("connection.ownership"));
    EXPECT_EQ(allowed_event_names().back(), QStringLiteral("session_log.terminal_video"));
    EXPECT_EQ(allowed_operation_names().back(), QStringLiteral("terminal.video.close"));
    EXPECT_TRUE(is_allowed_capability_name(QStringLiteral("installation.read")));
    EXPECT_FALSE(is_allowed_capability_name(QStringLiteral("Installation.read")));
    EXPECT_TRUE(is_allowed_event_name(QStringLiteral("installation.name")));
    EXPECT_TRUE(is_allowed_operation_name(QStringLiteral("terminal.video.open")));
    EXPECT_FALSE(is_allowed_operation_name(QStringLiteral("terminal.video")));

    // The list is gathered by walking the operation table, so the comparison fixes both which
    // operations change state and their order. A new mutating operation has to be added here.
    QStringList mutating;
    for (const QString& name : allowed_operation_names()) {
        if (is_mutating_operation(name))
            mutating.append(name);
    }
    EXPECT_EQ(mutating, (QStringList{"sessions.readiness.attend", "sessions.actions.submit", "session.launch",
                                     "sessions.message", "workflows.dispatch", "terminal.input",
                                     "terminal.selection", "terminal.mouse_click"}));
    // An unknown name counts as not mutating, so false does not mean that the operation exists.
    EXPECT_FALSE(is_mutating_operation(QStringLiteral("unknown.operation")));
}

// Builds offers named cap00, cap01 and so on, each with versions 1 up to the given number. For
// example, offers_of(2, 3) yields two names with the list 1, 2, 3 each.
QMap<QString, QList<int>> offers_of(int capabilities, int versions_each)
{
    QMap<QString, QList<int>> offers;
    for (int i = 0; i < capabilities; ++i) {
        QList<int> versions;
        for (int v = 1; v <= versions_each; ++v)
            versions.append(v);
        offers.insert(QStringLiteral("cap%1").arg(i, 2, 10, QLatin1Char('0')), versions);
    }
    return offers;
}

TEST(Capability_versions, offers_are_checked_in_key_order_at_their_paths)
{
    struct Case {
        const char* name;
        QMap<QString, QList<int>> offers;
        Protocol_error error;
    };
    const QString p = QStringLiteral("hello.capability_versions");
    // A capability may offer 8 versions and all offers together 256: 32 times 8 just fits, while
    // 33 times 8 makes 264. The total is reported at the path of the whole map, the other faults
    // at the capability. In the case with two bad entries "A" sorts before "b" in the map, so its
    // grammar error is the one returned.
    const Case cases[] = {
        {"empty", {}, {}},
        {"8 versions", {{"a", {1, 2, 3, 4, 5, 6, 7, 8}}}, {}},
        {"9 versions",
         {{"a", {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         {Code::collection_limit_exceeded, p + ".a", "capability offer exceeds 8 versions"}},
        {"32 x 8 versions", offers_of(32, 8), {}},
        {"33 x 8 versions",
         offers_of(33, 8),
         {Code::collection_limit_exceeded, p, "capability offers exceed 256 total versions"}},
        {"repeated",
         {{"a", {1, 1}}},
         {Code::invalid_message, p + ".a", "capability version must not be repeated"}},
        {"zero",
         {{"a", {0}}},
         {Code::field_out_of_range, p + ".a", "capability version is outside [1, 65535]"}},
        {"above range",
         {{"a", {65536}}},
         {Code::field_out_of_range, p + ".a", "capability version is outside [1, 65535]"}},
        {"empty list",
         {{"a", {}}},
         {Code::field_out_of_range, p + ".a", "capability offer must not be empty"}},
        {"bad grammar first by key order",
         {{"b", {0}}, {"A", {1}}},
         {Code::field_out_of_range, p + ".A", "capability name has an invalid grammar"}},
        {"unknown but grammatical names pass", {{"future.capability", {3}}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate_capability_version_offers(c.offers, p), c.error) << c.name;

    // A selection holds one version per name and follows the same grammar and range as an offer,
    // here with both ends of the range accepted.
    EXPECT_EQ(validate_capability_version_selection({{"a", 65535}, {"b", 1}}, p), Protocol_error{});
    EXPECT_EQ(
        validate_capability_version_selection({{"a", 0}}, p),
        (Protocol_error{Code::field_out_of_range, p + ".a", "capability version is outside [1, 65535]"}));
    EXPECT_EQ(validate_capability_version_selection({{"A", 1}}, p),
              (Protocol_error{Code::field_out_of_range, p + ".A", "capability name has an invalid grammar"}));
}

TEST(Capability_versions, the_server_selects_the_highest_common_version_and_the_client_checks_it)
{
    const QSet<QString> both = {QStringLiteral("a"), QStringLiteral("b")};
    struct Case {
        const char* name;
        QMap<QString, QList<int>> offers;
        QMap<QString, QList<int>> supported;
        QSet<QString> first;
        QMap<QString, int> selection;
    };
    // The highest version in both lists wins, whatever their order: an offer of 5, 1, 4 against 2,
    // 4, 1 shares 1 and 4 and gives 4. A name without a common version is left out, which is not
    // an error. A name missing from the third argument is dropped, and an invalid offer selects
    // nothing.
    const Case cases[] = {
        {"highest common", {{"a", {1, 2, 3}}}, {{"a", {3, 2}}}, both, {{"a", 3}}},
        {"order does not matter", {{"a", {3, 1, 2}}}, {{"a", {1, 2, 3}}}, both, {{"a", 3}}},
        {"highest common below the offer's top", {{"a", {5, 1, 4}}}, {{"a", {2, 4, 1}}}, both, {{"a", 4}}},
        {"nothing in common", {{"a", {1, 2, 3}}}, {{"a", {4}}}, both, {}},
        {"not supported", {{"a", {1}}}, {{"b", {1}}}, both, {}},
        {"outside a name set",
         {{"a", {1}}, {"b", {1}}},
         {{"a", {1}}, {"b", {1}}},
         {QStringLiteral("b")},
         {{"b", 1}}},
        {"empty name set", {{"a", {1}}}, {{"a", {1}}}, {}, {}},
        {"invalid offer", {{"a", {1, 1}}}, {{"a", {1}}}, both, {}},
    };
    for (const Case& c : cases) {
        const QMap<QString, int> selection = select_capability_versions(c.offers, c.supported, c.first, both);
        EXPECT_EQ(selection, c.selection) << c.name;
        // The match is asserted only for valid offers, because the check refuses an invalid offer
        // even when the selection is empty.
        if (!validate_capability_version_offers(c.offers, QString()).failed()) {
            EXPECT_TRUE(capability_selection_matches_offer(c.offers, selection)) << c.name;
        }
    }

    const QMap<QString, QList<int>> offers = {{"a", {1, 2}}};
    EXPECT_TRUE(capability_selection_matches_offer(offers, {{"a", 2}}));
    // The client accepts a lower version than the highest it offered; it checks only that the
    // version was on offer, since it cannot know what the server supports.
    EXPECT_TRUE(capability_selection_matches_offer(offers, {{"a", 1}}));
    EXPECT_TRUE(capability_selection_matches_offer(offers, {}));
    EXPECT_FALSE(capability_selection_matches_offer(offers, {{"a", 3}}));
    EXPECT_FALSE(capability_selection_matches_offer(offers, {{"b", 1}}));
    EXPECT_FALSE(capability_selection_matches_offer({{"a", {1, 1}}}, {}));
    EXPECT_FALSE(capability_selection_matches_offer(offers, {{"a", 0}}));
}

TEST(Capability_versions, envelope_headers_are_read_strictly)
{
    struct Case {
        const char* name;
        QJsonValue value;
        Code code;
        QString message;
    };
    // Presence is checked before type and type before value, each with its own code. All of these
    // errors carry the path of the envelope itself, not of its member. A version of 1.5 is refused
    // rather than cut to 1.
    const Case cases[] = {
        {"not an object", QJsonValue(5), Code::invalid_field_type, "capability envelope must be an object"},
        {"no version", QJsonObject{{"name", "x"}}, Code::missing_field,
         "capability envelope requires name and version"},
        {"name not a string", QJsonObject{{"name", 5}, {"version", 1}}, Code::invalid_field_type,
         "capability envelope name/version types are invalid"},
        {"version a string", QJsonObject{{"name", "x"}, {"version", "1"}}, Code::invalid_field_type,
         "capability envelope name/version types are invalid"},
        {"fractional version", QJsonObject{{"name", "connection.handover"}, {"version", 1.5}},
         Code::field_out_of_range, "capability envelope name/version is invalid"},
        {"version 0", QJsonObject{{"name", "x"}, {"version", 0}}, Code::field_out_of_range,
         "capability envelope name/version is invalid"},
        {"version 65536", QJsonObject{{"name", "x"}, {"version", 65536}}, Code::field_out_of_range,
         "capability envelope name/version is invalid"},
        {"bad name", QJsonObject{{"name", "X"}, {"version", 1}}, Code::field_out_of_range,
         "capability envelope name/version is invalid"},
    };
    for (const Case& c : cases) {
        const Capability_envelope_header_result result =
            decode_capability_envelope_header(c.value, "capability");
        EXPECT_FALSE(result.header) << c.name;
        EXPECT_EQ(result.error, (Protocol_error{c.code, "capability", c.message})) << c.name;
    }
    // Further members are ignored, and 65535 is still accepted as the top of the range.
    const Capability_envelope_header_result ok = decode_capability_envelope_header(
        QJsonObject{{"name", "connection.handover"}, {"version", 65535}, {"extra", true}}, "capability");
    ASSERT_TRUE(ok.header);
    EXPECT_EQ(ok.header->name, QStringLiteral("connection.handover"));
    EXPECT_EQ(ok.header->version, 65535);
    EXPECT_FALSE(ok.error.failed());
}

}
}
