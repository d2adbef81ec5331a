/*
 * Checks JSON session records and event payloads and reports the first failure as an error code, a
 * member path and a message. An event's descriptor decides whether its payload holds a collection
 * and whether the elements must be full session records. A full record passes string limits first,
 * then title sources, vocabularies, summaries, capabilities and counters; the later steps read
 * strings leniently and depend on the earlier ones. A separate ranking turns a record, possibly
 * incomplete, into an attention priority without reporting errors.
 */
#include "companion/session_records.h"

#include "companion/protocol_vocabulary.h"
#include "companion/session_vocabulary.h"
#include "companion/wire_text.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;
using Field = Session_record_string_field;

// 2^53 - 1: up to here a double, the type in which numbers are read below, holds every whole
// number exactly, so the cast back to qint64 loses nothing.
constexpr qint64 maximum_exact_integer = 9007199254740991;
constexpr qint64 maximum_string_utf8_bytes = 262144;
constexpr qint64 maximum_display_utf8_bytes = 1024;
constexpr qsizetype maximum_collection_records = 32768;

Protocol_error missing(const QString& path)
{
    return protocol_error(Code::missing_field, path, QStringLiteral("required field is missing"));
}

// Runs from presence and type to content, so each check can assume the ones above it. An absent
// optional member passes, but a JSON null does not: it is neither undefined nor a string, so it
// gives invalid_field_type even where the member is optional.
Protocol_error validate_session_record_string(const QJsonObject& record, const QString& path,
                                              const Field& field)
{
    const QLatin1String name(field.name);
    // Paths are built only for a failure: a valid record of many members builds none.
    const auto member_path = [&] { return record_field_path(path, name); };
    const QJsonValue value = record.value(name);
    if (value.isUndefined())
        return field.required ? missing(member_path()) : Protocol_error{};
    if (!value.isString())
        return protocol_error(Code::invalid_field_type, member_path(),
                              QStringLiteral("field must be a string"));
    const QString text = value.toString();
    // A QString can hold an unpaired surrogate, which has no UTF-8 form; refusing it here means
    // the byte count below measures only well-formed text.
    if (!QStringView(text).isValidUtf16())
        return protocol_error(Code::field_out_of_range, member_path(),
                              QStringLiteral("field must contain valid Unicode scalar values"));
    if (text.isEmpty() && !field.allow_empty)
        return protocol_error(Code::field_out_of_range, member_path(),
                              QStringLiteral("field must not be empty"));
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane counts
    // twice: a limit of 120 admits 60 of them.
    if (text.size() > field.maximum_characters)
        return protocol_error(
            Code::string_limit_exceeded, member_path(),
            QStringLiteral("string value exceeds %1 characters").arg(field.maximum_characters));
    if (utf8_size(text) > maximum_string_utf8_bytes)
        return protocol_error(Code::string_limit_exceeded, member_path(),
                              QStringLiteral("UTF-8 value exceeds %1 bytes").arg(maximum_string_utf8_bytes));
    // An empty text gets this far only if the field allows it, and it leaves before the form
    // checks: an empty run_id is accepted without being tested as an identity.
    if (text.isEmpty())
        return {};
    if (field.form == Field::Form::canonical_identity && !is_canonical_identity(text))
        return protocol_error(Code::field_out_of_range, member_path(),
                              QStringLiteral("field must be a canonical identity"));
    if (field.form == Field::Form::canonical_decimal)
        return validate_canonical_decimal(text, member_path());
    return {};
}

// value_out is written only when the member is present and valid. An absent optional member also
// returns success, so a caller that passes a pointer must give the variable a starting value or
// require the member.
Protocol_error validate_session_record_integer(const QJsonObject& record, const QString& path,
                                               const QString& name, bool required, qint64 minimum,
                                               qint64 maximum, qint64* value_out)
{
    const auto member_path = [&] { return record_field_path(path, name); };
    const QJsonValue value = record.value(name);
    if (value.isUndefined())
        return required ? missing(member_path()) : Protocol_error{};
    if (!value.isDouble())
        return protocol_error(Code::invalid_field_type, member_path(),
                              QStringLiteral("field must be a JSON number"));
    const double number = value.toDouble();
    // A whole number written as 3.0 passes and 3.5 does not. The range test has to come before the
    // cast below, because converting a double that does not fit into qint64 is undefined
    // behaviour.
    if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(minimum) ||
        number > static_cast<double>(maximum))
        return protocol_error(
            Code::field_out_of_range, member_path(),
            QStringLiteral("field must be an integer in [%1, %2]").arg(minimum).arg(maximum));
    if (value_out)
        *value_out = static_cast<qint64>(number);
    return {};
}

Protocol_error validate_session_record_bool(const QJsonObject& record, const QString& path,
                                            const QString& name, bool required, bool* value_out)
{
    const auto member_path = [&] { return record_field_path(path, name); };
    const QJsonValue value = record.value(name);
    if (value.isUndefined())
        return required ? missing(member_path()) : Protocol_error{};
    if (!value.isBool())
        return protocol_error(Code::invalid_field_type, member_path(),
                              QStringLiteral("field must be a boolean"));
    if (value_out)
        *value_out = value.toBool();
    return {};
}

// Checks three required members as one unit: a shown text, a flag telling whether it is the whole
// text, and the byte length of the full text. The lengths are compared only after each member has
// passed by itself, so a mismatch is reported against the byte count.
Protocol_error validate_session_record_summary(const QJsonObject& record, const QString& path,
                                               const QString& display, const QString& complete,
                                               const QString& bytes)
{
    const auto display_path = [&] { return record_field_path(path, display); };
    const QJsonValue value = record.value(display);
    if (value.isUndefined())
        return missing(display_path());
    if (!value.isString())
        return protocol_error(Code::invalid_field_type, display_path(),
                              QStringLiteral("field must be a string"));
    const QString text = value.toString();
    if (!QStringView(text).isValidUtf16())
        return protocol_error(Code::field_out_of_range, display_path(),
                              QStringLiteral("field must contain valid Unicode scalar values"));
    const qint64 displayed = utf8_size(text);
    if (displayed > maximum_display_utf8_bytes)
        return protocol_error(
            Code::string_limit_exceeded, display_path(),
            QStringLiteral("display value exceeds %1 UTF-8 bytes").arg(maximum_display_utf8_bytes));
    bool is_complete = false;
    Protocol_error error = validate_session_record_bool(record, path, complete, true, &is_complete);
    if (error.failed())
        return error;
    qint64 full = 0;
    error = validate_session_record_integer(record, path, bytes, true, 0, maximum_exact_integer, &full);
    if (error.failed())
        return error;
    // A text shown whole must account for every byte: with 6 bytes displayed, only a count of 6
    // passes.
    if (is_complete && full != displayed)
        return protocol_error(Code::invalid_message, record_field_path(path, bytes),
                              QStringLiteral("complete summary byte count must match displayed bytes"));
    // A shortened text must have lost something: with 6 bytes displayed, 7 is the smallest count
    // accepted. An empty text marked incomplete therefore needs a count of at least 1.
    if (!is_complete && full <= displayed)
        return protocol_error(Code::invalid_message, record_field_path(path, bytes),
                              QStringLiteral("incomplete summary byte count must exceed displayed bytes"));
    return {};
}

// An empty array is valid, and the order of names is not checked. Each entry must be a string, be
// supported and be new, tested in that order, so an unsupported name that appears twice is
// reported as unknown at its first position.
Protocol_error validate_session_record_capabilities(const QJsonObject& record, const QString& path)
{
    const auto capabilities_path = [&] { return record_field_path(path, QStringLiteral("capabilities")); };
    const QJsonValue value = record.value(QLatin1String("capabilities"));
    if (value.isUndefined())
        return missing(capabilities_path());
    if (!value.isArray())
        return protocol_error(Code::invalid_field_type, capabilities_path(),
                              QStringLiteral("field must be an array"));
    const QJsonArray names = value.toArray();
    QSet<QString> seen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto element_path = [&] { return array_field_path(capabilities_path(), i); };
        const QJsonValue element = names.at(i);
        if (!element.isString())
            return protocol_error(Code::invalid_field_type, element_path(),
                                  QStringLiteral("capability name must be a string"));
        const QString name = element.toString();
        if (!is_allowed_capability_name(name))
            return protocol_error(Code::unknown_capability, element_path(),
                                  QStringLiteral("capability name is not supported"));
        if (seen.contains(name))
            return protocol_error(Code::invalid_message, element_path(),
                                  QStringLiteral("capability name must not be repeated"));
        seen.insert(name);
    }
    return {};
}

// Relies on the string checks having passed. text() turns an absent or non-string member into an
// empty string, so if this ran first, a missing phase would be reported as a word outside the
// vocabulary instead of as missing.
Protocol_error validate_vocabulary(const QJsonObject& record, const QString& path)
{
    const auto text = [&](const char* name) { return record.value(QLatin1String(name)).toString(); };
    if (!session_lifecycle_from_wire(text("lifecycle")))
        return protocol_error(Code::invalid_message, record_field_path(path, QStringLiteral("lifecycle")),
                              QStringLiteral("lifecycle is outside the shared session vocabulary"));
    if (!session_phase_from_wire(text("phase")))
        return protocol_error(Code::invalid_message, record_field_path(path, QStringLiteral("phase")),
                              QStringLiteral("phase is outside the shared session vocabulary"));
    if (!session_outcome_from_wire(text("outcome")))
        return protocol_error(Code::invalid_message, record_field_path(path, QStringLiteral("outcome")),
                              QStringLiteral("outcome is outside the shared session vocabulary"));
    for (const char* name :
         {"lifecycle_evidence", "phase_evidence", "outcome_evidence", "attention_evidence"}) {
        if (!session_evidence_from_wire(text(name)))
            return protocol_error(Code::invalid_message, record_field_path(path, QLatin1String(name)),
                                  QStringLiteral("evidence is outside the shared session vocabulary"));
    }
    return {};
}

Protocol_error validate_counters(const QJsonObject& record, const QString& path)
{
    struct Counter {
        const char* name;
        bool required;
        qint64 minimum;
        qint64 maximum;
    };
    // The lower bound of 1 makes an absent task_count valid but a task_count of 0 an error, while
    // completed_task_count must be present and may be 0.
    static constexpr Counter counters[] = {
        {"completed_task_count", true, 0, 4096},
        {"task_count", false, 1, 4097},
    };
    for (const Counter& counter : counters) {
        const Protocol_error error =
            validate_session_record_integer(record, path, QLatin1String(counter.name), counter.required,
                                            counter.minimum, counter.maximum, nullptr);
        if (error.failed())
            return error;
    }
    Protocol_error error =
        validate_session_record_bool(record, path, QStringLiteral("read_only"), false, nullptr);
    if (error.failed())
        return error;
    for (const char* name : {"phase_age_ms", "activity_age_ms", "session_age_ms"}) {
        error = validate_session_record_integer(record, path, QLatin1String(name), false, 0,
                                                maximum_exact_integer, nullptr);
        if (error.failed())
            return error;
    }
    return {};
}

}

// Stops at the first failure. Members that no step names are ignored. The string tables must come
// first: validate_vocabulary and the duplicate test in validate_event_payload read members with
// toString(), which hides a missing or mistyped value as an empty text.
Protocol_error validate_complete_session_record(const QJsonObject& record, const QString& field_path)
{
    for (const Field& field : k_required_session_record_strings) {
        const Protocol_error error = validate_session_record_string(record, field_path, field);
        if (error.failed())
            return error;
    }
    for (const Field& field : k_optional_session_record_strings) {
        const Protocol_error error = validate_session_record_string(record, field_path, field);
        if (error.failed())
            return error;
    }
    Protocol_error error =
        validate_session_title_sources(record.value(QLatin1String("title_sources")),
                                       record_field_path(field_path, QStringLiteral("title_sources")));
    if (error.failed())
        return error;
    error = validate_vocabulary(record, field_path);
    if (error.failed())
        return error;
    error = validate_session_record_bool(record, field_path, QStringLiteral("attention"), true, nullptr);
    if (error.failed())
        return error;
    error = validate_session_record_summary(record, field_path, QStringLiteral("repository_path_display"),
                                            QStringLiteral("repository_path_complete"),
                                            QStringLiteral("repository_path_utf8_bytes"));
    if (error.failed())
        return error;
    error = validate_session_record_summary(record, field_path, QStringLiteral("diagnostic_preview"),
                                            QStringLiteral("diagnostic_complete"),
                                            QStringLiteral("diagnostic_utf8_bytes"));
    if (error.failed())
        return error;
    error = validate_session_record_capabilities(record, field_path);
    if (error.failed())
        return error;
    return validate_counters(record, field_path);
}

// Only version 2 has its contents checked. Any other version from 1 to 65535 is accepted without a
// look at its remaining members: version 3 returns success, while 0 or 70000 fails the range
// check.
Protocol_error validate_session_title_sources(const QJsonValue& value, const QString& field_path)
{
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        return protocol_error(Code::invalid_field_type, field_path,
                              QStringLiteral("title sources must be an object"));
    const QJsonObject sources = value.toObject();
    qint64 version = 0;
    Protocol_error error = validate_session_record_integer(sources, field_path, QStringLiteral("version"),
                                                           true, 1, 65535, &version);
    if (error.failed() || version != 2)
        return error;
    // Five members are version plus the four strings. As the loop below requires each of the four,
    // an exact count also rules out any extra member.
    if (sources.size() != 5)
        return protocol_error(Code::invalid_message, field_path,
                              QStringLiteral("title sources version 2 requires its four title strings"));
    for (const Field& field : k_session_title_source_strings) {
        error = validate_session_record_string(sources, field_path, field);
        if (error.failed())
            return error;
    }
    return {};
}

// How deep the check goes depends on the event's descriptor. Without a collection field the
// payload is accepted unread; with one, that field must be an array within the size limit; with
// complete session records, every element is validated and session_id must be unique across the
// collection.
Protocol_error validate_event_payload(QStringView event_name, const QJsonObject& payload)
{
    const Event_descriptor* event = find_event_descriptor(event_name);
    if (!event)
        return protocol_error(Code::unknown_event, QStringLiteral("name"),
                              QStringLiteral("event name is not supported"));
    if (!event->collection_field)
        return {};
    const QString path = QStringLiteral("payload.") + QLatin1String(event->collection_field);
    const QJsonValue value = payload.value(QLatin1String(event->collection_field));
    if (value.isUndefined())
        return missing(path);
    if (!value.isArray())
        return protocol_error(Code::invalid_field_type, path, QStringLiteral("field must be an array"));
    const QJsonArray records = value.toArray();
    // Tested before any element is read, so it also bounds the work of the loop. Exactly 32768
    // records still pass.
    if (records.size() > maximum_collection_records)
        return protocol_error(
            Code::collection_limit_exceeded, path,
            QStringLiteral("collection exceeds %1 records").arg(maximum_collection_records));
    // For these events the elements themselves are not looked at, not even whether they are
    // objects.
    if (!event->complete_session_records)
        return {};
    QSet<QString> session_ids;
    session_ids.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString element_path = array_field_path(path, i);
        const QJsonValue element = records.at(i);
        if (!element.isObject())
            return protocol_error(Code::invalid_field_type, element_path,
                                  QStringLiteral("collection record must be an object"));
        const QJsonObject record = element.toObject();
        const Protocol_error error = validate_complete_session_record(record, element_path);
        if (error.failed())
            return error;
        const QString session_id = record.value(QLatin1String("session_id")).toString();
        if (session_ids.contains(session_id))
            return protocol_error(Code::invalid_message, element_path + QStringLiteral(".session_id"),
                                  QStringLiteral("session_id must not be repeated"));
        session_ids.insert(session_id);
    }
    return {};
}

// Works by early exits, so the order of the tests is the rule of precedence. ended_override counts
// only for a session that is not live, and live_override only for one that is. Absent or unknown
// words become an empty optional, which equals no enumerator and so matches none of the tests.
int session_attention_priority(const QJsonObject& record, bool ended_override, QStringView attention_mode,
                               bool live_override)
{
    const auto text = [&](const char* name) { return record.value(QLatin1String(name)).toString(); };
    const auto evidence = [&](const char* name) { return session_evidence_from_wire(text(name)); };
    const std::optional<Session_lifecycle> lifecycle = session_lifecycle_from_wire(text("lifecycle"));
    const bool live = lifecycle == Session_lifecycle::pending || lifecycle == Session_lifecycle::reserved ||
                      lifecycle == Session_lifecycle::running;
    if (!live) {
        if (ended_override)
            return 3;
        if (lifecycle == Session_lifecycle::failed || lifecycle == Session_lifecycle::cancelled ||
            lifecycle == Session_lifecycle::interrupted)
            return 2;
        return 1;
    }
    // Lowers a live session to 1 even when confirmed attention would have given 3.
    if (live_override)
        return 1;
    // A set attention flag settles the result either way. With merely inferred evidence the answer
    // is 1, and a phase of awaiting_input, which would give 2, is no longer consulted.
    if (record.value(QLatin1String("attention")).toBool())
        return evidence("attention_evidence") == Session_evidence::confirmed ? 3 : 1;
    const std::optional<Session_outcome> outcome = session_outcome_from_wire(text("outcome"));
    // Comes before the phase: a running session with outcome failed and phase awaiting_input gives
    // 1, not 2. A cancelled outcome is not caught here and goes on.
    if (outcome == Session_outcome::failed || outcome == Session_outcome::interrupted)
        return 1;
    const std::optional<Session_phase> phase = session_phase_from_wire(text("phase"));
    if (phase == Session_phase::awaiting_input)
        return 2;
    // Quiet mode raises to 2 only a live session about which nothing is reported. Evidence must be
    // the word none: a record without outcome_evidence parses to an empty optional, fails the
    // comparison and gives 1.
    if (attention_mode == QLatin1String("quiet")) {
        const bool quiet =
            phase == Session_phase::unknown && evidence("phase_evidence") == Session_evidence::none &&
            evidence("attention_evidence") == Session_evidence::none && outcome == Session_outcome::none &&
            evidence("outcome_evidence") == Session_evidence::none;
        return quiet ? 2 : 1;
    }
    return 1;
}

}
