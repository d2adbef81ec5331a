#pragma once

#include <qvx/platform/serial_queue.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// File-system event streams shaped like macOS FSEvents, built on inotify.
namespace qvx::platform::fsevents {

using Event_id = unsigned long long;
using Event_flags = unsigned;

namespace create_flag {
inline constexpr unsigned no_defer = 0x2;
inline constexpr unsigned watch_root = 0x4;
inline constexpr unsigned file_events = 0x10;
// Watch only the root, the directories given to watch_directory and the chain between them.
inline constexpr unsigned sparse = 0x10000000;
}

namespace event_flag {
inline constexpr Event_flags must_scan_sub_dirs = 0x1;
inline constexpr Event_flags user_dropped = 0x2;
inline constexpr Event_flags kernel_dropped = 0x4;
inline constexpr Event_flags event_ids_wrapped = 0x8;
inline constexpr Event_flags history_done = 0x10;
inline constexpr Event_flags root_changed = 0x20;
inline constexpr Event_flags mount = 0x40;
inline constexpr Event_flags unmount = 0x80;
inline constexpr Event_flags item_created = 0x100;
inline constexpr Event_flags item_removed = 0x200;
inline constexpr Event_flags item_inode_meta_mod = 0x400;
inline constexpr Event_flags item_renamed = 0x800;
inline constexpr Event_flags item_modified = 0x1000;
inline constexpr Event_flags item_is_file = 0x10000;
inline constexpr Event_flags item_is_dir = 0x20000;
inline constexpr Event_flags item_is_symlink = 0x40000;
}

// Memory one watched directory costs here: the kernel's inotify watch (the kernel sizes
// max_user_watches at about 1.3 KiB a watch) and the records kept for it by the hub, its
// stream and the backend above, measured on Debian 12 x86-64 and rounded up.
inline constexpr unsigned long watch_bytes_fixed = 4096;
inline constexpr unsigned long watch_bytes_per_path_unit = 4;

struct Stream;

// Called on the stream's queue with parallel arrays that live until the call returns.
using Callback = void (*)(Stream* stream, void* info, std::size_t count, const char* const* paths,
                          const Event_flags* flags, const Event_id* ids);

// Null when the process-wide inotify hub is unavailable (for example no inotify instance is left).
// There is no event history here: since is accepted for the FSEvents shape only.
Stream* stream_create(Callback callback, void* info, const std::vector<std::string>& roots, Event_id since,
                      double latency_seconds, unsigned flags);
// The queue is not owned and must outlive the stream.
void set_queue(Stream* stream, Serial_queue* queue);
// False when a root cannot be watched.
bool start(Stream* stream);
// Reads everything the kernel has queued so far and runs the resulting callbacks before returning.
void flush_sync(Stream* stream);
void stop(Stream* stream);
void invalidate(Stream* stream);
void release(Stream* stream);
Event_id current_event_id();

// Sparse streams: adds (or, for a directory that went stale, renews) the watch of a directory
// below a root together with the chain of directories leading to it. Counted; unwatch undoes one call.
bool watch_directory(Stream* stream, const std::string& directory, int* error);
void unwatch_directory(Stream* stream, const std::string& directory);

struct Counters {
    std::uint64_t watches = 0;
    std::map<int, std::uint64_t> add_failures;
    std::uint64_t overflows = 0;
    std::uint64_t drops = 0;
};
Counters counters();

namespace testing {
// While paused nothing reads the inotify descriptor, so the kernel queue can overflow.
void pause_reader(bool paused);
// Queues one event on the stream as if the kernel had reported it.
void inject(Stream* stream, const std::string& path, Event_flags flags);
// Refuses new inotify watches with ENOSPC beyond this many; 0 lifts the limit.
void set_watch_limit(std::size_t limit);
}

}
