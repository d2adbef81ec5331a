#pragma once

// What the two-process benchmarks share: a block of memory both processes of
// a fork see, and a private ring directory on /dev/shm.

#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace corvix::bench {

// One T in shared anonymous memory, mapped before the first fork.
template <typename T> T& shared_block()
{
    static T* const s_block = [] {
        void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            std::abort();
        return new (memory) T;
    }();
    return *s_block;
}

class Ring_directory {
public:
    Ring_directory()
    {
        char pattern[] = "/dev/shm/corvix_bench_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_path = pattern;
    }
    ~Ring_directory() { std::filesystem::remove_all(m_path); }
    Ring_directory(const Ring_directory&) = delete;
    Ring_directory& operator=(const Ring_directory&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace corvix::bench
