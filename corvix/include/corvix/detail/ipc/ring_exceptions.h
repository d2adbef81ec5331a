#pragma once

#include <stdexcept>
#include <string>

namespace corvix {

// Ring files could not be created, opened or attached.
class ring_acquisition_failure_exception : public std::runtime_error {
public:
    ring_acquisition_failure_exception() : std::runtime_error("Failed to acquire ring buffer.") {}
    explicit ring_acquisition_failure_exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace corvix
