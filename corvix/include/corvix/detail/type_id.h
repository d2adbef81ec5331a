#pragma once

// Swarm-wide type ids of types known by name: the coordinator hands them out,
// every process caches them. The name of a type without a fixed text is the
// compiler's spelling of it, the same in every process of one build.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvix {
namespace detail::detail_type_utils {

// The function signature text names T: "[T = …]" (clang) or "[with T = …]" (g++).
template <typename T> constexpr const char* ctti_name()
{
    return __PRETTY_FUNCTION__;
}

// The type's text out of a ctti_name signature, with g++'s "> >" written ">>";
// empty when the signature names no type.
std::string type_text_of_signature(std::string_view signature);

} // namespace detail::detail_type_utils

template <typename T> std::string type_name_text()
{
    return detail::detail_type_utils::type_text_of_signature(detail::detail_type_utils::ctti_name<T>());
}

// The id of a type name: from the process's cache, else from the coordinator.
// 0 (not resolved) is returned but not cached.
std::uint64_t get_type_id(const std::string& type_name);

// A class whose type id is fixed names it as `static constexpr std::uint64_t explicit_type_id`.
template <typename T>
concept Has_explicit_type_id = std::convertible_to<decltype(T::explicit_type_id), std::uint64_t>;

// Enters a fixed id under a type name in the process's table of fixed ids and returns it; the same id
// under the same name is accepted again, under another name it is a clash (std::runtime_error).
std::uint64_t register_explicit_type_id(std::uint64_t id, const std::string& type_name);

template <typename T> std::uint64_t get_type_id()
{
    if constexpr (Has_explicit_type_id<T>)
        return register_explicit_type_id(T::explicit_type_id, type_name_text<T>());
    else
        return get_type_id(type_name_text<T>());
}

} // namespace corvix
