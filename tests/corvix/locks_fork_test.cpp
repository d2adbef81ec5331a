// A scoped holder copied into a forked child and destroyed there leaves the
// lock as the parent holds it: the child's copy is not a hold of its own.

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/spinlock.h>
#include <corvix/detail/process/spinlocked.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace corvix::test {
namespace {

// Shared with the child, as a lock in a mapped file is.
class Shared_page {
public:
    Shared_page() : m_memory(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
    }
    ~Shared_page() { munmap(m_memory, 4096); }
    void* memory() const { return m_memory; }

private:
    void* m_memory;
};

// Holds through `make_guard` in the parent, forks, lets the child destroy its
// copy of the guard, and reports whether the bytes stayed as the parent left
// them; afterwards checks that the parent's own release does change them.
template <typename Make_guard>
void expect_child_leaves_lock_alone(const void* lock, std::size_t size, Make_guard make_guard)
{
    std::vector<unsigned char> held(size);
    bool identical = false;
    pid_t child = -1;
    {
        const auto guard = make_guard();
        std::memcpy(held.data(), lock, size);
        child = fork();
        if (child > 0) {
            int status = -1;
            waitpid(child, &status, 0);
            EXPECT_EQ(status, 0);
            identical = std::memcmp(held.data(), lock, size) == 0;
        }
    }
    if (child == 0)
        _exit(0);
    EXPECT_TRUE(identical);
    EXPECT_NE(std::memcmp(held.data(), lock, size), 0) << "the parent's release changes nothing";
}

TEST(corvix_locks_fork, a_locker_destroyed_in_a_forked_child_leaves_the_spinlock_held)
{
    Shared_page page;
    auto* lock = new (page.memory()) spinlock;
    expect_child_leaves_lock_alone(lock, sizeof *lock, [&] { return spinlock::locker(*lock); });
}

TEST(corvix_locks_fork, a_gate_release_destroyed_in_a_forked_child_leaves_the_gate_held)
{
    Shared_page page;
    auto* mutex = new (page.memory()) detail::interprocess_mutex;
    expect_child_leaves_lock_alone(mutex, sizeof *mutex, [&] {
        std::uint64_t instance = 0;
        EXPECT_TRUE(mutex->acquire_recovery_gate(instance));
        return detail::interprocess_mutex::Gate_release(*mutex, instance);
    });
}

TEST(corvix_locks_fork, a_scoped_access_destroyed_in_a_forked_child_leaves_the_container_locked)
{
    using Guarded = detail::spinlocked<std::array<int, 4>>;
    Shared_page page;
    auto* guarded = new (page.memory()) Guarded;
    expect_child_leaves_lock_alone(guarded, sizeof *guarded, [&] { return guarded->scoped(); });
}

} // namespace
} // namespace corvix::test
