/*
 * Describes the string members of session records as data tables and declares the checks that use
 * them. A table row gives a member's name, whether it may be absent or empty, its length limit and
 * its form, and the validators walk the tables row by row. A new string member therefore needs a
 * row here, and code in the validator only if its words are restricted further.
 */
#pragma once

#include "companion/protocol_error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>

namespace sorvane::companion {

struct Session_record_string_field {
    // canonical_identity and canonical_decimal add a format check to the length limit; plain_text
    // adds none.
    enum class Form { plain_text, canonical_identity, canonical_decimal };

    const char* name;
    bool required;
    // Separate from required: run_id must be present but may be empty, while card_key may be
    // absent but not empty.
    bool allow_empty;
    // In UTF-16 code units.
    int maximum_characters;
    Form form;
};

// Rows are checked in this order, so it decides which of several failures is reported. The array
// size must match the rows: a count too high leaves trailing entries with a null name.
inline constexpr std::array<Session_record_string_field, 14> k_required_session_record_strings = {{
    {"session_id", true, false, 36, Session_record_string_field::Form::canonical_identity},
    {"run_id", true, true, 36, Session_record_string_field::Form::canonical_identity},
    {"launcher_id", true, true, 256, Session_record_string_field::Form::plain_text},
    {"account_id", true, true, 256, Session_record_string_field::Form::plain_text},
    {"role", true, false, 64, Session_record_string_field::Form::plain_text},
    {"title", true, true, 120, Session_record_string_field::Form::plain_text},
    {"lifecycle", true, false, 256, Session_record_string_field::Form::plain_text},
    {"lifecycle_evidence", true, false, 256, Session_record_string_field::Form::plain_text},
    {"phase", true, false, 256, Session_record_string_field::Form::plain_text},
    {"phase_evidence", true, false, 256, Session_record_string_field::Form::plain_text},
    {"outcome", true, false, 256, Session_record_string_field::Form::plain_text},
    {"outcome_evidence", true, false, 256, Session_record_string_field::Form::plain_text},
    // Empty passes the string check; the evidence vocabulary then refuses it.
    {"attention_evidence", true, true, 256, Session_record_string_field::Form::plain_text},
    {"capability_mode", true, false, 256, Session_record_string_field::Form::plain_text},
}};

inline constexpr std::array<Session_record_string_field, 4> k_optional_session_record_strings = {{
    {"runtime_session_id", false, false, 20, Session_record_string_field::Form::canonical_decimal},
    {"generation", false, false, 256, Session_record_string_field::Form::plain_text},
    {"repository_id", false, false, 36, Session_record_string_field::Form::canonical_identity},
    {"card_key", false, false, 36, Session_record_string_field::Form::canonical_identity},
}};

// Applied only to title sources of version 2. Adding a row also changes the member count that
// validate_session_title_sources expects.
inline constexpr std::array<Session_record_string_field, 4> k_session_title_source_strings = {{
    {"fallback_title", true, true, 1024, Session_record_string_field::Form::plain_text},
    {"agent_title", true, true, 120, Session_record_string_field::Form::plain_text},
    {"native_title", true, true, 1024, Session_record_string_field::Form::plain_text},
    {"manual_title", true, true, 120, Session_record_string_field::Form::plain_text},
}};

// Checks the payload's record collection where the event table names one.
Protocol_error validate_event_payload(QStringView event_name, const QJsonObject& payload);

// field_path is the record's own path and becomes the prefix of the member paths in errors.
Protocol_error validate_complete_session_record(const QJsonObject& record, const QString& field_path);

// field_path is the path of the title sources member itself.
Protocol_error validate_session_title_sources(const QJsonValue& value, const QString& field_path);

// 1, 2 or 3, higher asking more attention. Members are read leniently: the record need not be complete.
int session_attention_priority(const QJsonObject& record, bool ended_override, QStringView attention_mode,
                               bool live_override);

}
