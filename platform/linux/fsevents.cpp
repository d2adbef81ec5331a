/*
 * Offers streams of file system events on top of the process-wide hub, taking the hub's mutex
 * around work on shared state. A stream is created with its roots, given a queue, started, and in
 * the end stopped, invalidated and released. Events collect on the stream and reach the callback
 * through its queue.
 */
#include "fsevents_hub.h"

#include <qvx/platform/fsevents.h>

#include <cmath>

namespace qvx::platform::fsevents {

using detail::Hub;

// The starting event id is ignored, so no earlier events are replayed.
Stream* stream_create(Callback callback, void* info, const std::vector<std::string>& roots, Event_id,
                      double latency_seconds, unsigned flags)
{
    Hub* hub = Hub::acquire();
    if (!hub || !callback || roots.empty())
        return nullptr;
    auto* stream = new Stream;
    stream->callback = callback;
    stream->info = info;
    stream->flags = flags;
    // NaN, infinite, zero and negative latencies become 0; a non-finite value has no valid
    // conversion to clock ticks.
    const double latency = std::isfinite(latency_seconds) && latency_seconds > 0 ? latency_seconds : 0.0;
    stream->latency =
        std::chrono::duration_cast<detail::Clock::duration>(std::chrono::duration<double>(latency));
    // The gate holds its own copies because a queued delivery shares ownership of it and may run
    // after the stream is deleted.
    stream->gate->callback = callback;
    stream->gate->info = info;
    stream->gate->stream = stream;
    for (const auto& root : roots)
        stream->roots.push_back({root, nullptr, false});
    std::lock_guard lock(hub->mutex);
    hub->attach(stream);
    return stream;
}

void set_queue(Stream* stream, Serial_queue* queue)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    stream->queue = queue;
}

bool start(Stream* stream)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    if (stream->started)
        return true;
    if (!stream->queue)
        return false;
    return hub->start_stream(stream);
}

void flush_sync(Stream* stream)
{
    Hub* hub = Hub::acquire();
    Serial_queue* queue = nullptr;
    {
        std::lock_guard lock(hub->mutex);
        // Unless the reader is paused, this takes in what the kernel has queued, so changes made
        // before the call join this delivery.
        hub->catch_up();
        hub->deliver(stream);
        queue = stream->queue;
    }
    // Waits behind the delivery just posted. The mutex is released first: a callback that calls
    // back into this interface would otherwise block on it while this thread waits for the
    // callback.
    if (queue)
        queue->sync([] {});
}

void stop(Stream* stream)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    hub->stop_stream(stream);
}

void invalidate(Stream* stream)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    hub->stop_stream(stream);
    hub->detach(stream);
}

void release(Stream* stream)
{
    if (!stream)
        return;
    // Takes the stream off the hub's list first, so the reader thread cannot reach the deleted
    // object.
    invalidate(stream);
    delete stream;
}

Event_id current_event_id()
{
    return detail::last_event_id();
}

bool watch_directory(Stream* stream, const std::string& directory, int* error)
{
    Hub* hub = Hub::acquire();
    int ignored = 0;
    std::lock_guard lock(hub->mutex);
    return hub->watch_directory(stream, directory, error ? error : &ignored);
}

void unwatch_directory(Stream* stream, const std::string& directory)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    hub->unwatch_directory(stream, directory);
}

Counters counters()
{
    Hub* hub = Hub::acquire();
    if (!hub)
        return {};
    std::lock_guard lock(hub->mutex);
    return hub->counters();
}

namespace testing {

void pause_reader(bool paused)
{
    Hub* hub = Hub::acquire();
    if (!hub)
        return;
    std::lock_guard lock(hub->mutex);
    hub->set_paused(paused);
}

void inject(Stream* stream, const std::string& path, Event_flags flags)
{
    Hub* hub = Hub::acquire();
    std::lock_guard lock(hub->mutex);
    hub->emit(stream, path, flags, (flags & event_flag::root_changed) ? 0 : detail::next_event_id());
    hub->wake();
}

void set_watch_limit(std::size_t limit)
{
    Hub* hub = Hub::acquire();
    if (!hub)
        return;
    std::lock_guard lock(hub->mutex);
    hub->set_watch_limit(limit);
}

}

}
