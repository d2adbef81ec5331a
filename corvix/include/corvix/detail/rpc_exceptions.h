#pragma once

// The failures of remote calls, and how a failure travels: a method's
// exception becomes a type id and its text at the target, and the caller
// throws the exception that the id stands for.

#include <corvix/detail/coordinator_calls.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <ios>
#include <string>
#include <type_traits>

namespace corvix {

class rpc_timeout : public std::runtime_error {
public:
    explicit rpc_timeout(const std::string& message = "rpc timed out") : std::runtime_error(message) {}
};

class rpc_cancelled : public std::runtime_error {
public:
    explicit rpc_cancelled(const std::string& message = "rpc cancelled") : std::runtime_error(message) {}
};

// Reserved type ids of transported exceptions, the same in every process.
namespace exception_ids {
inline constexpr std::uint64_t invalid_argument = 19;
inline constexpr std::uint64_t domain_error = 20;
inline constexpr std::uint64_t length_error = 21;
inline constexpr std::uint64_t out_of_range = 22;
inline constexpr std::uint64_t range_error = 23;
inline constexpr std::uint64_t overflow_error = 24;
inline constexpr std::uint64_t underflow_error = 25;
inline constexpr std::uint64_t ios_failure = 26;
inline constexpr std::uint64_t logic_error = 27;
inline constexpr std::uint64_t runtime_error = 28;
inline constexpr std::uint64_t other_exception = 29;
inline constexpr std::uint64_t not_an_exception = 30;
inline constexpr std::uint64_t unavailable = 31;
} // namespace exception_ids

namespace detail {

struct Classified_exception {
    std::uint64_t type_id;
    std::string text;
};

// The type id and text of an exception, first matching class wins.
Classified_exception classify_exception(std::exception_ptr exception);

} // namespace detail

template <typename T> [[noreturn]] void throw_typed_exception(const std::string& text)
{
    if constexpr (std::is_same_v<T, std::ios_base::failure>)
        throw std::ios_base::failure(text, std::io_errc::stream);
    else
        throw T(text);
}

[[noreturn]] void throw_generic_exception(const std::string& text);

// Throws the exception that a transported type id stands for; never returns.
[[noreturn]] void string_to_exception(std::uint64_t type_id, const std::string& text);

} // namespace corvix
