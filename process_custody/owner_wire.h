/*
 * Holds the numbers that define the owner wire format, its limits, and the decoder for its
 * four-byte integers.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::process_custody::detail::wire {

constexpr std::uint32_t version = 1;
constexpr std::uint32_t fragment_kind = 5;
// Four numbers of four bytes: version, fragment kind, payload size and offset. A change to the
// header must change this too, since chunk_bytes (65520) is derived from it.
constexpr std::size_t fragment_header_bytes = 16;
constexpr std::size_t fragment_bytes = 65536;
constexpr std::size_t chunk_bytes = fragment_bytes - fragment_header_bytes;
constexpr std::size_t max_payload_bytes = 4194304;
constexpr std::uint32_t max_count = 65536;
constexpr std::uint32_t max_dimension = 65535;
constexpr std::uint32_t max_stop_grace_ms = 60000;
constexpr std::uint32_t max_mode = 2;
constexpr std::uint32_t max_event_kind = 4;
constexpr std::uint32_t max_settlement = 2;
constexpr std::uint32_t argument_text = 0;
constexpr std::uint32_t argument_inherited = 1;
constexpr int reassembly_budget_ms = 10000;

enum Extension_tag : std::uint32_t {
    contract_version_tag = 1,
    birth_token_tag = 2,
    start_flag_tag = 3,
};

// Needs four readable bytes. 00 01 00 02 gives 65538.
inline std::uint32_t read_number(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace qvx::process_custody::detail::wire
