#pragma once

// An exception whose text is wiped when it is destroyed, so that a reader of what() after the handler ended
// sees the wiped text instead of, by chance, the old one.

#include <cstring>
#include <exception>

namespace hosted_worker_test {

class Scrubbed_error : public std::exception {
public:
    explicit Scrubbed_error(const char* text) { std::strncpy(m_text, text, sizeof m_text - 1); }
    Scrubbed_error(const Scrubbed_error& other) noexcept : std::exception(other)
    {
        std::memcpy(m_text, other.m_text, sizeof m_text);
    }
    ~Scrubbed_error() override { std::memset(m_text, '#', sizeof m_text - 1); }
    const char* what() const noexcept override { return m_text; }

private:
    char m_text[64] = {};
};

} // namespace hosted_worker_test
