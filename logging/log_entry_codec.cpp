#include "logging/log_entry_codec.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char32_t replacement_character = 0xFFFD;
constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

bool is_printable_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

bool is_continuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

struct Decoded {
    char32_t code_point;
    std::size_t width;
};

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are not well-formed.
Decoded decode_at(std::string_view bytes, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};

    std::size_t width = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        width = 2;
    } else if (lead == 0xE0) {
        width = 3;
        second_min = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        width = 3;
    } else if (lead == 0xED) {
        width = 3;
        second_max = 0x9F;
    } else if (lead == 0xF0) {
        width = 4;
        second_min = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        width = 4;
    } else if (lead == 0xF4) {
        width = 4;
        second_max = 0x8F;
    } else {
        return {replacement_character, 1};
    }

    if (bytes.size() - i < width)
        return {replacement_character, 1};
    const unsigned char second = byte(i + 1);
    if (second < second_min || second > second_max)
        return {replacement_character, 1};
    for (std::size_t k = 2; k < width; ++k) {
        if (!is_continuation(byte(i + k)))
            return {replacement_character, 1};
    }

    char32_t code_point = lead & (width == 2 ? 0x1F : width == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < width; ++k)
        code_point = (code_point << 6) | (byte(i + k) & 0x3F);
    return {code_point, width};
}

bool must_escape(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}

bool Log_entry_codec::append_piece(std::string_view piece, bool is_line_break)
{
    if (is_line_break && m_lines >= max_lines) {
        m_truncated = true;
        return false;
    }
    // A piece that does not fit is dropped whole, so a character or an escape is never cut.
    if (m_output.size() + piece.size() > max_bytes) {
        m_truncated = true;
        return false;
    }
    m_output.append(piece);
    if (is_line_break)
        ++m_lines;
    return true;
}

void Log_entry_codec::append(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && !m_truncated) {
        if (is_printable_ascii(static_cast<unsigned char>(bytes[i]))) {
            if (m_output.size() >= max_bytes) {
                m_truncated = true;
                break;
            }
            const std::size_t limit = std::min(bytes.size(), i + (max_bytes - m_output.size()));
            std::size_t end = i + 1;
            while (end < limit && is_printable_ascii(static_cast<unsigned char>(bytes[end])))
                ++end;
            m_output.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }

        const Decoded decoded = decode_at(bytes, i);
        if (decoded.code_point == U'\n') {
            if (!append_piece("\n", true))
                break;
            i += 1;
        } else if (decoded.code_point == U'\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            if (!append_piece("\n", true))
                break;
            i += 2;
        } else if (must_escape(decoded.code_point)) {
            char escape[16];
            const int length = std::snprintf(escape, sizeof escape, "<U+%0*X>", 4,
                                             static_cast<unsigned int>(decoded.code_point));
            if (!append_piece(std::string_view(escape, static_cast<std::size_t>(length)), false))
                break;
            i += decoded.width;
        } else if (decoded.code_point == replacement_character && decoded.width == 1) {
            if (!append_piece(replacement_bytes, false))
                break;
            i += 1;
        } else {
            if (!append_piece(bytes.substr(i, decoded.width), false))
                break;
            i += decoded.width;
        }
    }
}
