/*
 * Gathers file events for one watched directory within a count and text budget and settles how
 * much must be rescanned. Losing detail turns the batch into a full rescan but keeps the events
 * already held. Completion runs last: it stamps root, scope and revision, then widens the request
 * where events are absent or a rename lacks an endpoint.
 */
#include "filesystem_observation/native_batch.h"

namespace qvx::filesystem_observation::detail {

namespace {

void record_first(Native_batch& batch, const QString& detail, Native_reason reason)
{
    if (batch.reason == Native_reason::none)
        batch.reason = reason;
    if (batch.detail.isEmpty())
        batch.detail = detail.left(native_detail_limit);
}

void demand_full_rescan(Native_batch& batch)
{
    batch.rescan = true;
    batch.entry_rescan = false;
    batch.eligibility_changed = false;
}

qsizetype event_text(const Event& event)
{
    return event.path.size() + event.other_path.size();
}

}

void mark_native_rescan(Native_batch& batch, const QString& detail, Native_reason reason)
{
    demand_full_rescan(batch);
    // Lost events override an earlier reason, while the detail text still stays with whoever wrote
    // it first.
    if (reason == Native_reason::events_lost)
        batch.reason = reason;
    record_first(batch, detail, reason);
}

bool append_native_event(Native_batch& batch, Event event)
{
    qsizetype text = event_text(event);
    for (const auto& held : batch.events)
        text += event_text(held);
    // Both limits include the new event: 255 held events admit one more, 256 do not, and a text
    // total of exactly 32768 still fits.
    if (batch.events.size() < native_event_limit && text <= native_event_text_limit) {
        batch.events.push_back(std::move(event));
        return true;
    }
    demand_full_rescan(batch);
    record_first(batch, QStringLiteral("Native event detail budget exceeded"), Native_reason::reconcile);
    return false;
}

Native_batch complete_native_batch(Native_batch batch, const QString& directory,
                                   unsigned long long coverage_revision)
{
    batch.root = directory;
    batch.scope = directory;
    batch.coverage_revision = coverage_revision;
    if (batch.events.isEmpty()) {
        demand_full_rescan(batch);
        record_first(batch, QStringLiteral("Native completion has no path detail"), Native_reason::reconcile);
    }
    for (const auto& event : std::as_const(batch.events)) {
        if (event.kind != Event::moved || (!event.path.isEmpty() && !event.other_path.isEmpty()))
            continue;
        // One known endpoint allows an entry rescan, unless a full rescan was already demanded. A
        // rename with neither endpoint makes it full, and later renames cannot narrow it again.
        const bool limited =
            (!event.path.isEmpty() || !event.other_path.isEmpty()) && (!batch.rescan || batch.entry_rescan);
        batch.rescan = true;
        record_first(batch, QStringLiteral("Rename endpoint association is incomplete"),
                     Native_reason::reconcile);
        batch.eligibility_changed = false;
        batch.entry_rescan = limited;
    }
    return batch;
}

}
