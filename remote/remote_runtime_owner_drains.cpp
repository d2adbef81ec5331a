#include "remote/remote_runtime_owner_drains.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

namespace qvx::remote_runtime_owner_drains {
namespace {

struct Entry {
    QObject* owner;
    std::function<void()> drain;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& registry()
{
    static Registry state;
    return state;
}

}

void add(QObject* owner, std::function<void()> drain)
{
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    state.entries.push_back({owner, std::move(drain)});
}

void remove(QObject* owner)
{
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    std::erase_if(state.entries, [owner](const Entry& entry) { return entry.owner == owner; });
}

void run_on_current_thread()
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> drains;
    {
        Registry& state = registry();
        const std::lock_guard lock(state.mutex);
        for (const Entry& entry : state.entries) {
            if (entry.owner->thread() == QThread::currentThread())
                drains.emplace_back(entry.owner, entry.drain);
        }
    }
    // Owners on this thread are destroyed only here, by an earlier drain's signals.
    for (const auto& [owner, drain] : drains) {
        if (owner)
            drain();
    }
}

}
