/*
 * Watches directories through FSEvents streams and collects decoded changes per registration until
 * a caller waits for them. arm finds or creates a stream covering the directory, records the
 * registration and confirms that the coverage held. Stream callbacks run on one serial queue,
 * where receive decodes events and merges them into pending_changes; wait hands these over and
 * empties them. One mutex guards what callbacks and callers share, and it must be free whenever a
 * stream is flushed or destroyed or the queue is synchronised, because callbacks take it.
 */
#include "filesystem_observation/direct_native_backend.h"

#include "filesystem_observation/fsevents_decoding.h"
#include "filesystem_observation/path_key.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMultiMap>
#include <qvx/platform/directory_identity.h>
#include <qvx/platform/fsevents.h>
#include <qvx/platform/serial_queue.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace qvx::filesystem_observation::detail {

namespace fsevents = platform::fsevents;

namespace {

namespace flag = fsevents::event_flag;

constexpr double stream_latency_seconds = 0.025;
constexpr unsigned stream_flags = fsevents::create_flag::no_defer | fsevents::create_flag::watch_root |
                                  fsevents::create_flag::file_events | fsevents::create_flag::sparse;
// An event with any of these flags is applied to every registration on its stream, without looking
// at its path.
constexpr unsigned special_flags =
    flag::user_dropped | flag::kernel_dropped | flag::event_ids_wrapped | flag::root_changed | flag::unmount;

std::string system_path(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// An empty result compares unequal to any stored identity, so a directory that has gone counts as
// a mismatch.
std::optional<platform::Directory_identity> identity_of(const QString& path)
{
    return platform::directory_identity(system_path(path));
}

// Returns false so that callers can set the error and leave in one statement.
bool fail(QString& error, const char* message)
{
    error = QString::fromLatin1(message);
    return false;
}

// Watch failures repeat for as long as their cause lasts; each cause is logged once.
void log_watch_failure(const QString& directory, const QString& cause)
{
    if (!QVX_logger::instance()->should_log_failure(QStringLiteral("filesystem_observation/native_watch"),
                                                    cause))
        return;
    qz_warning() << "Directory watch could not be added."
                 << " path=" << directory << " error=" << cause;
}

}

struct Direct_native_backend::Impl {
    struct Stream;

    struct Registration {
        unsigned long long id = 0;
        QString directory;
        QString canonical_directory;
        platform::Directory_identity identity;
        unsigned long long since_event_id = 0;
        std::shared_ptr<Stream> stream;
        // Holds a watch_directory count on its stream's sparse tree.
        bool holds_watch = false;
    };

    // One stream may serve many registrations, which own it through shared pointers; the last one
    // to let go destroys it. The raw pointers back to registrations are sound because std::map
    // does not move its elements.
    struct Stream {
        Impl* backend = nullptr;
        QString root;
        platform::Directory_identity root_identity;
        fsevents::Stream* stream_ref = nullptr;
        bool started = false;
        // Set under the mutex and not cleared again: such a stream is no longer chosen for new
        // registrations, and an arm that relied on it fails.
        bool root_lost = false;
        std::map<unsigned long long, Registration*> registrations;
        QMultiMap<QString, Registration*> registrations_by_path;

        // Must run without the backend mutex and while the queue still exists: it waits for the
        // queue, and a callback there may be waiting for that mutex.
        ~Stream()
        {
            if (!stream_ref)
                return;
            // A stream that never started is only invalidated and released.
            if (started)
                fsevents::stop(stream_ref);
            fsevents::invalidate(stream_ref);
            // No callback for this stream may still be running once the queue has passed this point.
            backend->queue->sync([] {});
            fsevents::release(stream_ref);
        }
    };

    std::unique_ptr<platform::Serial_queue> queue;
    // Changed only under the mutex. The worker that makes the changes may read it without locking;
    // other threads must lock.
    std::map<unsigned long long, Registration> registrations;
    mutable std::mutex mutex;
    std::condition_variable changes_ready;
    // Ordered by id, which gives wait its ascending result.
    QMap<unsigned long long, Direct_change> pending_changes;
    std::atomic<unsigned long long> dropped_events{0};
    std::atomic<unsigned long long> overflowed_callbacks{0};
    bool wake_requested = false;
    // registration_bytes summed over registrations, kept as they come and go.
    unsigned long allocated_bytes = 0;

    // info is the bare Stream pointer given at creation. It stays valid because the stream's
    // destructor drains the queue before the object goes.
    static void callback(fsevents::Stream*, void* info, std::size_t count, const char* const* paths,
                         const fsevents::Event_flags* flags, const fsevents::Event_id* ids)
    {
        auto* stream = static_cast<Stream*>(info);
        stream->backend->receive(*stream, count, paths, flags, ids);
    }

    void receive(Stream& stream, std::size_t count, const char* const* paths,
                 const fsevents::Event_flags* flags, const fsevents::Event_id* ids);
    void collect_affected(Stream& stream, const QString& path, unsigned flags,
                          std::set<unsigned long long>& affected);
    void merge(unsigned long long id, Registration& registration, Native_batch batch, bool& overflowed);
    void remove(unsigned long long id);
    std::shared_ptr<Stream> choose_stream(const QString& canonical) const;
    std::shared_ptr<Stream> create_stream(const QString& canonical,
                                          const platform::Directory_identity& identity, QString& error);
    std::vector<std::pair<Registration*, std::shared_ptr<Stream>>>
    move_below(const std::shared_ptr<Stream>& stream);
    bool identity_matches(unsigned long long id) const;
};

void Direct_native_backend::Impl::collect_affected(Stream& stream, const QString& path, unsigned flags,
                                                   std::set<unsigned long long>& affected)
{
    // A registration is affected by events on its directory and on direct entries: "/a/b/f" is
    // looked up as itself and as "/a/b".
    for (const QString& key : {path, QFileInfo(path).path()}) {
        for (auto it = stream.registrations_by_path.constFind(key);
             it != stream.registrations_by_path.constEnd() && it.key() == key; ++it)
            affected.insert(it.value()->id);
    }
    // These flags can concern a whole subtree, so registrations anywhere below the path are added
    // too.
    if ((flags & (flag::must_scan_sub_dirs | flag::mount | flag::item_removed | flag::item_renamed)) == 0)
        return;
    // The trailing slash keeps "/a/b" from matching "/a/bc".
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    // Keys are sorted, so those sharing the prefix stand together, and the scan can stop at the
    // first one without it.
    for (auto it = stream.registrations_by_path.lowerBound(prefix);
         it != stream.registrations_by_path.constEnd() && it.key().startsWith(prefix); ++it)
        affected.insert(it.value()->id);
}

// Works in two passes under the mutex: the first finds the registrations touched by any event, and
// the second decodes the whole event array once for each of them. A registration hit by ten events
// therefore gets one batch.
void Direct_native_backend::Impl::receive(Stream& stream, std::size_t count, const char* const* paths,
                                          const fsevents::Event_flags* flags, const fsevents::Event_id* ids)
{
    std::lock_guard lock(mutex);
    std::set<unsigned long long> affected;
    bool wrapped = false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned event_flags = flags[i];
        if (event_flags & (flag::user_dropped | flag::kernel_dropped))
            ++dropped_events;
        if (event_flags & flag::event_ids_wrapped)
            wrapped = true;
        if (event_flags & special_flags) {
            if (event_flags & (flag::root_changed | flag::unmount))
                stream.root_lost = true;
            for (const auto& entry : stream.registrations)
                affected.insert(entry.first);
            continue;
        }
        const QString path = path_name::normalized(QString::fromUtf8(paths[i]));
        // contains_path takes the outer path first, so this matches when the root or a directory
        // above it was removed or renamed.
        if ((event_flags & (flag::item_removed | flag::item_renamed)) && contains_path(path, stream.root))
            stream.root_lost = true;
        collect_affected(stream, path, event_flags, affected);
    }
    bool overflowed = false;
    for (const unsigned long long id : affected) {
        const auto found = stream.registrations.find(id);
        if (found == stream.registrations.end())
            continue;
        Registration& registration = *found->second;
        Decoded_notifications decoded =
            decode_macos_notifications(registration.directory, registration.canonical_directory, count, paths,
                                       flags, ids, registration.since_event_id);
        // Ids start over after a wrap, so a threshold from before it means nothing for later
        // events. The decoding just above still used the old one.
        if (wrapped)
            registration.since_event_id = 0;
        if (decoded.detail_lost)
            overflowed = true;
        if (!decoded.batch.root.isEmpty())
            merge(id, registration, std::move(decoded.batch), overflowed);
    }
    // Counts callbacks, not lost details: several overflowing registrations in one callback add 1.
    if (overflowed)
        ++overflowed_callbacks;
    // Sent even when nothing was merged; the predicate in wait puts such a waiter back to sleep.
    changes_ready.notify_all();
}

// Runs under the mutex held by receive. The first batch for an id is stored as it is, and later
// ones are folded into it until wait collects the change.
void Direct_native_backend::Impl::merge(unsigned long long id, Registration& registration, Native_batch batch,
                                        bool& overflowed)
{
    // Must be asked before the subscript below, which inserts a missing entry.
    const bool fresh = !pending_changes.contains(id);
    Direct_change& change = pending_changes[id];
    change.registration_id = id;
    // Once set, the mark stays for as long as the change is pending, whatever later batches bring.
    if (batch.reason == Native_reason::registration_changed)
        change.lost = true;
    if (fresh) {
        change.batch = std::move(batch);
        return;
    }
    Native_batch& pending = change.batch;
    if (batch.rescan) {
        // An entry rescan must not narrow a full one already pending: full plus entry stays full,
        // nothing plus entry becomes entry, and entry plus full becomes full. It is worked out
        // before the marking call, because it needs the earlier flags.
        const bool limited = batch.entry_rescan && !(pending.rescan && !pending.entry_rescan);
        mark_native_rescan(pending, batch.detail, batch.reason);
        pending.entry_rescan = limited;
    }
    for (auto& event : batch.events) {
        if (!append_native_event(pending, std::move(event)))
            overflowed = true;
    }
    pending = complete_native_batch(std::move(pending), registration.directory, 0);
}

// An unknown id is ignored, so removing twice does no harm. A change not yet collected by wait is
// dropped along with the registration.
void Direct_native_backend::Impl::remove(unsigned long long id)
{
    // Declared outside the locked block so that the last reference to a stream goes after the
    // mutex is released; the stream's destructor waits for callbacks that need it.
    std::shared_ptr<Stream> stream;
    std::string watched;
    {
        std::lock_guard lock(mutex);
        const auto found = registrations.find(id);
        if (found == registrations.end())
            return;
        Registration& registration = found->second;
        stream = registration.stream;
        if (stream) {
            stream->registrations.erase(id);
            // Removes the pair of path and pointer, since other registrations may share the same
            // canonical directory.
            stream->registrations_by_path.remove(registration.canonical_directory, &registration);
        }
        if (registration.holds_watch)
            watched = system_path(registration.canonical_directory);
        allocated_bytes -= registration_bytes(registration.directory);
        registrations.erase(found);
        pending_changes.remove(id);
    }
    // The path was copied under the lock because the registration no longer exists here.
    if (stream && !watched.empty())
        fsevents::unwatch_directory(stream->stream_ref, watched);
}

// Returns the first stream, in order of registration id, whose root contains the directory and is
// still the directory it was created for. An empty result makes arm create a new one.
std::shared_ptr<Direct_native_backend::Impl::Stream>
Direct_native_backend::Impl::choose_stream(const QString& canonical) const
{
    // Only the registry's worker changes registrations, so reading them here needs no lock.
    for (const auto& [id, registration] : registrations) {
        const auto& stream = registration.stream;
        // The path of the root may by now name a different directory, even if no event has
        // reported it yet.
        if (!stream || !contains_path(stream->root, canonical) ||
            identity_of(stream->root) != stream->root_identity)
            continue;
        // Callbacks write root_lost, so this read needs the lock; the file system lookups above
        // are kept outside it.
        std::lock_guard lock(mutex);
        if (!stream->root_lost)
            return stream;
    }
    return {};
}

std::shared_ptr<Direct_native_backend::Impl::Stream>
Direct_native_backend::Impl::create_stream(const QString& canonical,
                                           const platform::Directory_identity& identity, QString& error)
{
    auto stream = std::make_shared<Stream>();
    stream->backend = this;
    stream->root = canonical;
    stream->root_identity = identity;
    // Starting at the current event id leaves out history from before the stream existed.
    stream->stream_ref =
        fsevents::stream_create(&Impl::callback, stream.get(), {system_path(canonical)},
                                fsevents::current_event_id(), stream_latency_seconds, stream_flags);
    if (!stream->stream_ref) {
        log_watch_failure(canonical, QStringLiteral("no inotify instance available"));
        fail(error, "FSEvents stream allocation failed");
        return {};
    }
    // The queue must be set before start, as FSEvents delivers callbacks through it.
    fsevents::set_queue(stream->stream_ref, queue.get());
    const bool started = fsevents::start(stream->stream_ref);
    {
        std::lock_guard lock(mutex);
        stream->started = started;
    }
    // Returning drops the only reference, and with started still false the destructor skips the
    // stop call.
    if (!started) {
        log_watch_failure(canonical, QStringLiteral("the stream root could not be watched"));
        fail(error, "FSEvents stream registration failed");
        return {};
    }
    return stream;
}

// Lets a new stream take over registrations at or below its root from older streams. Each is
// returned with its former stream, which still lists it, so both can report events until arm has
// flushed the old one and detached it.
std::vector<std::pair<Direct_native_backend::Impl::Registration*,
                      std::shared_ptr<Direct_native_backend::Impl::Stream>>>
Direct_native_backend::Impl::move_below(const std::shared_ptr<Stream>& stream)
{
    std::vector<Registration*> candidates;
    for (auto& [id, registration] : registrations) {
        if (registration.stream && registration.stream != stream &&
            contains_path(stream->root, registration.canonical_directory))
            candidates.push_back(&registration);
    }
    // A registration that cannot be watched on the new stream stays where it is served.
    std::vector<Registration*> watched;
    // The watches are set up before the mutex is taken, so callbacks are not held up. The root is
    // covered by the stream itself and needs none.
    for (Registration* registration : candidates) {
        int error = 0;
        if (registration->canonical_directory == stream->root ||
            fsevents::watch_directory(stream->stream_ref, system_path(registration->canonical_directory),
                                      &error))
            watched.push_back(registration);
    }
    std::vector<std::pair<Registration*, std::shared_ptr<Stream>>> moved;
    std::lock_guard lock(mutex);
    // If the new root has already gone, everything stays on its old stream.
    if (stream->root_lost)
        return moved;
    for (Registration* registration : watched) {
        moved.emplace_back(registration, registration->stream);
        registration->stream = stream;
        stream->registrations[registration->id] = registration;
        stream->registrations_by_path.insert(registration->canonical_directory, registration);
    }
    return moved;
}

// Takes no lock, so it belongs on the thread that changes registrations. Both the path as given
// and its canonical form must still lead to the recorded directory; a redirected symbolic link
// fails the first test.
bool Direct_native_backend::Impl::identity_matches(unsigned long long id) const
{
    const auto found = registrations.find(id);
    if (found == registrations.end())
        return false;
    const Registration& registration = found->second;
    if (identity_of(registration.directory) != registration.identity)
        return false;
    return registration.canonical_directory == registration.directory ||
           identity_of(registration.canonical_directory) == registration.identity;
}

Direct_native_backend::Direct_native_backend() : m_impl(std::make_unique<Impl>()) {}

Direct_native_backend::~Direct_native_backend()
{
    // Streams are released one by one while the queue exists, because their destructors
    // synchronise with it; only then may the queue go.
    while (!m_impl->registrations.empty())
        m_impl->remove(m_impl->registrations.begin()->first);
    m_impl->queue.reset();
}

// Returns true only if, after all flushing, the stream's root still stands and the directory has
// its recorded identity. Otherwise error is set, and no registration made by this call remains.
// Calling it again for a known id keeps the stored directory and stream and renews the baseline.
bool Direct_native_backend::arm(unsigned long long id, const QString& directory, QString& error)
{
    Impl& impl = *m_impl;
    const auto identity = identity_of(directory);
    // Qt returns an empty canonical path for a directory that does not exist.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    if (!identity || canonical.isEmpty())
        return fail(error, "Directory is absent or its identity is unavailable");
    // The queue is made on the first arm and kept, so a later call can retry if creating it
    // failed.
    if (!impl.queue) {
        try {
            impl.queue = std::make_unique<platform::Serial_queue>();
        } catch (const std::system_error&) {
            return fail(error, "FSEvents dispatch queue unavailable");
        }
    }

    std::shared_ptr<Impl::Stream> chosen = impl.choose_stream(canonical);
    bool fresh_stream = !chosen;
    if (fresh_stream) {
        chosen = impl.create_stream(canonical, *identity, error);
        if (!chosen)
            return false;
    }
    Impl::Registration* registration = nullptr;
    bool existing = false;
    {
        std::lock_guard lock(impl.mutex);
        // The record goes in before the watch is added, so events that arrive from then on already
        // find it.
        auto [entry, inserted] = impl.registrations.try_emplace(id);
        registration = &entry->second;
        existing = !inserted;
        if (inserted) {
            registration->id = id;
            registration->directory = directory;
            registration->canonical_directory = canonical;
            registration->identity = *identity;
            registration->stream = chosen;
            impl.allocated_bytes += registration_bytes(directory);
            chosen->registrations[id] = registration;
            chosen->registrations_by_path.insert(canonical, registration);
        }
    }
    if (existing) {
        // Kept outside the locked block: if a fresh stream was created needlessly, this drops its
        // last reference and runs the destructor.
        chosen = registration->stream;
        fresh_stream = false;
    } else if (!fresh_stream && canonical != chosen->root) {
        int watch_error = 0;
        if (!fsevents::watch_directory(chosen->stream_ref, system_path(canonical), &watch_error)) {
            log_watch_failure(directory, QString::fromLocal8Bit(std::strerror(watch_error)));
            // holds_watch is still false, so remove does not give back a watch that was never
            // obtained.
            impl.remove(id);
            return fail(error, "FSEvents stream registration failed");
        }
        registration->holds_watch = true;
    }

    std::vector<std::pair<Impl::Registration*, std::shared_ptr<Impl::Stream>>> moved;
    if (fresh_stream) {
        // Only a new stream can take over others; a reused one already existed when its neighbours
        // were armed.
        moved = impl.move_below(chosen);
        // The old streams still list the moved registrations, so this flush delivers what they had
        // yet to report before they are detached below.
        for (const auto& [moved_registration, old_stream] : moved)
            fsevents::flush_sync(old_stream->stream_ref);
    }

    // Brings in events from before this point, so that the step after it can set them apart from
    // later changes.
    fsevents::flush_sync(chosen->stream_ref);
    // Running on the queue puts this between two callbacks, not in the middle of one.
    impl.queue->sync([&impl, id] {
        std::lock_guard lock(impl.mutex);
        const auto found = impl.registrations.find(id);
        if (found == impl.registrations.end())
            return;
        // From here on, decoding measures events against this id, which becomes the registration's
        // baseline.
        found->second.since_event_id = fsevents::current_event_id();
        const auto pending = impl.pending_changes.find(id);
        // Ordinary changes from before the baseline are discarded, but a lost mark is kept, since
        // it says the registration itself can no longer be relied on.
        if (pending != impl.pending_changes.end() && !pending->lost)
            impl.pending_changes.erase(pending);
    });

    for (auto& [moved_registration, old_stream] : moved) {
        {
            std::lock_guard lock(impl.mutex);
            old_stream->registrations.erase(moved_registration->id);
            old_stream->registrations_by_path.remove(moved_registration->canonical_directory,
                                                     moved_registration);
        }
        // holds_watch still refers to the old stream here, so the old watch must be given back
        // before the next statement gives the flag its meaning for the new one.
        if (moved_registration->holds_watch)
            fsevents::unwatch_directory(old_stream->stream_ref,
                                        system_path(moved_registration->canonical_directory));
        moved_registration->holds_watch = moved_registration->canonical_directory != chosen->root;
    }
    // Old streams left without registrations are destroyed here, at a point where the mutex is
    // free.
    moved.clear();

    bool root_lost = false;
    {
        std::lock_guard lock(impl.mutex);
        root_lost = chosen->root_lost;
    }
    // Checked last, so that a directory replaced or a root lost during the steps above is noticed.
    if (!root_lost && impl.identity_matches(id))
        return true;
    impl.remove(id);
    return fail(error, "Directory coverage changed while arming");
}

void Direct_native_backend::retire(unsigned long long id)
{
    m_impl->remove(id);
}

bool Direct_native_backend::identity_matches(unsigned long long id) const
{
    return m_impl->identity_matches(id);
}

// Blocks until a change is pending, wake is called or the time runs out, then takes all pending
// changes at once. A timeout or a bare wake gives an empty list.
Native_wait_result Direct_native_backend::wait(std::chrono::milliseconds timeout)
{
    Impl& impl = *m_impl;
    std::unique_lock lock(impl.mutex);
    const auto ready = [&impl] { return impl.wake_requested || !impl.pending_changes.isEmpty(); };
    // Waiting without a deadline is a separate case because adding the maximum to the current time
    // would overflow.
    if (timeout == std::chrono::milliseconds::max())
        impl.changes_ready.wait(lock, ready);
    else
        impl.changes_ready.wait_until(lock, std::chrono::steady_clock::now() + timeout, ready);
    // One wake ends one wait. The flag also holds a wake that came before the wait began, so it is
    // not lost.
    impl.wake_requested = false;
    Native_wait_result result;
    result.changes = impl.pending_changes.values();
    impl.pending_changes.clear();
    return result;
}

void Direct_native_backend::wake()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->wake_requested = true;
    m_impl->changes_ready.notify_all();
}

unsigned long Direct_native_backend::allocated_registrations() const
{
    std::lock_guard lock(m_impl->mutex);
    return static_cast<unsigned long>(m_impl->registrations.size());
}

unsigned long Direct_native_backend::allocated_bytes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->allocated_bytes;
}

// The cost depends on the path's length in UTF-16 units: a path of 20 units costs 20 times the
// unit figure plus the fixed part. arm adds and remove subtracts the result for the same stored
// directory, so the total returns to 0 with the last registration.
unsigned long Direct_native_backend::registration_bytes(const QString& directory)
{
    return fsevents::watch_bytes_per_path_unit * static_cast<unsigned long>(directory.size()) +
           fsevents::watch_bytes_fixed;
}

Direct_native_backend::Loss_counts Direct_native_backend::loss_counts() const
{
    // The two counters are read one after the other without the mutex, so a callback may raise one
    // in between.
    return {m_impl->dropped_events.load(), m_impl->overflowed_callbacks.load()};
}

// The number serves only for comparison: two ids served by the same stream give the same value,
// and 0 means the id is unknown. Once a stream is gone its value may turn up again for another.
std::uintptr_t Direct_native_backend::serving_stream(unsigned long long id) const
{
    std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->registrations.find(id);
    if (found == m_impl->registrations.end() || !found->second.stream)
        return 0;
    return reinterpret_cast<std::uintptr_t>(found->second.stream.get());
}

}
