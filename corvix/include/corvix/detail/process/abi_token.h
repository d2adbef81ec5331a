#pragma once

// The ABI token: one line naming the compiler, the standard library, the
// platform, the processor and the ring layout a program was built with.
// Processes whose tokens differ cannot share the rings' memory.

#include <cstdint>
#include <string>

namespace corvix::detail {

// Version of the shared ring layout.
constexpr std::uint64_t ring_abi_version = 12;

namespace detail_type_utils {

std::string compiler_identity();
std::string stdlib_identity();
// One "key=value" component in words; one without "=" stays as it is.
std::string describe_token_component(const std::string& component);

} // namespace detail_type_utils

// "compiler=…;stdlib=…;platform=…;arch=…;ring_abi=12"
std::string abi_token();
// The same five values in words.
std::string abi_description();
// Any token in words; "(unspecified ABI)" for an empty one.
std::string describe_abi_token(const std::string& token);

} // namespace corvix::detail
