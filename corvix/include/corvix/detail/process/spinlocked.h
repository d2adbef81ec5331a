#pragma once

// A process-local container guarded by the transport's spinlock. Critical
// sections are short: no call out of the transport, no call to the
// coordinator and no logging while the lock is held.

#include <corvix/detail/ipc/spinlock.h>

#include <unordered_map>
#include <utility>

namespace corvix::detail {

template <typename Container> class spinlocked {
public:
    // The container while the lock is held; a forked child's copy never releases it.
    class scoped_access {
    public:
        scoped_access(spinlock& lock, Container& container, const spinlock_site& site)
            : m_locker(lock, site), m_container(&container)
        {
        }

        Container* operator->() const { return m_container; }
        Container& operator*() const { return *m_container; }

    private:
        spinlock::locker m_locker;
        Container* m_container;
    };

    scoped_access scoped(const spinlock_site& site = spinlock_site::here())
    {
        return scoped_access(m_lock, m_container, site);
    }

private:
    Container m_container;
    spinlock m_lock;
};

template <typename Key, typename Value> class spinlocked_umap : public spinlocked<std::unordered_map<Key, Value>> {
public:
    void set_value(const Key& key, Value value, const spinlock_site& site = spinlock_site::here())
    {
        auto map = this->scoped(site);
        (*map)[key] = std::move(value);
    }

    bool contains_key(const Key& key, const spinlock_site& site = spinlock_site::here())
    {
        auto map = this->scoped(site);
        return map->count(key) != 0;
    }
};

} // namespace corvix::detail
