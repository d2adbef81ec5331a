/*
 * Recognizes the lines that structure a chat transcript and picks the styles for a block. A header
 * is split into up to three tokens, which are sorted into role, word and attribute and then
 * matched against the style rules. The functions keep no state; the caller has to remember the
 * fence length that a closing line must repeat.
 */
#include "text/qvx_chat_line.h"

#include <algorithm>
#include <vector>

namespace qvx::text {
namespace {

// Keeps the length below 2^27, so that a lexer state holding it shifted by four bits still fits a
// 32-bit int.
constexpr std::size_t max_fence_length = 0x8000000;

std::size_t leading_colons(std::string_view line)
{
    const std::size_t end = line.find_first_not_of(':');
    return end == std::string_view::npos ? line.size() : end;
}

// A quoted token runs to the next unescaped quote (or the line end), any other token to the next space.
std::vector<std::string_view> header_tokens(std::string_view rest)
{
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (tokens.size() < 3) {
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        if (i >= rest.size())
            break;
        const std::size_t begin = i;
        if (rest[i] == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\')
                    ++i;
            }
            // An escape at the very end can push the index past the text, so it is clamped before
            // the token is cut.
            i = std::min(i + 1, rest.size());
        } else {
            while (i < rest.size() && rest[i] != ' ')
                ++i;
        }
        tokens.push_back(rest.substr(begin, i - begin));
    }
    return tokens;
}

// The first match wins: attribute, then commentary, then role. An assistant block with /tool-call
// is thus styled as a tool.
void choose_styles(std::string_view role, std::string_view word, std::string_view attribute,
                   Chat_block_header& header)
{
    struct Rule {
        int header_style;
        int body_style;
    };
    const auto set = [&](Rule rule) {
        header.header_style = rule.header_style;
        header.body_style = rule.body_style;
    };
    if (attribute == "/tool-result" || attribute == "/tool-call")
        return set({5, 10});
    if (attribute == "/reasoning")
        return set({6, 11});
    if (attribute == "/attachment")
        return set({7, 13});
    if (word == "commentary")
        return set({4, 12});
    if (role == "assistant")
        return set({3, 0});
    if (role == "user")
        return set({2, 0});
    if (role == "tool")
        return set({5, 10});
    set({8, 0});
}

}

bool is_chat_marker_line(std::string_view line)
{
    return line == "#!qvx-chat 1";
}

bool parse_chat_block_header(std::string_view line, Chat_block_header& header)
{
    const std::size_t fence = leading_colons(line);
    // A line of colons alone is no header, and the header argument stays untouched on failure.
    if (fence < 3 || fence >= max_fence_length || fence >= line.size() || line[fence] != ' ')
        return false;
    const std::vector<std::string_view> tokens = header_tokens(line.substr(fence + 1));
    const std::string_view role = tokens.size() > 0 ? tokens[0] : std::string_view();
    const std::string_view word = tokens.size() > 1 ? tokens[1] : std::string_view();
    // The attribute is the third token after "commentary" or "final", otherwise the second: ":::
    // assistant final /reasoning" and "::: assistant /reasoning" both yield /reasoning.
    const bool attribute_follows_word = word == "commentary" || word == "final";
    const std::string_view attribute =
        attribute_follows_word ? (tokens.size() > 2 ? tokens[2] : std::string_view()) : word;
    header.fence_length = int(fence);
    choose_styles(role, word, attribute, header);
    return true;
}

// The length must match exactly, so ":::" inside a block opened with "::::" remains body text.
bool is_chat_closing_fence(std::string_view line, int fence_length)
{
    return line.size() == std::size_t(fence_length) && leading_colons(line) == line.size();
}

}
