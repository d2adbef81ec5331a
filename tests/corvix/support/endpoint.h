#pragma once

// An ordinary transceiver of the test process, optionally published under a name.

#include <corvix/detail/transceiver.h>

#include <string>

namespace corvix::test {

class Endpoint : public Derived_transceiver<Endpoint> {
public:
    explicit Endpoint(const std::string& name = {}) { construct(name, 0); }

    std::uint64_t count(std::uint64_t value) { return value + 1; }
    void notify(std::string text, std::uint32_t flags) {}
};

} // namespace corvix::test
