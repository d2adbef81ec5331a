/*
 * Decides for a single line which log level it belongs to and where its header ends. The text
 * before a colon and blank must look like a tag, stamp or word, and a level marker must follow it
 * directly; otherwise the line takes over the previous style. A blank line yields the default
 * style and so ends the run of continued lines. Header and message length together make up the
 * line's size.
 */
#include "text/qvx_log_lexer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qvx::text {
namespace {

constexpr std::size_t max_prefix_length = 40;

// Each marker starts with the colon and blank that end the prefix, so it is compared from the
// separator on, not after it.
constexpr std::array<std::pair<std::string_view, Qvx_log_style>, 6> k_qvx_log_marker_styles{{
    {": INFO:", Qvx_log_style::info},
    {": WARNING:", Qvx_log_style::warning},
    {": EXTERNAL:", Qvx_log_style::external},
    {": ERROR:", Qvx_log_style::error},
    {": DBG_WARN:", Qvx_log_style::debug_warning},
    {": DBG_INFO:", Qvx_log_style::debug_info},
}};

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up are accepted, which lets UTF-8 letters through without decoding them.
bool is_allowed(unsigned char c, std::string_view extra)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
           extra.find(char(c)) != std::string_view::npos;
}

bool all_allowed(std::string_view text, std::string_view extra)
{
    return std::all_of(text.begin(), text.end(), [&](char c) { return is_allowed((unsigned char)c, extra); });
}

// A bracketed tag, a time stamp or a single word may stand before the level marker.
bool prefix_qualifies(std::string_view prefix)
{
    static constexpr std::string_view stamp_characters = " ()+,-./:[]_";
    // Unlike the stamp set, this one has no blank and no colon, so a prefix of several words
    // fails.
    static constexpr std::string_view word_characters = "()+,-./[]_";
    if (prefix.empty() || prefix.size() > max_prefix_length)
        return false;
    if (prefix.size() >= 2 && prefix.front() == '[' && prefix.back() == ']')
        return all_allowed(prefix, stamp_characters);
    // A prefix starting with a digit must be a time stamp and never falls back to the word rule.
    // "12:34:56" passes with six digits and two colons, "12:34" does not.
    if (is_digit((unsigned char)prefix.front())) {
        const auto digits = std::count_if(prefix.begin(), prefix.end(), [](char c) { return is_digit(c); });
        const auto colons = std::count(prefix.begin(), prefix.end(), ':');
        return all_allowed(prefix, stamp_characters) && digits > 5 && colons > 1;
    }
    return all_allowed(prefix, word_characters);
}

bool is_blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Relies on the enum order: the levels are contiguous, with default_style and meta below them.
bool continues_entry(Qvx_log_style style)
{
    return style >= Qvx_log_style::info && style <= Qvx_log_style::debug_warning;
}

}

Log_line_classification classify_qvx_log_line(std::string_view line, Qvx_log_style previous)
{
    Log_line_classification result;
    if (is_blank(line)) {
        result.message_length = int(line.size());
        return result;
    }
    result.style = continues_entry(previous) ? previous : Qvx_log_style::default_style;
    result.message_length = int(line.size());

    // The first prefix that qualifies settles the matter; if no marker follows it, later
    // separators are not tried.
    std::size_t separator = line.find(": ");
    while (separator != std::string_view::npos && !prefix_qualifies(line.substr(0, separator)))
        separator = line.find(": ", separator + 1);
    if (separator == std::string_view::npos)
        return result;

    const std::string_view rest = line.substr(separator);
    for (const auto& [marker, style] : k_qvx_log_marker_styles) {
        if (!rest.starts_with(marker))
            continue;
        // For "app: INFO: ready" the separator is 3 and the marker has 7 characters, giving 10;
        // the blank moves it to 11, which leaves a message of 5.
        std::size_t header_end = separator + marker.size();
        while (header_end < line.size() && (line[header_end] == ' ' || line[header_end] == '\t'))
            ++header_end;
        result.style = style;
        result.has_header = true;
        result.header_length = int(std::min(header_end, line.size()));
        result.message_length = int(line.size()) - result.header_length;
        return result;
    }
    return result;
}

}
