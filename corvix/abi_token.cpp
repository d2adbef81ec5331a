/*
 * Builds a text token that identifies the binary environment this code was compiled in, and turns
 * such tokens into readable words. The parts come from predefined macros, so they are fixed at
 * compile time, and an unknown platform, processor, compiler or library stops the build. abi_token
 * joins key=value parts with semicolons; describe_abi_token splits on the same signs, so both must
 * change together.
 */
#include <corvix/detail/process/abi_token.h>

#include <string_view>

namespace corvix::detail {
namespace {

#if defined(__APPLE__)
constexpr const char* platform_name = "apple";
#elif defined(__linux__)
constexpr const char* platform_name = "linux";
#else
#error "Corvix names no ABI platform for this system."
#endif

#if defined(__aarch64__)
constexpr const char* architecture_name = "aarch64";
#elif defined(__x86_64__)
constexpr const char* architecture_name = "x86_64";
#else
#error "Corvix names no ABI architecture for this processor."
#endif

std::string version_text(int major, int minor, int patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

} // namespace

namespace detail_type_utils {

std::string compiler_identity()
{
#if defined(__clang__)
    // Clang is tested first because it commonly defines __GNUC__ as well and would otherwise be
    // named gcc.
    return "clang-" + version_text(__clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc-" + version_text(__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
#error "Corvix names no ABI compiler for this toolchain."
#endif
}

std::string stdlib_identity()
{
#if defined(_LIBCPP_VERSION)
    // These macros come from the library's own headers, so a standard header must be included
    // before this test.
    return "libc++-" + std::to_string(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
    return "libstdc++-" + std::to_string(__GLIBCXX__);
#else
#error "Corvix names no ABI standard library for this toolchain."
#endif
}

// Splits at the first equals sign, so a value may contain more of them. "arch=x86_64" becomes
// "architecture x86_64", an unknown "foo=1" becomes "foo 1", and text without an equals sign is
// returned unchanged.
std::string describe_token_component(const std::string& component)
{
    const std::size_t equals = component.find('=');
    if (equals == std::string::npos)
        return component;
    const std::string key = component.substr(0, equals);
    const std::string value = component.substr(equals + 1);
    struct Word {
        std::string_view key;
        const char* words;
    };
    // Each phrase ends in a space because the value is appended directly.
    static constexpr Word words[] = {
        {"compiler", "compiler "}, {"stdlib", "standard library "}, {"platform", "platform "},
        {"arch", "architecture "}, {"ring_abi", "ring ABI "},
    };
    for (const Word& word : words) {
        if (word.key == key)
            return word.words + value;
    }
    return key + " " + value;
}

} // namespace detail_type_utils

std::string abi_token()
{
    return "compiler=" + detail_type_utils::compiler_identity() +
           ";stdlib=" + detail_type_utils::stdlib_identity() + ";platform=" + platform_name +
           ";arch=" + architecture_name + ";ring_abi=" + std::to_string(ring_abi_version);
}

// Gives the same text as describe_abi_token(abi_token()), but with the wording written out here; a
// phrase changed in the table above must be changed here too.
std::string abi_description()
{
    return "compiler " + detail_type_utils::compiler_identity() + ", standard library " +
           detail_type_utils::stdlib_identity() + ", platform " + platform_name + ", architecture " +
           architecture_name + ", ring ABI " + std::to_string(ring_abi_version);
}

std::string describe_abi_token(const std::string& token)
{
    if (token.empty())
        return "(unspecified ABI)";
    std::string described;
    std::size_t start = 0;
    while (start < token.size()) {
        // The last part has no semicolon after it and runs to the end of the token; start then
        // passes the size and ends the loop.
        std::size_t end = token.find(';', start);
        if (end == std::string::npos)
            end = token.size();
        const std::string words =
            detail_type_utils::describe_token_component(token.substr(start, end - start));
        // Empty parts are skipped, so "a;;b" reads "a, b". A token of semicolons alone yields no
        // words and is returned as it came.
        if (!words.empty())
            described += (described.empty() ? "" : ", ") + words;
        start = end + 1;
    }
    return described.empty() ? token : described;
}

} // namespace corvix::detail
