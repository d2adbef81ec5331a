#pragma once

// A process-local container guarded by the transport's spinlock.

#include <corvix/detail/ipc/spinlock.h>

#include <source_location>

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

    scoped_access scoped(const spinlock_site& site = std::source_location::current())
    {
        return scoped_access(m_lock, m_container, site);
    }

private:
    Container m_container;
    spinlock m_lock;
};

} // namespace corvix::detail
