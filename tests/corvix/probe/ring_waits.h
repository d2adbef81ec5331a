#pragma once

#include <corvix/detail/ipc/ring_reader.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace corvix::probe {

// Waits up to 30 s until `readers` readers of the ring are in a reading session.
bool wait_for_readers(const detail::Ring_control& control, int readers);

// Stops the reader at the deadline unless the reading ended first.
class Read_deadline {
public:
    Read_deadline(Ring_R<char>& reader, std::optional<std::uint64_t> milliseconds);
    ~Read_deadline();
    Read_deadline(const Read_deadline&) = delete;
    Read_deadline& operator=(const Read_deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace corvix::probe
