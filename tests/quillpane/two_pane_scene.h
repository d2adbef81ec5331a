/*
 * Styles an editor item as a light or dark C++ pane through Scintilla messages, the same way for
 * each scene that shows one. The default style comes first, then the single styles, then text,
 * marker and colouring.
 */
#pragma once

#include "quillpane/quillpane_item.h"

#include <ILexer.h>
#include <Lexilla.h>
#include <SciLexer.h>

#include <QColor>

namespace quillpane_test {

// Scintilla keeps red in the lowest byte: #e51400 becomes 0x0014e5.
inline sptr_t bgr(QColor colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// One pane styled light or dark, with C++ colouring, line numbers and a marker on line 2.
inline void style_pane(Quillpane_item& pane, bool dark)
{
    const QColor background(dark ? "#1e1e1e" : "#ffffff");
    const QColor foreground(dark ? "#d4d4d4" : "#202020");
    pane.send(SCI_STYLESETBACK, STYLE_DEFAULT, bgr(background));
    pane.send(SCI_STYLESETFORE, STYLE_DEFAULT, bgr(foreground));
    // Copies the default style over all others, so it must follow the two default colours and come
    // before any single style, which it would overwrite.
    pane.send(SCI_STYLECLEARALL);
    pane.send(SCI_STYLESETBACK, STYLE_LINENUMBER, bgr(QColor(dark ? "#252526" : "#f0f0f0")));
    pane.send(SCI_STYLESETFORE, STYLE_LINENUMBER, bgr(QColor(dark ? "#858585" : "#237893")));
    pane.send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(CreateLexer("cpp")));
    pane.sends(SCI_SETKEYWORDS, 0, "int return const char");
    pane.send(SCI_STYLESETFORE, SCE_C_WORD, bgr(QColor(dark ? "#569cd6" : "#0000ff")));
    pane.send(SCI_STYLESETFORE, SCE_C_COMMENTLINE, bgr(QColor(dark ? "#6a9955" : "#008000")));
    pane.send(SCI_STYLESETFORE, SCE_C_STRING, bgr(QColor(dark ? "#ce9178" : "#a31515")));
    pane.send(SCI_SETCARETFORE, bgr(foreground));
    pane.set_auto_line_number_margin(0, 16);
    pane.send(SCI_MARKERDEFINE, 0, SC_MARK_CIRCLE);
    pane.send(SCI_MARKERSETBACK, 0, bgr(QColor("#e51400")));
    pane.send(SCI_MARKERSETFORE, 0, bgr(QColor("#e51400")));
    pane.set_text(
        QStringLiteral("// two panes\nint main() {\n  const char* s = \"text\";\n  return 0;\n}\n"));
    pane.send(SCI_MARKERADD, 1, 0);
    pane.send(SCI_COLOURISE, 0, -1);
}

} // namespace quillpane_test
