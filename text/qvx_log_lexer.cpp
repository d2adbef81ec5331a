/*
 * Styles a log document line by line for the editor. Lex fetches the bytes of a line, lets
 * classify_qvx_log_line split them into header and message, paints both parts and stores the
 * resulting style in the document's line state. A later call that starts in the middle of the
 * document picks up the style of the line above from that state. Since lines without a header
 * inherit their style, a pass can run beyond the requested range until the states settle.
 */
#include "text/qvx_log_lexer.h"

#include "text/own_lexer_base.h"

#include <array>
#include <string>

namespace qvx::text {
namespace {

// The style fills the low eight bits of a line state and this flag sits above them, so masking
// with 0xff yields the style alone. A line with its own error header is stored as 0x105, a line
// continuing it as 0x005.
constexpr int header_state_bit = 0x100;
constexpr Sci_Position fixed_buffer_length = 1024;

// Indexed by the numeric value of Qvx_log_style, so the order has to follow the enum.
constexpr std::array<const char*, 8> style_names{
    "default", "meta", "info", "warning", "external", "error", "debug_info", "debug_warning",
};

class Qvx_log_lexer final : public Own_lexer_base {
public:
    void SCI_METHOD Lex(Sci_PositionU start, Sci_Position length, int initial_style,
                        Scintilla::IDocument* document) override;
    int SCI_METHOD NamedStyles() override { return int(style_names.size()); }
    const char* SCI_METHOD NameOfStyle(int style) override { return style_name(style); }
    const char* SCI_METHOD TagsOfStyle(int) override { return ""; }
    const char* SCI_METHOD DescriptionOfStyle(int style) override { return style_name(style); }
    const char* SCI_METHOD GetName() override { return "qvx_log"; }

private:
    static const char* style_name(int style)
    {
        return style >= 0 && style < int(style_names.size()) ? style_names[std::size_t(style)] : "";
    }
    // The returned view points into one of the two member buffers and holds only until the next
    // call.
    std::string_view line_text(Scintilla::IDocument& document, Sci_Position begin, Sci_Position end);

    std::array<char, fixed_buffer_length> fixed_buffer{};
    std::string long_buffer;
};

// Short lines reuse one fixed buffer; only long ones allocate.
std::string_view Qvx_log_lexer::line_text(Scintilla::IDocument& document, Sci_Position begin,
                                          Sci_Position end)
{
    const Sci_Position length = end - begin;
    char* buffer = fixed_buffer.data();
    if (length > fixed_buffer_length) {
        long_buffer.resize(std::size_t(length));
        buffer = long_buffer.data();
    }
    document.GetCharRange(buffer, begin, length);
    return std::string_view(buffer, std::size_t(length));
}

void SCI_METHOD Qvx_log_lexer::Lex(Sci_PositionU start, Sci_Position length, int,
                                   Scintilla::IDocument* document)
{
    if (!document || length <= 0)
        return;
    const Sci_Position document_length = document->Length();
    const Sci_Position range_end = std::min(document_length, Sci_Position(start) + length);
    const Sci_Position last_line = document->LineFromPosition(document_length);
    Sci_Position line = document->LineFromPosition(Sci_Position(start));
    auto previous = Qvx_log_style(line > 0 ? document->GetLineState(line - 1) & 0xff : 0);
    const Sci_Position first_line = line;
    // Starts at the beginning of the line even when the requested start lies inside it, because a
    // line can only be classified whole. SetStyleFor moves on from here, so the lengths passed for
    // a line must add up to its full extent including the line end.
    document->StartStyling(document->LineStart(line));

    for (; line <= last_line; ++line) {
        const Sci_Position line_start = document->LineStart(line);
        const Sci_Position content_end = document->LineEnd(line);
        const Sci_Position next_start = line < last_line ? document->LineStart(line + 1) : document_length;
        const Log_line_classification classified =
            classify_qvx_log_line(line_text(*document, line_start, content_end), previous);

        const int state = int(classified.style) | (classified.has_header ? header_state_bit : 0);
        const int stored_state = document->GetLineState(line);
        if (state != stored_state)
            document->SetLineState(line, state);

        // 1 for LF, 2 for CR LF, 0 for a last line without a line end.
        const Sci_Position line_end_length = next_start - content_end;
        document->SetStyleFor(classified.header_length, char(Qvx_log_style::meta));
        if (classified.message_length > 0) {
            document->SetStyleFor(classified.message_length + line_end_length, char(classified.style));
        } else {
            // A header with nothing after it keeps its line end in the header's style; a line that
            // is entirely empty uses its own style.
            const auto end_style = classified.has_header ? Qvx_log_style::meta : classified.style;
            document->SetStyleFor(line_end_length, char(end_style));
        }
        previous = classified.style;
        // Once past the range, an unchanged state means that the lines below would inherit the
        // same style as before. If an INFO header becomes ERROR, the states of its continuation
        // lines change too, so the loop goes on through them.
        if (line > first_line && line_start >= range_end && state == stored_state)
            break;
    }
}

}

Scintilla::ILexer5* create_qvx_log_lexer()
{
    return new Qvx_log_lexer();
}

}
