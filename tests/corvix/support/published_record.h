#pragma once

#include <cstdint>

namespace corvix::test {

// What `corvix_probe dir publish` publishes: 64 bytes, a fingerprint and the publisher's process id.
struct Published_record {
    static constexpr std::uint64_t fingerprint_value = 0x5eed5eed5eed5eedULL;
    std::uint64_t fingerprint;
    std::uint64_t pid;
    std::uint64_t reserved[6];
};

static_assert(sizeof(Published_record) == 64);

} // namespace corvix::test
