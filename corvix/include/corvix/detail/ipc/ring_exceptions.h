#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvix {

// Ring files could not be created, opened or attached.
class ring_acquisition_failure_exception : public std::runtime_error {
public:
    ring_acquisition_failure_exception() : std::runtime_error("Failed to acquire ring buffer.") {}
    explicit ring_acquisition_failure_exception(const std::string& message) : std::runtime_error(message) {}
};

// A shared file of a ring was laid out by another build of the transport.
class ring_abi_mismatch_exception : public std::runtime_error {
public:
    // A null subject reads "Ring shared file".
    ring_abi_mismatch_exception(std::uint64_t expected, std::uint64_t found, const char* subject = nullptr);

    std::uint64_t expected() const { return m_expected; }
    std::uint64_t found() const { return m_found; }

private:
    std::uint64_t m_expected;
    std::uint64_t m_found;
};

// Thrown when a reading session cannot start because the writer evicted the reader.
class ring_reader_evicted_exception : public std::runtime_error {
public:
    ring_reader_evicted_exception()
        : std::runtime_error("Ring reader was evicted by the writer due to being too slow.")
    {
    }
};

// A frame read from a ring, or decoded from one, is not a valid message.
class corrupted_message_exception : public std::runtime_error {
public:
    explicit corrupted_message_exception(const std::string& message) : std::runtime_error(message) {}
};

// A ring's shared bytes hold what no sound process writes (an index or count
// out of its range, a file cut short): the ring is refused.
class corrupted_ring_exception : public std::runtime_error {
public:
    explicit corrupted_ring_exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace corvix
