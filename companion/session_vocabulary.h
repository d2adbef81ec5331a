/*
 * Defines the session enumerations and converts them to and from wire words. The numeric values
 * matter: for lifecycle, phase and outcome they are positions in the name tables.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace sorvane::companion {

// Values must stay contiguous from 0, and an addition needs a name at the same index of its table.
enum class Session_lifecycle {
    pending = 0,
    reserved = 1,
    running = 2,
    closed = 3,
    failed = 4,
    cancelled = 5,
    interrupted = 6
};

enum class Session_phase {
    unknown = 0,
    pending = 1,
    reserved = 2,
    running = 3,
    closed = 4,
    failed = 5,
    cancelled = 6,
    interrupted = 7,
    working = 8,
    awaiting_input = 9,
    task_pending = 10,
    task_running = 11,
    task_completed = 12,
    task_failed = 13,
    task_cancelled = 14,
    task_interrupted = 15,
};

enum class Session_outcome { none = 0, succeeded = 1, failed = 2, cancelled = 3, interrupted = 4 };

// Parsing loses the source word: "task_terminal" and "provider_event" both read as confirmed.
enum class Session_evidence { none = 0, inferred = 1, confirmed = 2 };

// Wire names; empty outside the enumeration.
QString session_lifecycle_wire_name(Session_lifecycle lifecycle);
QString session_phase_wire_name(Session_phase phase);
QString session_outcome_wire_name(Session_outcome outcome);

// Exact, case-sensitive parsers. "awaiting_input" reads as a running lifecycle; the five sources that
// confirm a fact read as confirmed evidence.
std::optional<Session_lifecycle> session_lifecycle_from_wire(QStringView text);
std::optional<Session_phase> session_phase_from_wire(QStringView text);
std::optional<Session_outcome> session_outcome_from_wire(QStringView text);
std::optional<Session_evidence> session_evidence_from_wire(QStringView text);

}
