/*
 * Works out where the visible rows of text margins lie and paints replacement text into them.
 * Geometry and style come from engine queries at each call, with nothing cached, so rows are valid
 * only until the engine scrolls, wraps or changes its margins. The painter takes a row from the
 * first function and a style number, and mirrors that style's colours and zoomed font.
 */
#include "quillpane/margin_rows.h"

#include <QPainter>

#include "quillpane/scintilla_engine.h"

namespace quillpane {
namespace {

QColor colour_of(sptr_t bgr)
{
    // Scintilla keeps red in the lowest byte, so 0x0000ff is pure red.
    return QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                  static_cast<int>((bgr >> 16) & 0xff));
}

QFont font_of(const ScintillaEditBase& engine, int style)
{
    // With a null buffer the engine returns the name's length without its terminator, hence the
    // extra byte.
    QByteArray family(engine.send(SCI_STYLEGETFONT, static_cast<uptr_t>(style), 0) + 1, '\0');
    engine.send(SCI_STYLEGETFONT, static_cast<uptr_t>(style), reinterpret_cast<sptr_t>(family.data()));
    QFont font(QString::fromUtf8(family.constData()));
    // Sizes come in hundredths of a point: 1050 with zoom 2 gives 12.5. The lower limit of 1 keeps
    // a strong zoom-out from giving Qt a size of zero or less.
    const double points = engine.send(SCI_STYLEGETSIZEFRACTIONAL, static_cast<uptr_t>(style)) / 100.0;
    const double zoomed = points + engine.send(SCI_GETZOOM);
    font.setPointSizeF(std::max(1.0, zoomed));
    font.setWeight(static_cast<QFont::Weight>(engine.send(SCI_STYLEGETWEIGHT, static_cast<uptr_t>(style))));
    font.setItalic(engine.send(SCI_STYLEGETITALIC, static_cast<uptr_t>(style)) != 0);
    return font;
}

} // namespace

std::vector<Margin_row> visible_text_margin_rows(const ScintillaEditBase& engine, int viewport_height)
{
    std::vector<Margin_row> rows;
    const int margins = static_cast<int>(engine.send(SCI_GETMARGINS));
    const int first = static_cast<int>(engine.send(SCI_GETFIRSTVISIBLELINE));
    const int line_count = static_cast<int>(engine.send(SCI_GETLINECOUNT));
    // At least 1, because the next line divides by it.
    const int height = std::max<int>(1, static_cast<int>(engine.send(SCI_TEXTHEIGHT, 0)));
    // The extra row covers a partly visible last line: 105 pixels at height 20 give 6 rows.
    const int row_count = viewport_height / height + 1;
    int x = 0;
    for (int margin = 0; margin < margins; ++margin) {
        const int width = static_cast<int>(engine.send(SCI_GETMARGINWIDTHN, static_cast<uptr_t>(margin)));
        const auto type = engine.send(SCI_GETMARGINTYPEN, static_cast<uptr_t>(margin));
        if (width > 0 && (type == SC_MARGIN_TEXT || type == SC_MARGIN_RTEXT)) {
            for (int index = 0; index < row_count; ++index) {
                const int display = first + index;
                const int line =
                    static_cast<int>(engine.send(SCI_DOCLINEFROMVISIBLE, static_cast<uptr_t>(display)));
                if (line >= line_count)
                    break;
                const int sub_line = display - static_cast<int>(engine.send(SCI_VISIBLEFROMDOCLINE,
                                                                            static_cast<uptr_t>(line)));
                // A display line beyond the rows of its document line ends this margin.
                if (sub_line >= engine.send(SCI_WRAPCOUNT, static_cast<uptr_t>(line)))
                    break;
                rows.push_back({{margin, line, sub_line, index == 0},
                                QRect(x, index * height, width, height),
                                type == SC_MARGIN_RTEXT});
            }
        }
        // Margins that are skipped still take up their width and shift those after them.
        x += width;
    }
    return rows;
}

void paint_margin_row(QPainter& painter, const ScintillaEditBase& engine, const Margin_row& row,
                      const QByteArray& text, int style)
{
    const auto index = static_cast<uptr_t>(style);
    painter.fillRect(row.rect, colour_of(engine.send(SCI_STYLEGETBACK, index)));
    painter.setPen(colour_of(engine.send(SCI_STYLEGETFORE, index)));
    painter.setFont(font_of(engine, style));
    // Three pixels stay free on each side, and the text is elided to what remains.
    const QRect inner = row.rect.adjusted(3, 0, -3, 0);
    const Qt::Alignment alignment = Qt::AlignVCenter | (row.right_aligned ? Qt::AlignRight : Qt::AlignLeft);
    const QString shown =
        painter.fontMetrics().elidedText(QString::fromUtf8(text), Qt::ElideRight, inner.width());
    painter.drawText(inner, static_cast<int>(alignment), shown);
}

} // namespace quillpane
