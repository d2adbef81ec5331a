/*
 * Makes the parts that keep framebuffer file names apart, a UUID fixed for the process and a
 * counter for its stores, and joins them with the process id and the caller's numbers.
 */
#include "hosted_worker/framebuffer_store_name.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <random>

#include <unistd.h>

namespace qvx {

namespace {

std::string random_uuid()
{
    std::random_device source;
    std::array<unsigned char, 16> bytes;
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(source());
    // Version 4 (random), variant 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Forces the top two bits to 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        // Two hex digits and the terminating null.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

const std::string& process_lifetime()
{
    // Initialised once, even when several threads come first together.
    static const std::string lifetime = random_uuid();
    return lifetime;
}

}

std::uint64_t next_framebuffer_store_generation()
{
    static std::atomic<std::uint64_t> counter{0};
    // fetch_add returns the old value, so the first result is 1; Framebuffer_store refuses
    // generation 0.
    return counter.fetch_add(1) + 1;
}

namespace remote_ui_host_detail {

std::string make_remote_ui_surface_store_name(std::uint64_t session_id, std::uint64_t start_generation,
                                              std::uint64_t store_generation)
{
    return "ui_surface_" + std::to_string(static_cast<std::int64_t>(getpid())) + "_" + process_lifetime() +
           "_" + std::to_string(session_id) + "_gen" + std::to_string(start_generation) + "_surf" +
           std::to_string(store_generation);
}

}

}
