#pragma once

#include "filesystem_observation/records.h"

#include <QList>
#include <QString>

namespace qvx::filesystem_observation {

enum class Native_reason : int {
    none = 0,
    reconcile = 1,
    events_lost = 2,
    registration_changed = 3,
    coverage_failed = 4,
    eligibility_pending = 5,
};

// Everything known about changes in one watched directory at one moment.
struct Native_batch {
    QString root;
    QString scope;
    QList<Event> events;
    unsigned long long coverage_revision = 0;
    bool rescan = false;
    QString detail;
    Native_reason reason = Native_reason::none;
    // With rescan: the rescan may be limited to the entries the events name.
    bool entry_rescan = false;
    bool eligibility_changed = false;
    bool coverage_armed = false;
};

namespace detail {

inline constexpr qsizetype native_event_limit = 256;
inline constexpr qsizetype native_event_text_limit = 32768;
inline constexpr qsizetype native_detail_limit = 512;

// The first detail and, apart from events_lost, the first reason win.
void mark_native_rescan(Native_batch& batch, const QString& detail, Native_reason reason);
// False, and the batch turned into a reconcile rescan, when the event exceeds the batch's budget.
bool append_native_event(Native_batch& batch, Event event);
Native_batch complete_native_batch(Native_batch batch, const QString& directory,
                                   unsigned long long coverage_revision);

}

}
