/*
 * Reads inotify records on one detached thread and turns them into merged path events for streams.
 * A record passes from the read buffer through dispatch, which finds the nodes sharing its watch,
 * to handle, which emits events and keeps the stream's node tree in step. Events then wait in the
 * stream until their latency is over and are posted to its queue. Because the mutex covers this
 * state, callers may drain the descriptor as well as the reader. Discarded nodes stay in a
 * graveyard until a drain ends.
 */
#include "fsevents_hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

namespace qvx::platform::fsevents::detail {

namespace {

// The kernel's own per-descriptor queue size; a stream holding more undelivered entries drops them.
constexpr std::size_t backlog_limit = 16384;
// Two sides of a rename normally arrive in one read; this is the grace for a split read.
constexpr int move_pairing_grace_ms = 2;
constexpr Event_flags non_item_flags = 0xff;

std::atomic<Event_id> event_counter{0};

// IN_CREATE | IN_ISDIR gives item_created and item_is_dir; a mask with none of the mapped bits
// gives 0, which handle takes as nothing to emit.
Event_flags item_flags(std::uint32_t mask)
{
    Event_flags flags = 0;
    if (mask & IN_CREATE)
        flags |= event_flag::item_created;
    if (mask & IN_DELETE)
        flags |= event_flag::item_removed;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
        flags |= event_flag::item_renamed;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        flags |= event_flag::item_modified;
    if (mask & IN_ATTRIB)
        flags |= event_flag::item_inode_meta_mod;
    if (flags != 0)
        flags |= (mask & IN_ISDIR) ? event_flag::item_is_dir : event_flag::item_is_file;
    return flags;
}

std::string child_path(const Node* node, const std::string& name)
{
    const std::string directory = path_of(node);
    // The top directory already ends in a slash, so a second one would give "//name".
    return directory == "/" ? "/" + name : directory + "/" + name;
}

}

Event_id next_event_id()
{
    // The first id is 1, which leaves 0 for events without an id, such as root changes.
    return ++event_counter;
}

Event_id last_event_id()
{
    return event_counter.load();
}

Hub* Hub::acquire()
{
    static std::mutex creation_mutex;
    static Hub* hub = nullptr;
    // Concurrent first calls must not create two hubs. A failed attempt leaves the pointer null,
    // so a later call tries again.
    std::lock_guard lock(creation_mutex);
    if (hub)
        return hub;
    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0)
        return nullptr;
    const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        ::close(inotify_fd);
        return nullptr;
    }
    try {
        // Starting the reader thread can throw, and the hub does not close the descriptors itself.
        hub = new Hub(inotify_fd, wake_fd);
    } catch (const std::system_error&) {
        ::close(inotify_fd);
        ::close(wake_fd);
        return nullptr;
    }
    return hub;
}

Hub::Hub(int inotify_fd, int wake_fd) : m_inotify_fd(inotify_fd), m_wake_fd(wake_fd)
{
    // Started in the body, once the members are initialized, because the thread uses them at once.
    m_reader = std::thread([this] { run(); });
    // The hub lives as long as the process; its reader ends with it.
    m_reader.detach();
}

void Hub::wake()
{
    // An eventfd adds 8-byte integers to a counter, so several wakes merge into one.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake_fd, &one, sizeof one);
}

void Hub::run()
{
    for (;;) {
        int timeout = -1;
        bool reading = true;
        {
            // The timeout is worked out under the mutex, but poll runs without it so that callers
            // are not held up. A wake written in between stays readable and ends the poll at once.
            std::lock_guard lock(mutex);
            timeout = poll_timeout_ms(Clock::now());
            reading = !m_paused;
        }
        // While paused, only the wake descriptor is polled; unread inotify records would otherwise
        // make poll return immediately each time.
        pollfd fds[2] = {{m_wake_fd, POLLIN, 0}, {m_inotify_fd, POLLIN, 0}};
        ::poll(fds, reading ? 2 : 1, timeout);
        std::lock_guard lock(mutex);
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter; left set, it would end each following poll at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(m_wake_fd, &count, sizeof count);
        }
        // Checked again, since the pause may have changed while the mutex was free.
        if (!m_paused)
            drain();
        deliver_due(Clock::now());
    }
}

// Normally a batch waits the full latency after its first event. With no_defer the first batch is
// due at once and later ones keep their distance from the last: with a latency of 1 s and a
// delivery at 10.0 s, an event at 10.3 s is due at 11.0 s, one at 12 s immediately.
static Clock::time_point due_time(const Stream* stream)
{
    if ((stream->flags & create_flag::no_defer) == 0)
        return stream->first_pending + stream->latency;
    if (!stream->delivered)
        return stream->first_pending;
    return std::max(stream->first_pending, stream->last_delivery + stream->latency);
}

int Hub::poll_timeout_ms(Clock::time_point now) const
{
    // A timeout of -1 lets poll sleep until a descriptor is ready.
    int timeout = -1;
    for (const Stream* stream : m_streams) {
        // Events that cannot be delivered must not count: once overdue they would give a timeout
        // of 0 and keep the reader spinning.
        if (stream->pending.empty() || !stream->started || !stream->queue)
            continue;
        // Rounded up so the reader does not wake too early: 0.4 ms left gives 1 ms. Overdue events
        // give 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_time(stream) - now).count();
        const int bounded = static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
        timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    }
    return timeout;
}

void Hub::deliver_due(Clock::time_point now)
{
    for (Stream* stream : m_streams) {
        if (!stream->pending.empty() && due_time(stream) <= now)
            deliver(stream);
    }
}

void Hub::attach(Stream* stream)
{
    // New nodes copy this pointer from their parent, so the top node needs it before any child is
    // made.
    stream->top.stream = stream;
    m_streams.push_back(stream);
}

void Hub::detach(Stream* stream)
{
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
}

void Hub::catch_up()
{
    if (m_paused)
        return;
    drain();
    wake();
}

void Hub::drain()
{
    alignas(inotify_event) char buffer[65536];
    bool grace_used = false;
    for (;;) {
        const ssize_t length = ::read(m_inotify_fd, buffer, sizeof buffer);
        if (length <= 0) {
            const bool moves_open = std::any_of(m_streams.begin(), m_streams.end(),
                                                [](const Stream* stream) { return !stream->moving.empty(); });
            // A subtree that was moved away and has no destination yet earns one short wait. It is
            // limited to one per drain because the mutex is held meanwhile.
            if (!moves_open || grace_used)
                break;
            grace_used = true;
            pollfd fd{m_inotify_fd, POLLIN, 0};
            if (::poll(&fd, 1, move_pairing_grace_ms) <= 0)
                break;
            continue;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* record = reinterpret_cast<const inotify_event*>(buffer + offset);
            // The kernel pads names with null bytes and counts them in `len`, so the text ends at
            // the first null.
            const std::string name =
                record->len ? std::string(record->name, ::strnlen(record->name, record->len)) : "";
            dispatch(record->wd, record->mask, record->cookie, name, next_event_id());
            offset += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
        }
    }
    finish_moves();
    // No node is being handled any more, so nothing here still points at the discarded ones.
    m_graveyard.clear();
}

void Hub::dispatch(int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name, Event_id id)
{
    if (mask & IN_Q_OVERFLOW) {
        overflow(id);
        return;
    }
    const auto it = m_watches.find(wd);
    // Records queued before a watch was released still arrive and are dropped here.
    if (it == m_watches.end())
        return;
    // Copied because handling a record can release watches and so change or erase this entry.
    const std::vector<Node*> users = it->second.users;
    // The kernel has already removed this watch, so the nodes forget it without asking for its
    // removal.
    if (mask & IN_IGNORED) {
        for (Node* node : users)
            node->wd = -1;
        m_watches.erase(it);
        return;
    }
    for (Node* node : users) {
        // Handling an earlier node may have released this one; the graveyard keeps it valid to
        // look at.
        if (node->wd == wd)
            handle(node, mask, cookie, name, id);
    }
}

void Hub::handle(Node* node, std::uint32_t mask, std::uint32_t cookie, const std::string& name, Event_id id)
{
    Stream* stream = node->stream;
    // A stale node's path may name another directory, and a subtree in the middle of a move has no
    // complete path, so events from either would carry wrong paths.
    if (node->stale || !stream->started || !attached(node))
        return;
    // A record without a name concerns the watched directory itself, not an entry in it.
    if (name.empty()) {
        // A file system under any watched directory going away concerns the whole stream.
        if (mask & IN_UNMOUNT)
            emit(stream, path_of(node), event_flag::unmount, id);
        // Other directories' own events are reported through their parent's watch.
        if (node->root_index < 0)
            return;
        auto& root = stream->roots[static_cast<std::size_t>(node->root_index)];
        // The watch ends with the file system; the path may name a directory again later.
        if (mask & IN_UNMOUNT)
            root.present = false;
        if (mask & IN_DELETE_SELF)
            lose_root(stream, root, event_flag::item_removed, id);
        else if (mask & IN_MOVE_SELF)
            lose_root(stream, root, event_flag::item_renamed, id);
        return;
    }
    // A name that is not valid UTF-8 is not passed on; its directory is marked for a rescan
    // instead.
    if (!valid_utf8(name)) {
        emit(stream, path_of(node), event_flag::must_scan_sub_dirs, id);
        return;
    }
    const auto found = node->children.find(name);
    Node* child = found == node->children.end() ? nullptr : found->second.get();
    const bool full = is_full(node);
    // Full nodes report any entry. Ancestors only follow the way to a root, and other nodes care
    // only about entries that have a node of their own.
    if (!full && node->ancestor) {
        if (child)
            handle_ancestor(node, child, mask, id);
        return;
    }
    if (!full && !child)
        return;
    if (const Event_flags flags = item_flags(mask))
        emit(stream, child_path(node, name), flags, id);
    if (!stream->sparse() && full) {
        handle_whole_tree(node, child, mask, cookie, name, id);
        return;
    }
    // The name is gone or now means something else. The child's node stays, with its count of
    // explicit watches, but its watches no longer fit the path.
    if (child && (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
        mark_stale(child);
}

void Hub::handle_ancestor(Node* node, Node* child, std::uint32_t mask, Event_id id)
{
    Stream* stream = node->stream;
    if (mask & IN_DELETE)
        lose_roots_below(stream, child, event_flag::item_removed, id);
    if (mask & IN_MOVED_FROM)
        lose_roots_below(stream, child, event_flag::item_renamed, id);
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        // Whatever was known under this name belonged to an earlier directory. It is given up
        // before the roots are looked for again, since the new directory may already contain them.
        lose_roots_below(stream, child, event_flag::item_renamed, id);
        recover_roots(stream);
    }
}

void Hub::handle_whole_tree(Node* node, Node* child, std::uint32_t mask, std::uint32_t cookie,
                            const std::string& name, Event_id id)
{
    if ((mask & IN_ISDIR) == 0)
        return;
    Stream* stream = node->stream;
    if ((mask & IN_DELETE) && child) {
        discard(child);
    } else if ((mask & IN_MOVED_FROM) && child) {
        // Inotify watches follow the directory, not its path, so the subtree keeps them while it
        // waits under the cookie that both halves of a rename share.
        auto it = node->children.find(name);
        it->second->parent = nullptr;
        stream->moving[cookie] = std::move(it->second);
        node->children.erase(it);
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
        // The name now belongs to another directory, so the old subtree must go before the slot is
        // used.
        if (child)
            discard(child);
        const auto moved = stream->moving.find(cookie);
        // If a/x becomes b/y, the node is hung under b as y, and its watched child sub reports as
        // b/y/sub without any new watch.
        if ((mask & IN_MOVED_TO) && moved != stream->moving.end()) {
            moved->second->name = name;
            moved->second->parent = node;
            node->children[name] = std::move(moved->second);
            stream->moving.erase(moved);
            return;
        }
        Node* created = ensure_child(node, name);
        // Set before the watch is added, because watch_mask reads it to choose the full set of
        // events.
        created->expanded = true;
        int error = 0;
        // The watch precedes the listing: an entry made in between may be reported by both, but is
        // not missed.
        if (acquire_watch(created, &error))
            expand(created, true, id);
        else
            emit(stream, path_of(created), event_flag::must_scan_sub_dirs, id);
    }
}

// A subtree still waiting has no known destination in the stream's tree, so its watches are
// released.
void Hub::finish_moves()
{
    for (Stream* stream : m_streams) {
        for (auto& [cookie, node] : stream->moving) {
            release_subtree(node.get());
            m_graveyard.push_back(std::move(node));
        }
        stream->moving.clear();
    }
}

void Hub::overflow(Event_id id)
{
    ++m_overflows;
    // The lost records cannot be traced to a directory, so started streams are told to rescan each
    // of their roots.
    for (Stream* stream : m_streams) {
        if (!stream->started)
            continue;
        for (const auto& root : stream->roots)
            emit(stream, root.path, event_flag::must_scan_sub_dirs | event_flag::kernel_dropped, id);
    }
    for (Stream* stream : m_streams) {
        if (stream->started)
            resync(stream, id);
    }
}

void Hub::resync(Stream* stream, Event_id id)
{
    // Records were lost, IN_IGNORED among them: a path may now name another directory.
    std::vector<Node*> nodes{&stream->top};
    // Walked by index because the list grows on the way. It is complete before the checks below
    // begin to release watches.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (auto& [name, child] : nodes[i]->children)
            nodes.push_back(child.get());
    }
    bool ancestors_changed = false;
    for (Node* node : nodes) {
        if (node->wd < 0 || node->stale)
            continue;
        const std::string path = path_of(node);
        // Adding a watch to a directory already watched returns its existing descriptor. A
        // different one means the path now names another directory; a negative one means it cannot
        // be watched.
        const int probe = ::inotify_add_watch(m_inotify_fd, path.c_str(), watch_mask(node) | IN_MASK_ADD);
        if (probe == node->wd)
            continue;
        // A watch created only by this probe is removed again; one that other nodes use is left
        // alone.
        if (probe >= 0 && m_watches.find(probe) == m_watches.end())
            ::inotify_rm_watch(m_inotify_fd, probe);
        if (node->root_index >= 0) {
            lose_root(stream, stream->roots[static_cast<std::size_t>(node->root_index)],
                      event_flag::item_renamed, id);
        } else if (node->ancestor && !is_full(node)) {
            // recover_roots takes watches only for ancestors without one, so the outdated watch
            // has to go first.
            release_watch(node);
            ancestors_changed = true;
        } else {
            emit(stream, path, event_flag::item_renamed | event_flag::item_is_dir, id);
            mark_stale(node);
        }
    }
    // Roots already missing are tried too, since the record of their return may be among those
    // lost.
    if (ancestors_changed || std::any_of(stream->roots.begin(), stream->roots.end(),
                                         [](const Root& root) { return !root.present; }))
        recover_roots(stream);
}

void Hub::emit(Stream* stream, const std::string& path, Event_flags flags, Event_id id)
{
    if (!stream->started)
        return;
    // The first byte keeps events with non-item flags apart from the others for the same path.
    // Within a kind they merge: a file created and then modified gives one entry with both flags
    // and the later id.
    std::string key(1, (flags & non_item_flags) ? '\1' : '\0');
    key += path;
    const auto found = stream->pending_index.find(key);
    if (found != stream->pending_index.end()) {
        auto& entry = stream->pending[found->second];
        entry.flags |= flags;
        entry.id = std::max(entry.id, id);
        return;
    }
    // Latency counts from the oldest undelivered event, so later ones do not postpone the batch.
    if (stream->pending.empty())
        stream->first_pending = Clock::now();
    stream->pending_index.emplace(std::move(key), stream->pending.size());
    stream->pending.push_back({path, flags, id});
    if (stream->pending.size() <= backlog_limit)
        return;
    ++m_drops;
    // The backlog is replaced by rescan events for the roots. Clearing it first gives the nested
    // calls an empty list to fill.
    stream->pending.clear();
    stream->pending_index.clear();
    for (const auto& root : stream->roots)
        emit(stream, root.path, event_flag::must_scan_sub_dirs | event_flag::user_dropped, id);
}

void Hub::deliver(Stream* stream)
{
    if (stream->pending.empty() || !stream->started || !stream->queue)
        return;
    std::vector<std::string> paths;
    std::vector<Event_flags> flags;
    std::vector<Event_id> ids;
    paths.reserve(stream->pending.size());
    flags.reserve(stream->pending.size());
    ids.reserve(stream->pending.size());
    for (auto& entry : stream->pending) {
        paths.push_back(std::move(entry.path));
        flags.push_back(entry.flags);
        ids.push_back(entry.id);
    }
    // Emptied before posting, so that later events start a new batch with its own latency.
    stream->pending.clear();
    stream->pending_index.clear();
    stream->last_delivery = Clock::now();
    stream->delivered = true;
    stream->queue->async(
        [gate = stream->gate, paths = std::move(paths), flags = std::move(flags), ids = std::move(ids)] {
            if (!gate->active)
                return;
            // These pointers refer to the task's own strings and last only as long as the task.
            std::vector<const char*> texts;
            texts.reserve(paths.size());
            for (const auto& path : paths)
                texts.push_back(path.c_str());
            gate->callback(gate->stream, gate->info, texts.size(), texts.data(), flags.data(), ids.data());
        });
}

Counters Hub::counters() const
{
    Counters result;
    result.watches = m_watches.size();
    result.add_failures = m_add_failures;
    result.overflows = m_overflows;
    result.drops = m_drops;
    return result;
}

void Hub::set_paused(bool paused)
{
    m_paused = paused;
    // The reader may be asleep in poll with the old choice of descriptors and has to choose again.
    wake();
}

}
