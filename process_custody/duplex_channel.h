/*
 * Declares a movable, non-copyable channel for framed messages and the result type of its receive
 * call. The state sits behind impl_, which the constructors and moves keep non-null, so an empty
 * or moved-from channel can still be queried and closed.
 */
#pragma once

#include "process_custody/io_status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvx::process_custody {

enum class Receive_status { received = 0, timed_out = 1, closed = 2, too_large = 3, failed = 4 };

// size and descriptors are filled in only for received. error is set only for failed and stays 0
// for the other outcomes.
struct Receive_result {
    Receive_status status = Receive_status::closed;
    std::size_t size = 0;
    std::vector<int> descriptors; // owned by the caller
    int error = 0;
};

// One end of a connected stream socket pair carrying length-framed messages
// with descriptors passed alongside. Serves one sender and one receiver at a
// time; close() may come from any thread and wakes both.
class Duplex_channel {
public:
    // Limit for one message, enforced by the sender and again by the receiver.
    static constexpr std::size_t max_descriptors = 64;

    // Makes a channel without a socket: valid() is false and receive() reports closed.
    Duplex_channel();
    Duplex_channel(int descriptor, std::size_t max_message_bytes);
    ~Duplex_channel();
    Duplex_channel(Duplex_channel&& other) noexcept;
    Duplex_channel& operator=(Duplex_channel&& other) noexcept;
    Duplex_channel(const Duplex_channel&) = delete;
    Duplex_channel& operator=(const Duplex_channel&) = delete;

    static bool create_pair(std::size_t max_message_bytes, Duplex_channel* first, Duplex_channel* second,
                            std::string* error);

    void close();
    bool valid() const;
    int native() const;
    int waitable() const;
    std::size_t max_message_bytes() const;
    bool transfers_descriptors() const { return true; }
    bool prepare_for_owner(std::string* error);

    Io_status send(const std::uint8_t* data, std::size_t size, int* error);
    Io_status send_descriptors(const std::uint8_t* data, std::size_t size,
                               const std::vector<int>& descriptors, int* error);
    Io_status send_descriptors_until(const std::uint8_t* data, std::size_t size,
                                     const std::vector<int>& descriptors,
                                     std::chrono::steady_clock::time_point deadline, int* error);
    bool shutdown_send(int* error);
    // A buffer smaller than the incoming message gives too_large and closes the channel, so pass
    // max_message_bytes() of capacity to accept any permitted message.
    Receive_result receive(std::uint8_t* buffer, std::size_t capacity, int timeout_ms);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qvx::process_custody
