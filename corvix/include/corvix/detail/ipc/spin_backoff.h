#pragma once

#include <cstdint>

namespace corvix {

// Sleeps on the monotonic clock to an absolute deadline, so interruptions do not stretch the wait.
class Precision_sleeper {
public:
    void sleep_for(double seconds) const noexcept;
};

} // namespace corvix

namespace corvix::detail {

inline void spin_wait_hint() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits of growing cost: 1024 spin hints, 64 yields, then sleeps of 100 microseconds.
class Spin_backoff {
public:
    void spin() noexcept;

private:
    std::uint32_t m_count = 0;
    Precision_sleeper m_sleeper;
};

} // namespace corvix::detail
