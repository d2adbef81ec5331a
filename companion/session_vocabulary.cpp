/*
 * Translates between session enumerations and their wire words. Lifecycle, phase and outcome each
 * have one name table indexed by the enumerator's value, which serves both directions: writing
 * picks the entry, parsing searches for it and casts the position back. Evidence is different, as
 * several words map to one value, and here it is only parsed.
 */
#include "companion/session_vocabulary.h"

#include <array>

namespace sorvane::companion {
namespace {

// Order must follow the enumerators: running is 2, so "running" stands at index 2. Swapping two
// entries would silently change the meaning of both.
constexpr std::array<const char*, 7> lifecycle_names = {"pending", "reserved",  "running",    "closed",
                                                        "failed",  "cancelled", "interrupted"};
constexpr std::array<const char*, 16> phase_names = {
    "unknown",        "pending",     "reserved",       "running",         "closed",       "failed",
    "cancelled",      "interrupted", "working",        "awaiting_input",  "task_pending", "task_running",
    "task_completed", "task_failed", "task_cancelled", "task_interrupted"};
constexpr std::array<const char*, 5> outcome_names = {"none", "succeeded", "failed", "cancelled",
                                                      "interrupted"};

template <typename Enum, std::size_t N> QString wire_name(const std::array<const char*, N>& names, Enum value)
{
    // Goes through a signed int so that a negative value cast into the enumeration is caught too,
    // not only one past the end.
    const auto index = static_cast<int>(value);
    return index >= 0 && index < static_cast<int>(N) ? QString::fromLatin1(names[index]) : QString();
}

template <typename Enum, std::size_t N>
std::optional<Enum> from_wire(const std::array<const char*, N>& names, QStringView text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}

QString session_lifecycle_wire_name(Session_lifecycle lifecycle)
{
    return wire_name(lifecycle_names, lifecycle);
}

QString session_phase_wire_name(Session_phase phase)
{
    return wire_name(phase_names, phase);
}

QString session_outcome_wire_name(Session_outcome outcome)
{
    return wire_name(outcome_names, outcome);
}

std::optional<Session_lifecycle> session_lifecycle_from_wire(QStringView text)
{
    // Reading and writing are not symmetric: "awaiting_input" becomes running, which is written
    // back as "running".
    if (text == QLatin1String("awaiting_input"))
        return Session_lifecycle::running;
    return from_wire<Session_lifecycle>(lifecycle_names, text);
}

std::optional<Session_phase> session_phase_from_wire(QStringView text)
{
    return from_wire<Session_phase>(phase_names, text);
}

std::optional<Session_outcome> session_outcome_from_wire(QStringView text)
{
    return from_wire<Session_outcome>(outcome_names, text);
}

std::optional<Session_evidence> session_evidence_from_wire(QStringView text)
{
    static constexpr std::array<const char*, 6> confirming = {"confirmed",      "task_lifecycle",
                                                              "task_terminal",  "terminal_lifecycle",
                                                              "provider_event", "orchestration_store"};
    if (text == QLatin1String("none"))
        return Session_evidence::none;
    if (text == QLatin1String("inferred"))
        return Session_evidence::inferred;
    for (const char* word : confirming) {
        if (text == QLatin1String(word))
            return Session_evidence::confirmed;
    }
    // An unlisted word, the empty text included, is no evidence value at all, which callers can
    // tell apart from none.
    return std::nullopt;
}

}
