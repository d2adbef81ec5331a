/*
 * Styles chat transcripts line by line for Scintilla. The state stored with each line says whether
 * the next one lies inside a fenced block, and with which body style and fence length, so styling
 * can resume at any line from the state of the line before. The line rules come from the chat line
 * functions, and this code packs their results into that state.
 */
#include "text/qvx_chat_lexer.h"

#include "text/own_lexer_base.h"
#include "text/qvx_chat_line.h"

#include <array>
#include <string>

namespace qvx::text {
namespace {

// A line state is 0 outside blocks; inside one, the low four bits hold the body style and the bits
// above hold the fence length. Four colons with body style 11 give 11 + 64 = 75. A fence has at
// least three colons, so the state is not 0 even for body style 0.
constexpr int body_style_mask = 0xf;
constexpr int fence_shift = 4;

// Indexed by style number, so the order must match the numbers used by the header parser.
constexpr std::array<const char*, 14> style_names{
    "default",
    "meta",
    "user",
    "assistant",
    "commentary",
    "tool",
    "reasoning",
    "attachment",
    "other",
    "delimiter",
    "tool-body",
    "reasoning-body",
    "commentary-body",
    "attachment-body",
};

struct Styled_line {
    int style = chat_default_style;
    int state = 0;
};

Styled_line style_line(std::string_view text, Sci_Position line, int state)
{
    // Inside a block nothing but the closing fence is looked for, so a line that resembles a
    // header stays body text.
    if (state != 0) {
        if (is_chat_closing_fence(text, state >> fence_shift))
            return {chat_delimiter_style, 0};
        return {state & body_style_mask, state};
    }
    if (line == 0 && is_chat_marker_line(text))
        return {chat_meta_style, 0};
    Chat_block_header header;
    if (parse_chat_block_header(text, header))
        return {header.header_style, header.body_style | (header.fence_length << fence_shift)};
    return {chat_default_style, 0};
}

class Qvx_chat_lexer final : public Own_lexer_base {
public:
    void SCI_METHOD Lex(Sci_PositionU start, Sci_Position length, int initial_style,
                        Scintilla::IDocument* document) override;
    int SCI_METHOD NamedStyles() override { return int(style_names.size()); }
    const char* SCI_METHOD NameOfStyle(int style) override { return style_name(style); }
    const char* SCI_METHOD TagsOfStyle(int style) override { return style_name(style); }
    const char* SCI_METHOD DescriptionOfStyle(int style) override { return style_name(style); }
    const char* SCI_METHOD GetName() override { return "qvx_chat"; }

private:
    static const char* style_name(int style)
    {
        return style >= 1 && style < int(style_names.size()) ? style_names[std::size_t(style)] : "default";
    }

    // Kept between lines and calls so that its memory can be reused.
    std::string line_buffer;
};

void SCI_METHOD Qvx_chat_lexer::Lex(Sci_PositionU start, Sci_Position length, int,
                                    Scintilla::IDocument* document)
{
    if (!document || length < 1)
        return;
    const Sci_Position document_length = document->Length();
    const Sci_Position range_end = std::min(document_length, Sci_Position(start) + length);
    const Sci_Position last_line = document->LineFromPosition(document_length);
    Sci_Position line = document->LineFromPosition(Sci_Position(start));
    const Sci_Position first_line = line;
    // The state before the range comes from the previous line, which is why the initial style
    // passed in is not needed.
    int state = line > 0 ? document->GetLineState(line - 1) : 0;
    document->StartStyling(document->LineStart(line));

    for (; line <= last_line; ++line) {
        const Sci_Position line_start = document->LineStart(line);
        const Sci_Position content_end = document->LineEnd(line);
        // The style run reaches to the next line's start and so covers the line end characters
        // too.
        const Sci_Position next_start = line < last_line ? document->LineStart(line + 1) : document_length;
        line_buffer.resize(std::size_t(content_end - line_start));
        document->GetCharRange(line_buffer.data(), line_start, content_end - line_start);

        const Styled_line styled = style_line(line_buffer, line, state);
        // Has to be read before SetLineState overwrites it, as the stop test below compares old
        // and new.
        const int stored_state = document->GetLineState(line);
        document->SetLineState(line, styled.state);
        document->SetStyleFor(next_start - line_start, char(styled.style));
        state = styled.state;
        // Styling goes on past the requested range until a line's state comes out as it was
        // before. Opening a block, for instance, changes the lines below it up to where the old
        // states fit again.
        if (line > first_line && line_start >= range_end && styled.state == stored_state)
            break;
    }
}

}

Scintilla::ILexer5* create_qvx_chat_lexer()
{
    return new Qvx_chat_lexer();
}

}
