/*
 * Turns a log level into its fixed-width text tag by using the position of its single set bit as a
 * table index.
 */
#include "logging/log_level_tag.h"

#include <array>
#include <bit>

namespace {

struct Level_tag {
    Log_entry::Level level;
    std::string_view text;
};

// Indexed by the position of the level's single bit.
constexpr std::array<Level_tag, 6> level_tags{{
    {Log_entry::error, ": ERROR:    "},
    {Log_entry::warning, ": WARNING:  "},
    {Log_entry::info, ": INFO:     "},
    {Log_entry::external, ": EXTERNAL: "},
    {Log_entry::debug_info, ": DBG_INFO: "},
    {Log_entry::debug_warning, ": DBG_WARN: "},
}};

}

std::string_view log_level_tag(Log_entry::Level level)
{
    const auto bits = static_cast<std::uint32_t>(level);
    // Zero and combined levels have no single position. The value 4 has one bit, at position 2,
    // and so picks the third entry.
    if (!std::has_single_bit(bits))
        return {};
    const auto index = static_cast<std::size_t>(std::countr_zero(bits));
    return index < level_tags.size() ? level_tags[index].text : std::string_view{};
}
