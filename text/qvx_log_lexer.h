#pragma once

#include <cstdint>
#include <string_view>

namespace Scintilla {
class ILexer5;
}

namespace qvx::text {

enum class Qvx_log_style : std::int32_t {
    default_style = 0,
    meta = 1,
    info = 2,
    warning = 3,
    external = 4,
    error = 5,
    debug_info = 6,
    debug_warning = 7,
};

struct Log_line_classification {
    Qvx_log_style style = Qvx_log_style::default_style;
    // Bytes of prefix, level marker and the blanks after it; 0 without a header.
    int header_length = 0;
    int message_length = 0;
    bool has_header = false;
};

// One log line without its line end; previous is the style of the line before, which lines without a
// header of their own continue.
Log_line_classification classify_qvx_log_line(std::string_view line, Qvx_log_style previous);

// A new "qvx_log" lexer; the editor that it is handed to releases it.
Scintilla::ILexer5* create_qvx_log_lexer();

}
