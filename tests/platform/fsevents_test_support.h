/*
 * Gathers file events delivered on one thread so that a test can poll for them on another, and
 * offers small file helpers beside it. The static callback finds its recorder through the info
 * pointer and appends copies under the mutex; the readers take the same mutex and return values,
 * so no reference to the shared list leaves it.
 */
#pragma once

#include <QFile>
#include <QString>
#include <qvx/platform/fsevents.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace sorvane::test {

struct Recorded_event {
    std::string path;
    qvx::platform::fsevents::Event_flags flags = 0;
    qvx::platform::fsevents::Event_id id = 0;
};

// Collects callbacks from the queue thread for polling on the test thread.
class Event_recorder {
public:
    static void callback(qvx::platform::fsevents::Stream*, void* info, std::size_t count,
                         const char* const* paths, const qvx::platform::fsevents::Event_flags* flags,
                         const qvx::platform::fsevents::Event_id* ids)
    {
        auto* recorder = static_cast<Event_recorder*>(info);
        std::lock_guard lock(recorder->m_mutex);
        ++recorder->m_callbacks;
        for (std::size_t i = 0; i < count; ++i)
            recorder->m_events.push_back({paths[i], flags[i], ids[i]});
    }

    // One event must carry all the asked bits: with all_of 3, an event with flags 1 and another
    // with flags 2 do not match.
    bool saw(const std::string& path, qvx::platform::fsevents::Event_flags all_of) const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_events.begin(), m_events.end(), [&](const Recorded_event& event) {
            return event.path == path && (event.flags & all_of) == all_of;
        });
    }

    std::vector<Recorded_event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    int callbacks() const
    {
        std::lock_guard lock(m_mutex);
        return m_callbacks;
    }

    // The callback count is kept, so callbacks() still counts from the start.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Recorded_event> m_events;
    int m_callbacks = 0;
};

inline std::string system_path(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline void write_file(const QString& path, const char* text = "x")
{
    std::ofstream(system_path(path)) << text;
}

// Gives -1 when the file cannot be opened or is empty.
inline long long proc_value(const char* path)
{
    std::ifstream input(path);
    long long value = -1;
    input >> value;
    return value;
}

}
