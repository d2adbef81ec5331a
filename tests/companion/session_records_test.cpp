/*
 * Checks the validation of session records and event payloads, the parsing of session wire words,
 * the attention ranking and the limits on terminal input. The record tests start from one valid
 * record, change a member and compare code, path and message of the returned error with the
 * expected ones. Event payloads go through the same record checks, reached through their
 * collection, and add rules about count and repeated identities. The later tests call small
 * predicates at and just beyond their limits. A default Protocol_error means that the input
 * passed.
 */
#include "companion/session_records.h"
#include "companion/session_vocabulary.h"
#include "companion/terminal_input_rules.h"
#include "protocol_test_support.h"
#include "storage_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

namespace sorvane::companion {

namespace {

using Code = Protocol_error_code;
using test::valid_session_record;

// The validator puts this prefix before the member name in its errors. The index is only text
// here; no array stands behind it.
const QString path = QStringLiteral("payload.sessions[3]");

// One change to a valid record and the error it must cause.
struct Member_case {
    const char* member;
    QJsonValue value; // undefined removes the member
    Code code;
    const char* message;
};

// Validates a fresh valid record in which one member is replaced, or removed if the value is
// undefined. As the rest of the record passes, a returned error belongs to that change.
Protocol_error check_with(const char* member, const QJsonValue& value)
{
    QJsonObject record = valid_session_record();
    if (value.isUndefined())
        record.remove(QLatin1String(member));
    else
        record.insert(QLatin1String(member), value);
    return validate_complete_session_record(record, path);
}

QString member_path(const char* member)
{
    return path + QLatin1Char('.') + QLatin1String(member);
}

TEST(Session_records, a_valid_record_and_its_optional_members_pass)
{
    EXPECT_EQ(validate_complete_session_record(valid_session_record(), path), Protocol_error{});
    // Adds the optional members, several of them at the end of their range, to show that they are
    // accepted together.
    QJsonObject full = valid_session_record();
    full.insert("run_id", "0d6f3c52-55e2-4a5e-8d6b-3f0e1b2c4d5e");
    // This is the largest unsigned 64-bit number. It travels as text because a JSON number read as
    // a double cannot hold it exactly.
    full.insert("runtime_session_id", "18446744073709551615");
    full.insert("generation", "g7");
    full.insert("repository_id", "0d6f3c52-55e2-4a5e-8d6b-3f0e1b2c4d5f");
    full.insert("card_key", "0d6f3c52-55e2-4a5e-8d6b-3f0e1b2c4d60");
    full.insert("title_sources", QJsonObject{{"version", 2},
                                             {"fallback_title", ""},
                                             {"agent_title", "a"},
                                             {"native_title", "n"},
                                             {"manual_title", ""}});
    // The two counts have different limits, 4097 for all tasks and 4096 for the completed ones,
    // and both stand at their limit here.
    full.insert("task_count", 4097);
    full.insert("completed_task_count", 4096);
    full.insert("read_only", true);
    full.insert("phase_age_ms", 9007199254740991.0);
    full.insert("activity_age_ms", 0);
    full.insert("session_age_ms", 1);
    // Members the validator does not know must not make a record fail, so a newer sender can add
    // some.
    full.insert("unknown_member", "ignored");
    // This word is accepted as a lifecycle although it parses to running, as the vocabulary test
    // below shows.
    full.insert("lifecycle", "awaiting_input");
    EXPECT_EQ(validate_complete_session_record(full, path), Protocol_error{});
}

TEST(Session_records, each_member_is_refused_when_absent_mistyped_or_out_of_bounds)
{
    const QString identity = QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33");
    const QJsonValue absent = QJsonValue(QJsonValue::Undefined);
    // The table also fixes the order of the checks. An identity of 37 characters fails on length,
    // the same one in upper case on its form, and a lone surrogate on its Unicode before the form
    // is looked at. For the decimal member, 18446744073709551616 still has 20 digits and fails
    // only on the range; "0" is refused with the same message. The evidence members share one
    // message that does not name the member, so the path is what tells them apart.
    const Member_case cases[] = {
        {"session_id", absent, Code::missing_field, "required field is missing"},
        {"session_id", 5, Code::invalid_field_type, "field must be a string"},
        {"session_id", "", Code::field_out_of_range, "field must not be empty"},
        {"session_id", QString(identity + "0"), Code::string_limit_exceeded,
         "string value exceeds 36 characters"},
        {"session_id", identity.toUpper(), Code::field_out_of_range, "field must be a canonical identity"},
        {"session_id", QString(QChar(0xD800)), Code::field_out_of_range,
         "field must contain valid Unicode scalar values"},
        {"run_id", "not-an-identity", Code::field_out_of_range, "field must be a canonical identity"},
        {"launcher_id", QString(257, u'l'), Code::string_limit_exceeded,
         "string value exceeds 256 characters"},
        {"role", "", Code::field_out_of_range, "field must not be empty"},
        {"role", QString(65, u'r'), Code::string_limit_exceeded, "string value exceeds 64 characters"},
        {"title", QString(121, u't'), Code::string_limit_exceeded, "string value exceeds 120 characters"},
        {"lifecycle", "sleeping", Code::invalid_message,
         "lifecycle is outside the shared session vocabulary"},
        {"phase", "Working", Code::invalid_message, "phase is outside the shared session vocabulary"},
        {"outcome", "won", Code::invalid_message, "outcome is outside the shared session vocabulary"},
        {"phase_evidence", "maybe", Code::invalid_message,
         "evidence is outside the shared session vocabulary"},
        {"attention_evidence", "", Code::invalid_message,
         "evidence is outside the shared session vocabulary"},
        {"capability_mode", absent, Code::missing_field, "required field is missing"},
        {"runtime_session_id", "18446744073709551616", Code::invalid_decimal_sequence,
         "decimal value exceeds the unsigned 64-bit range"},
        {"runtime_session_id", "0", Code::invalid_decimal_sequence,
         "decimal value exceeds the unsigned 64-bit range"},
        {"runtime_session_id", "012", Code::invalid_decimal_sequence,
         "decimal value must use canonical digits"},
        {"runtime_session_id", "12a", Code::invalid_decimal_sequence,
         "decimal value must contain ASCII digits only"},
        {"runtime_session_id", "", Code::field_out_of_range, "field must not be empty"},
        {"runtime_session_id", 12, Code::invalid_field_type, "field must be a string"},
        {"repository_id", "x", Code::field_out_of_range, "field must be a canonical identity"},
        {"title_sources", "v2", Code::invalid_field_type, "title sources must be an object"},
        {"attention", absent, Code::missing_field, "required field is missing"},
        {"attention", "false", Code::invalid_field_type, "field must be a boolean"},
        {"repository_path_display", QString(1025, u'p'), Code::string_limit_exceeded,
         "display value exceeds 1024 UTF-8 bytes"},
        {"repository_path_complete", absent, Code::missing_field, "required field is missing"},
        {"repository_path_utf8_bytes", 10, Code::invalid_message,
         "complete summary byte count must match displayed bytes"},
        {"repository_path_utf8_bytes", -1, Code::field_out_of_range,
         "field must be an integer in [0, 9007199254740991]"},
        {"capabilities", absent, Code::missing_field, "required field is missing"},
        {"capabilities", QJsonObject(), Code::invalid_field_type, "field must be an array"},
        {"completed_task_count", 4097, Code::field_out_of_range, "field must be an integer in [0, 4096]"},
        {"completed_task_count", 1.5, Code::field_out_of_range, "field must be an integer in [0, 4096]"},
        {"completed_task_count", "1", Code::invalid_field_type, "field must be a JSON number"},
        {"task_count", 0, Code::field_out_of_range, "field must be an integer in [1, 4097]"},
        {"task_count", 4098, Code::field_out_of_range, "field must be an integer in [1, 4097]"},
        {"read_only", 1, Code::invalid_field_type, "field must be a boolean"},
        {"session_age_ms", 9007199254740992.0, Code::field_out_of_range,
         "field must be an integer in [0, 9007199254740991]"},
    };
    // The value is printed inside an array because a JSON document cannot have a bare string or
    // number at its top.
    for (const Member_case& c : cases) {
        EXPECT_EQ(check_with(c.member, c.value), (Protocol_error{c.code, member_path(c.member), c.message}))
            << c.member << " = "
            << QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).constData();
    }
}

// Each string member at, below and above its bounds, written out here rather than read from the tables.
TEST(Session_records, every_string_member_checks_presence_type_and_bounds)
{
    // Tells the test how to build a value of the right form at the length limit, since an identity
    // or a decimal cannot be a row of equal letters.
    enum class Form { text, identity, decimal };
    struct Row {
        const char* member;
        bool required;
        // Independent of whether the member is required: run_id must be present but may be empty,
        // while card_key may be absent but not empty.
        bool allow_empty;
        int maximum;
        Form form;
    };
    const Row rows[] = {
        {"session_id", true, false, 36, Form::identity},
        {"run_id", true, true, 36, Form::identity},
        {"launcher_id", true, true, 256, Form::text},
        {"account_id", true, true, 256, Form::text},
        {"role", true, false, 64, Form::text},
        {"title", true, true, 120, Form::text},
        {"capability_mode", true, false, 256, Form::text},
        {"runtime_session_id", false, false, 20, Form::decimal},
        {"generation", false, false, 256, Form::text},
        {"repository_id", false, false, 36, Form::identity},
        {"card_key", false, false, 36, Form::identity},
    };
    const QString identity = QStringLiteral("0d6f3c52-55e2-4a5e-8d6b-3f0e1b2c4d5e");
    for (const Row& row : rows) {
        // The identity has 36 characters and the decimal 20 digits, so both meet their maximum
        // exactly, and plain text is filled up to it. A new row with another maximum for either
        // form would need another value here.
        const QString at_bound = row.form == Form::identity  ? identity
                                 : row.form == Form::decimal ? QStringLiteral("18446744073709551615")
                                                             : QString(row.maximum, u'x');
        // One more character breaks the length and, for an identity or decimal, also the form or
        // range. The expected error is the one for length, so the length check has to come first.
        const QString above_bound =
            at_bound + (row.form == Form::text ? QStringLiteral("x") : QStringLiteral("1"));
        // A missing required member is an error at its own path; a missing optional one leaves the
        // record valid.
        const Protocol_error when_absent =
            row.required
                ? Protocol_error{Code::missing_field, member_path(row.member), "required field is missing"}
                : Protocol_error{};
        EXPECT_EQ(check_with(row.member, QJsonValue(QJsonValue::Undefined)), when_absent) << row.member;
        EXPECT_EQ(
            check_with(row.member, QJsonArray{}),
            (Protocol_error{Code::invalid_field_type, member_path(row.member), "field must be a string"}))
            << row.member;
        EXPECT_EQ(check_with(row.member, ""),
                  (row.allow_empty ? Protocol_error{}
                                   : Protocol_error{Code::field_out_of_range, member_path(row.member),
                                                    "field must not be empty"}))
            << row.member;
        EXPECT_EQ(check_with(row.member, at_bound), Protocol_error{}) << row.member;
        EXPECT_EQ(check_with(row.member, above_bound),
                  (Protocol_error{Code::string_limit_exceeded, member_path(row.member),
                                  QStringLiteral("string value exceeds %1 characters").arg(row.maximum)}))
            << row.member;
    }
    // These seven members take words from a fixed vocabulary. The overlong text is not such a word
    // either, yet the length error is expected, so the limit of 256 applies before the vocabulary
    // is searched.
    for (const char* member : {"lifecycle", "lifecycle_evidence", "phase", "phase_evidence", "outcome",
                               "outcome_evidence", "attention_evidence"}) {
        EXPECT_EQ(check_with(member, QString(257, u'x')),
                  (Protocol_error{Code::string_limit_exceeded, member_path(member),
                                  "string value exceeds 256 characters"}))
            << member;
        EXPECT_EQ(check_with(member, 1),
                  (Protocol_error{Code::invalid_field_type, member_path(member), "field must be a string"}))
            << member;
    }
}

// Each number member below, at and above both of its bounds.
TEST(Session_records, every_number_member_checks_presence_type_and_range)
{
    struct Row {
        const char* member;
        bool required;
        // The bounds are doubles because JSON numbers are. The largest one, 9007199254740991, is
        // the last integer below 2 to the power of 53, and up to there a double holds each integer
        // exactly.
        double minimum;
        double maximum;
    };
    const Row rows[] = {
        {"completed_task_count", true, 0, 4096},          {"task_count", false, 1, 4097},
        {"phase_age_ms", false, 0, 9007199254740991.0},   {"activity_age_ms", false, 0, 9007199254740991.0},
        {"session_age_ms", false, 0, 9007199254740991.0},
    };
    for (const Row& row : rows) {
        // The cast to an integer keeps the digits in the message; formatting the double itself
        // would print the large bound in exponent form.
        const QString message = QStringLiteral("field must be an integer in [%1, %2]")
                                    .arg(static_cast<qint64>(row.minimum))
                                    .arg(static_cast<qint64>(row.maximum));
        const Protocol_error when_absent =
            row.required
                ? Protocol_error{Code::missing_field, member_path(row.member), "required field is missing"}
                : Protocol_error{};
        EXPECT_EQ(check_with(row.member, QJsonValue(QJsonValue::Undefined)), when_absent) << row.member;
        // Text is not converted to a number, even if it holds a valid one.
        EXPECT_EQ(check_with(row.member, "1"),
                  (Protocol_error{Code::invalid_field_type, member_path(row.member),
                                  "field must be a JSON number"}))
            << row.member;
        EXPECT_EQ(check_with(row.member, row.minimum), Protocol_error{}) << row.member;
        EXPECT_EQ(check_with(row.member, row.maximum), Protocol_error{}) << row.member;
        EXPECT_EQ(check_with(row.member, row.minimum - 1),
                  (Protocol_error{Code::field_out_of_range, member_path(row.member), message}))
            << row.member;
        // For the large bound this gives 2 to the power of 53, which a double still represents, so
        // the value really differs from the maximum and has to be refused.
        EXPECT_EQ(check_with(row.member, row.maximum + 1),
                  (Protocol_error{Code::field_out_of_range, member_path(row.member), message}))
            << row.member;
    }
}

TEST(Session_records, nested_members_report_their_own_paths)
{
    QJsonObject record = valid_session_record();
    // The error names the element and not only the array. The first entry is valid in these three
    // cases, so a path ending in [1] shows that the faulty entry was counted correctly.
    record.insert("capabilities", QJsonArray{"sessions.read", 7});
    EXPECT_EQ(validate_complete_session_record(record, path),
              (Protocol_error{Code::invalid_field_type, path + ".capabilities[1]",
                              "capability name must be a string"}));
    record.insert("capabilities", QJsonArray{"sessions.read", "sessions.fly"});
    EXPECT_EQ(validate_complete_session_record(record, path),
              (Protocol_error{Code::unknown_capability, path + ".capabilities[1]",
                              "capability name is not supported"}));
    // Of two equal names the later one is reported, since the first is valid when it is reached.
    record.insert("capabilities", QJsonArray{"sessions.read", "sessions.read"});
    EXPECT_EQ(validate_complete_session_record(record, path),
              (Protocol_error{Code::invalid_message, path + ".capabilities[1]",
                              "capability name must not be repeated"}));

    const QString sources = path + ".title_sources";
    struct Case {
        QJsonObject sources;
        Protocol_error error;
    };
    // Version 1 passes with other members left unchecked, and 0 is out of range. Version 2 needs
    // its four titles: an object with only three of them is refused as a whole, while one that has
    // a fifth member under a wrong name is refused at the missing manual_title. An overlong title
    // is reported at its own path.
    const Case cases[] = {
        {{{"version", 1}, {"anything", 5}}, {}},
        {{{"version", 0}},
         {Code::field_out_of_range, sources + ".version", "field must be an integer in [1, 65535]"}},
        {{{"version", 2}, {"fallback_title", ""}, {"agent_title", ""}, {"native_title", ""}},
         {Code::invalid_message, sources, "title sources version 2 requires its four title strings"}},
        {{{"version", 2},
          {"fallback_title", ""},
          {"agent_title", QString(121, u'a')},
          {"native_title", ""},
          {"manual_title", ""}},
         {Code::string_limit_exceeded, sources + ".agent_title", "string value exceeds 120 characters"}},
        {{{"version", 2}, {"fallback_title", ""}, {"agent_title", ""}, {"native_title", ""}, {"other", ""}},
         {Code::missing_field, sources + ".manual_title", "required field is missing"}},
    };
    for (const Case& c : cases) {
        // Starts again from a valid record, because the one above still holds the repeated
        // capability and would fail for that.
        record = valid_session_record();
        record.insert("title_sources", c.sources);
        EXPECT_EQ(validate_complete_session_record(record, path), c.error)
            << QJsonDocument(c.sources).toJson(QJsonDocument::Compact).constData();
    }
}

TEST(Session_records, summaries_compare_byte_counts_with_the_displayed_text)
{
    struct Case {
        QString display;
        bool complete;
        qint64 bytes;
        bool passes;
    };
    // The accented letter is one character but two UTF-8 bytes. A complete summary must state
    // exactly the displayed bytes, so 2 passes and 1 fails. An incomplete one must state more than
    // is displayed, so 3 passes and 2 fails, as nothing would have been cut off.
    const Case cases[] = {
        {QStringLiteral("\u00e9"), true, 2, true},  {QStringLiteral("\u00e9"), true, 1, false},
        {QStringLiteral("\u00e9"), false, 3, true}, {QStringLiteral("\u00e9"), false, 2, false},
        {QString(1024, u'x'), true, 1024, true},    {QString(), true, 0, true},
    };
    for (const Case& c : cases) {
        QJsonObject record = valid_session_record();
        record.insert("diagnostic_preview", c.display);
        record.insert("diagnostic_complete", c.complete);
        record.insert("diagnostic_utf8_bytes", c.bytes);
        const Protocol_error error = validate_complete_session_record(record, path);
        EXPECT_EQ(!error.failed(), c.passes) << c.display.size() << " " << c.complete << " " << c.bytes;
        if (error.failed()) {
            // Text, flag and count are each valid alone, so the conflict is reported at the count.
            EXPECT_EQ(error.field_path, path + ".diagnostic_utf8_bytes");
        }
    }
}

// Each record gets a new identity because repeated ones in a collection are refused. The braces
// are left off as a canonical identity has none.
QJsonArray session_array(int count)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(valid_session_record(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    return records;
}

TEST(Session_records, event_payloads_check_their_collections)
{
    // The path is the event's name here, since the payload cannot be judged without knowing the
    // event.
    EXPECT_EQ(validate_event_payload(u"no.such.event", {}),
              (Protocol_error{Code::unknown_event, "name", "event name is not supported"}));
    // This event has no collection to check, so a payload with an unknown member passes.
    EXPECT_EQ(validate_event_payload(u"sessions.presentation.changed", {{"anything", 1}}), Protocol_error{});
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {}),
              (Protocol_error{Code::missing_field, "payload.sessions", "required field is missing"}));
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {{"sessions", QJsonObject()}}),
              (Protocol_error{Code::invalid_field_type, "payload.sessions", "field must be an array"}));
    // An empty collection is valid; only a missing one or one of another type is an error.
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {{"sessions", QJsonArray()}}), Protocol_error{});
    EXPECT_EQ(
        validate_event_payload(u"sessions.upserted", {{"sessions", QJsonArray{valid_session_record(), 3}}}),
        (Protocol_error{Code::invalid_field_type, "payload.sessions[1]",
                        "collection record must be an object"}));

    // The fourth record takes the identity of the second. The error points to index 3, where the
    // repetition shows, and not to index 1, where the identity first stood.
    QJsonArray repeated = session_array(3);
    repeated.append(valid_session_record(repeated.at(1).toObject().value("session_id").toString()));
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {{"sessions", repeated}}),
              (Protocol_error{Code::invalid_message, "payload.sessions[3].session_id",
                              "session_id must not be repeated"}));

    QJsonArray broken = session_array(4);
    QJsonObject fourth = broken.at(3).toObject();
    fourth.remove("session_id");
    // The array hands out a copy of its element, so the changed record has to be put back in its
    // place.
    broken.replace(3, fourth);
    EXPECT_EQ(
        validate_event_payload(u"sessions.upserted", {{"sessions", broken}}),
        (Protocol_error{Code::missing_field, "payload.sessions[3].session_id", "required field is missing"}));

    // Plain strings pass as log entries, so the count is limited here and the entries need not be
    // objects, unlike session records.
    const QJsonArray entries(QJsonArray::fromStringList(QStringList(32768, QStringLiteral("e"))));
    EXPECT_EQ(validate_event_payload(u"session_log.reset", {{"entries", entries}}), Protocol_error{});
    QJsonArray too_many = entries;
    // The extra entry is a number, but the answer concerns the limit: 32768 entries pass and 32769
    // do not.
    too_many.append(1);
    EXPECT_EQ(validate_event_payload(u"session_log.reset", {{"entries", too_many}}),
              (Protocol_error{Code::collection_limit_exceeded, "payload.entries",
                              "collection exceeds 32768 records"}));

    // The same limit with complete session records. Since their identities must differ, this also
    // runs the check for repetitions at its full size.
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {{"sessions", session_array(32768)}}),
              Protocol_error{});
    EXPECT_EQ(validate_event_payload(u"sessions.upserted", {{"sessions", session_array(32769)}}),
              (Protocol_error{Code::collection_limit_exceeded, "payload.sessions",
                              "collection exceeds 32768 records"}));
}

TEST(Session_vocabulary, wire_names_round_trip_and_parsers_are_exact)
{
    // Going from value to word and back must return the same value, which fails if two values
    // share a word or a value has none. The loop covers the values 0 to 15, so a new phase needs a
    // higher bound here and in the check for 16 below.
    for (int value = 0; value < 16; ++value) {
        const auto phase = static_cast<Session_phase>(value);
        EXPECT_EQ(session_phase_from_wire(session_phase_wire_name(phase)), phase);
    }
    for (int value = 0; value < 7; ++value) {
        const auto lifecycle = static_cast<Session_lifecycle>(value);
        EXPECT_EQ(session_lifecycle_from_wire(session_lifecycle_wire_name(lifecycle)), lifecycle);
    }
    for (int value = 0; value < 5; ++value) {
        const auto outcome = static_cast<Session_outcome>(value);
        EXPECT_EQ(session_outcome_from_wire(session_outcome_wire_name(outcome)), outcome);
    }
    EXPECT_TRUE(session_phase_wire_name(static_cast<Session_phase>(16)).isEmpty());
    // An accepted alias that is not written back: reading it yields running, whose own word is
    // used for output.
    EXPECT_EQ(session_lifecycle_from_wire(u"awaiting_input"), Session_lifecycle::running);
    EXPECT_EQ(session_lifecycle_from_wire(u"Running"), std::nullopt);
    EXPECT_EQ(session_lifecycle_from_wire(u" running"), std::nullopt);
    EXPECT_EQ(session_outcome_from_wire(u""), std::nullopt);
    // Six words are read as confirmed, so the original word cannot be recovered from the parsed
    // value. That is why evidence has no round trip above.
    for (const char16_t* word : {u"confirmed", u"task_lifecycle", u"task_terminal", u"terminal_lifecycle",
                                 u"provider_event", u"orchestration_store"})
        EXPECT_EQ(session_evidence_from_wire(word), Session_evidence::confirmed);
    EXPECT_EQ(session_evidence_from_wire(u"inferred"), Session_evidence::inferred);
    EXPECT_EQ(session_evidence_from_wire(u"none"), Session_evidence::none);
    // Empty text is not the same as "none": it is no valid evidence and gives no value.
    EXPECT_EQ(session_evidence_from_wire(u""), std::nullopt);
}

TEST(Session_vocabulary, attention_priority_ranks_sessions)
{
    struct Case {
        const char* name;
        QJsonObject changes;
        bool ended_override;
        const char16_t* mode;
        bool live_override;
        int priority;
    };
    // Only the phase and its evidence differ from the valid record; the other members repeat its
    // values so that the case does not depend on them.
    const QJsonObject quiet = {{"phase", "unknown"},
                               {"phase_evidence", "none"},
                               {"attention_evidence", "none"},
                               {"outcome", "none"},
                               {"outcome_evidence", "none"}};
    // Where conditions meet, the cases show which one decides. An ended session gives 1 or 2, or 3
    // for both kinds with the ended override. The live override brings confirmed attention from 3
    // down to 1. Attention counts only when confirmed, so inferred evidence stays at 1. A failed
    // outcome gives 1 although its phase is awaiting_input, which alone gives 2. The quiet mode
    // raises an unknown phase to 2 only if its evidence is none, and the mode word is compared
    // with its case.
    const Case cases[] = {
        {"closed", {{"lifecycle", "closed"}}, false, u"", false, 1},
        {"failed", {{"lifecycle", "failed"}}, false, u"", false, 2},
        {"closed, ended override", {{"lifecycle", "closed"}}, true, u"", false, 3},
        {"failed, ended override", {{"lifecycle", "failed"}}, true, u"", false, 3},
        {"unparsable lifecycle", {{"lifecycle", "?"}}, false, u"", false, 1},
        {"live override", {{"attention", true}, {"attention_evidence", "confirmed"}}, false, u"", true, 1},
        {"attention confirmed",
         {{"attention", true}, {"attention_evidence", "provider_event"}},
         false,
         u"",
         false,
         3},
        {"attention inferred",
         {{"attention", true}, {"attention_evidence", "inferred"}},
         false,
         u"",
         false,
         1},
        {"failed outcome", {{"outcome", "failed"}, {"phase", "awaiting_input"}}, false, u"", false, 1},
        {"awaiting input", {{"phase", "awaiting_input"}}, false, u"", false, 2},
        {"awaiting input lifecycle",
         {{"lifecycle", "awaiting_input"}, {"phase", "awaiting_input"}},
         false,
         u"",
         false,
         2},
        {"quiet and unknown", quiet, false, u"quiet", false, 2},
        {"quiet with inferred phase",
         {{"phase", "unknown"}, {"phase_evidence", "inferred"}},
         false,
         u"quiet",
         false,
         1},
        {"Quiet is not quiet", quiet, false, u"Quiet", false, 1},
    };
    for (const Case& c : cases) {
        QJsonObject record = valid_session_record();
        // The changes are laid over a running, working record, so members not named in a case keep
        // those values.
        for (auto change = c.changes.begin(); change != c.changes.end(); ++change)
            record.insert(change.key(), change.value());
        EXPECT_EQ(session_attention_priority(record, c.ended_override, QStringView(c.mode), c.live_override),
                  c.priority)
            << c.name;
    }
}

TEST(Terminal_input_rules, predicates_hold_their_bounds)
{
    EXPECT_TRUE(is_terminal_input_version_supported(5));
    EXPECT_FALSE(is_terminal_input_version_supported(4));
    // A key name may carry one shift prefix and is written in lower case. A second prefix, a
    // prefix without a key and a function key above f12 are refused.
    EXPECT_TRUE(is_terminal_input_key_name(u"shift+f12"));
    EXPECT_TRUE(is_terminal_input_key_name(u"page_down"));
    EXPECT_FALSE(is_terminal_input_key_name(u"Shift+f12"));
    EXPECT_FALSE(is_terminal_input_key_name(u"shift+shift+f12"));
    EXPECT_FALSE(is_terminal_input_key_name(u"f13"));
    EXPECT_FALSE(is_terminal_input_key_name(u"shift+"));

    EXPECT_TRUE(is_terminal_input_text(u"hello \u00e9"));
    // Typed text excludes control characters, tab and delete among them, and must not be empty.
    // Pasted text below does allow line breaks and tabs.
    EXPECT_FALSE(is_terminal_input_text(u"\t"));
    EXPECT_FALSE(is_terminal_input_text(u"a\u007fb"));
    EXPECT_FALSE(is_terminal_input_text(u""));
    EXPECT_TRUE(is_terminal_input_text(QString(1024, u'x')));
    // The limit counts UTF-8 bytes: 1023 letters and one accented letter are 1024 characters but
    // 1025 bytes.
    EXPECT_FALSE(is_terminal_input_text(QString(QString(1023, u'x') + QChar(0x00e9))));
    // A lone surrogate is not a character and has no valid UTF-8 form, so it cannot be sent.
    EXPECT_FALSE(is_terminal_input_text(QString(QChar(0xD800))));

    EXPECT_TRUE(is_terminal_input_paste(QString(24576, u'x')));
    EXPECT_FALSE(is_terminal_input_paste(QString(24577, u'x')));
    EXPECT_TRUE(is_terminal_input_paste(u"line\nline\t"));

    // The first number may go down to -1048576, the second may not be negative, and the third may
    // reach 2, the length of "ab", but not 3. The two texts may have 16384 characters each; one
    // more in the second is refused.
    EXPECT_TRUE(is_terminal_input_method_event(u"ab", u"", -1048576, 1048576, 2));
    EXPECT_FALSE(is_terminal_input_method_event(u"ab", u"", -1048577, 0, 0));
    EXPECT_FALSE(is_terminal_input_method_event(u"ab", u"", 0, -1, 0));
    EXPECT_FALSE(is_terminal_input_method_event(u"ab", u"", 0, 0, 3));
    EXPECT_TRUE(is_terminal_input_method_event(QString(16384, u'a'), QString(16384, u'b'), 0, 0, 0));
    EXPECT_FALSE(is_terminal_input_method_event(QString(16384, u'a'), QString(16385, u'b'), 0, 0, 0));

    // Exactly one character is accepted. The refused backquote lies in ASCII between the
    // underscore and the letter a, both accepted, so the permitted characters are not one unbroken
    // range. Upper-case letters are refused, not converted.
    EXPECT_TRUE(is_terminal_input_control_character(u"a"));
    EXPECT_TRUE(is_terminal_input_control_character(u"["));
    EXPECT_TRUE(is_terminal_input_control_character(u"_"));
    EXPECT_TRUE(is_terminal_input_control_character(u" "));
    EXPECT_FALSE(is_terminal_input_control_character(u"A"));
    EXPECT_FALSE(is_terminal_input_control_character(u"ab"));
    EXPECT_FALSE(is_terminal_input_control_character(u"`"));
}

}
}
