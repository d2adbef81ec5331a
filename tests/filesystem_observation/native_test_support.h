/*
 * Supplies the observation tests with helpers to write a small file, search a batch for an event
 * and pump a source of direct changes until a condition holds. The pump merges what it receives
 * into a map owned by the caller, which the condition can inspect between waits.
 */
#pragma once

#include "filesystem_observation/direct_change.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace sorvane::test {

inline void touch(const QString& path)
{
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed on return. An existing file is truncated first.
    std::ofstream(QFile::encodeName(path).toStdString()) << "x";
}

inline bool has_event(const qvx::filesystem_observation::Native_batch& batch, const QString& path, int kind)
{
    for (const auto& event : batch.events) {
        if (event.path == path && event.kind == kind)
            return true;
    }
    return false;
}

// Collects changes by registration id from a backend or drain until the condition holds.
template <typename Source>
bool collect_until(Source& source,
                   std::map<unsigned long long, qvx::filesystem_observation::detail::Direct_change>& seen,
                   const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero. Waiting in slices of 50 ms lets both be looked at again regularly.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (auto& change : source.wait(std::chrono::milliseconds(50)).changes) {
            auto& held = seen[change.registration_id];
            held.registration_id = change.registration_id;
            held.lost = held.lost || change.lost;
            // An empty root marks an entry that has taken no batch yet. The first batch is copied
            // whole, later ones append their events.
            if (held.batch.root.isEmpty())
                held.batch = change.batch;
            else
                held.batch.events += change.batch.events;
            // Merged as the drain merges: losses win the reason, a lost registration takes both.
            if (change.batch.rescan)
                qvx::filesystem_observation::detail::mark_native_rescan(held.batch, change.batch.detail,
                                                                        change.batch.reason);
            if (change.lost) {
                held.batch.reason = change.batch.reason;
                held.batch.detail = change.batch.detail;
            }
        }
    }
    return true;
}

}
