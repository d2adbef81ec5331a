/*
 * Turns a raw array of FSEvents notifications into one batch for a single watched directory. Each
 * notification is filtered by id and by position relative to the canonical path, then becomes an
 * entry event, a rescan request, both or nothing. Paths are compared in canonical form but
 * reported under the caller's directory. Whatever cannot be pinned to a direct child is expressed
 * as a rescan.
 */
#include "filesystem_observation/fsevents_decoding.h"

#include "filesystem_observation/path_key.h"

#include <QDir>
#include <QFileInfo>
#include <qvx/platform/fsevents.h>

namespace qvx::filesystem_observation::detail {

namespace {

namespace flag = platform::fsevents::event_flag;

constexpr unsigned lost_flags = flag::user_dropped | flag::kernel_dropped | flag::event_ids_wrapped;
constexpr unsigned registration_flags = flag::root_changed | flag::unmount;
// These flags bypass the id filter and do not yield entry events, because they concern the stream
// or the registration and not a single entry.
constexpr unsigned special_flags = lost_flags | registration_flags;
constexpr unsigned reconcile_flags = flag::must_scan_sub_dirs | flag::mount;
constexpr unsigned path_change_flags = flag::item_removed | flag::item_renamed;
constexpr unsigned no_entry_flags = special_flags | flag::history_done;

// Several flags can be set at once, so the order decides: created with renamed counts as moved,
// and created with removed as removed.
int kind_of(unsigned flags)
{
    if (flags & flag::item_renamed)
        return Event::moved;
    if (flags & flag::item_removed)
        return Event::removed;
    if (flags & flag::item_created)
        return Event::created;
    return Event::changed;
}

int item_type_of(unsigned flags)
{
    if (flags & flag::item_is_dir)
        return Event::directory;
    if (flags & (flag::item_is_file | flag::item_is_symlink))
        return Event::file;
    return Event::unknown;
}

}

// The added slash stops sibling matches: "/a/b" contains "/a/b/c" but not "/a/bc". A path that
// already ends in a slash, such as "/", gets no second one.
bool contains_path(const QString& path, const QString& other)
{
    if (other == path)
        return true;
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    return other.startsWith(prefix);
}

Decoded_notifications decode_macos_notifications(const QString& directory, const QString& canonical_directory,
                                                 unsigned long count, const char* const* paths,
                                                 const unsigned* flags, const unsigned long long* ids,
                                                 unsigned long long since_event_id)
{
    Decoded_notifications result;
    Native_batch& batch = result.batch;
    unsigned long long since = since_event_id;
    bool registration_changed = false;
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned event_flags = flags[i];
        // After a wrap the ids start low again, so the old threshold would discard new events. It
        // stays at zero for the rest of the array.
        if (event_flags & flag::event_ids_wrapped)
            since = 0;
        // With since at 100, an ordinary event with id 100 is skipped as already seen, while a
        // root change with that id is still handled.
        if ((event_flags & special_flags) == 0 && ids[i] <= since)
            continue;
        if (event_flags & lost_flags)
            mark_native_rescan(batch, QStringLiteral("FSEvents lost event detail"),
                               Native_reason::events_lost);
        if (event_flags & registration_flags) {
            mark_native_rescan(batch, QStringLiteral("FSEvents directory registration changed"),
                               Native_reason::registration_changed);
            registration_changed = true;
        }
        // Linux names are bytes: NFC and NFD spellings are different entries, so no normalisation.
        const QString path = path_name::normalized(QString::fromUtf8(paths[i]));
        const bool at_or_above = contains_path(path, canonical_directory);
        if ((event_flags & reconcile_flags) && at_or_above)
            mark_native_rescan(batch, QStringLiteral("FSEvents requires directory reconciliation"),
                               Native_reason::reconcile);
        // Removing or renaming "/w" also takes away a watched "/w/d", so this is a registration
        // change and not an entry event.
        if ((event_flags & path_change_flags) && at_or_above) {
            mark_native_rescan(batch, QStringLiteral("FSEvents directory path changed"),
                               Native_reason::registration_changed);
            registration_changed = true;
            continue;
        }
        const bool itself = path == canonical_directory;
        // Only the directory itself and its direct children count; "/w/d/x/y" is ignored for
        // "/w/d".
        if (!itself && QFileInfo(path).path() != canonical_directory)
            continue;
        if (event_flags & reconcile_flags)
            mark_native_rescan(batch, QStringLiteral("FSEvents requires directory reconciliation"),
                               Native_reason::reconcile);
        if (event_flags & no_entry_flags)
            continue;
        Event event;
        // With canonical "/private/tmp/d" and directory "/tmp/d", the path "/private/tmp/d/x" is
        // reported as "/tmp/d/x".
        event.path =
            itself ? directory : path_name::normalized(QDir(directory).filePath(QFileInfo(path).fileName()));
        event.kind = kind_of(event_flags);
        event.item_type = item_type_of(event_flags);
        if ((event_flags & flag::item_created) && (event_flags & flag::item_removed)) {
            // Read before the new mark, so a full rescan already requested is not narrowed to an
            // entry rescan. The flags do not tell whether creation or removal came last, which is
            // why the event alone is not enough.
            const bool full_rescan = batch.rescan && !batch.entry_rescan;
            mark_native_rescan(batch, QStringLiteral("FSEvents coalesced entry replacement"),
                               Native_reason::reconcile);
            batch.entry_rescan = !full_rescan;
        }
        if (!append_native_event(batch, std::move(event)))
            result.detail_lost = true;
    }
    if (batch.events.isEmpty() && !batch.rescan)
        return {Native_batch{}, result.detail_lost};
    // Overrides the reason left by other marks, so a registration change is not hidden by a
    // reconcile request in the same array.
    if (registration_changed)
        batch.reason = Native_reason::registration_changed;
    batch = complete_native_batch(std::move(batch), directory, 0);
    return result;
}

}
