#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Builds one log line as valid UTF-8 with LF as the only control character and no direction-changing marks.
// The limits bound the cost of one entry for every output.
class Log_entry_codec {
public:
    static constexpr std::size_t max_bytes = 65514;
    static constexpr int max_lines = 256;

    void append(std::string_view bytes);
    // Bypasses sanitising and limits; only for the logger's own truncation marker.
    void append_raw(std::string_view bytes) { m_output.append(bytes); }

    const std::string& output() const { return m_output; }
    bool truncated() const { return m_truncated; }

private:
    bool append_piece(std::string_view piece, bool is_line_break);

    std::string m_output;
    int m_lines = 1;
    bool m_truncated = false;
};
