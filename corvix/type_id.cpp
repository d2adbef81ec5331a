/*
 * Extracts a type's text from a compiler-made function signature and maps type names to numeric
 * ids. Explicit ids go into a process-local table that rejects conflicting names; other names are
 * resolved through the cache in s_mproc and the coordinator, which needs a running process
 * runtime.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/cached_resolve.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace corvix {
namespace detail::detail_type_utils {

// For a signature ending in "[with T = std::vector<int>; U = char]" the result is
// "std::vector<int>". A missing marker or a missing end gives an empty string.
std::string type_text_of_signature(std::string_view signature)
{
    std::size_t start = signature.find("[with T = ");
    start = start == std::string_view::npos ? signature.find("[T = ") : start;
    if (start == std::string_view::npos)
        return {};
    start = signature.find("T = ", start) + 4;
    std::string text;
    int depth = 0;
    for (std::size_t at = start; at < signature.size(); ++at) {
        const char c = signature[at];
        // A closing bracket or semicolon ends the type only outside nested brackets, so the "]" of
        // "int [3]" is kept.
        if (depth == 0 && (c == ']' || c == ';'))
            return text;
        if (c == '<' || c == '(' || c == '[')
            ++depth;
        else if ((c == '>' || c == ')' || c == ']') && depth > 0)
            --depth;
        // g++ writes "> >" where clang writes ">>".
        if (c == ' ' && !text.empty() && text.back() == '>' && at + 1 < signature.size() && signature[at + 1] == '>')
            continue;
        text.push_back(c);
    }
    return {};
}

} // namespace detail::detail_type_utils

std::uint64_t register_explicit_type_id(std::uint64_t id, const std::string& type_name)
{
    static std::mutex mutex;
    static auto* names = new std::unordered_map<std::uint64_t, std::string>;
    const std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so registering the same pair twice passes and a
    // different name for the id throws.
    const auto [entry, added] = names->emplace(id, type_name);
    if (!added && entry->second != type_name)
        throw std::runtime_error("Explicit type id collision: id=" + std::to_string(id) + " existing='" +
                                 entry->second + "' new='" + type_name + "'");
    return id;
}

std::uint64_t get_type_id(const std::string& type_name)
{
    if (!s_mproc)
        throw std::runtime_error("Corvix type ids need an initialized process runtime.");
    return detail::cached_resolve(s_mproc->type_id_cache, type_name, detail::resolve_type_at_coordinator, std::uint64_t{0});
}

} // namespace corvix
