/*
 * Gives a text item its Scintilla look: font, margin layout, colours and syntax, along with the
 * colour properties that drive them. Colours are laid down in layers, with the default style
 * copied over all others first and every more specific style set on top. A dark mode change runs
 * that whole chain, while a new bookmark or occurrence colour only redoes the annotation styles.
 * The margin setup has to come before any of this, because it reserves the two style numbers that
 * the annotation step writes to.
 */
#include "quillpane/quillpane_occurrences.h"
#include "qvx_fonts/framework_font_families.h"
#include "text/document_syntax.h"
#include "text/editor_theme_colors.h"
#include "text/qvx_text_document_item_private.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace {

constexpr int style_default = STYLE_DEFAULT;
constexpr int style_line_number = STYLE_LINENUMBER;

// Scintilla wants red in the low byte and blue in the high one, the reverse of the usual RGB
// order. The default bookmark colour 40, 110, 181 (hex 28, 6E, B5) becomes 0xB56E28. Alpha is
// dropped.
sptr_t rgb(const QColor& colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void apply_editor_font_settings(QFont& font)
{
    font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    font.setStyleStrategy(QFont::PreferQuality);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPixelSize(13);
}

// Made once: every editor shares it, and the family lookup is not free.
const QFont& resolve_editor_font()
{
    static const QFont font = [] {
        QFont mono(qvx_framework_font_families().mono, -1, -1, false);
        apply_editor_font_settings(mono);
        // False when Qt had to substitute another family. The system's fixed font is then used,
        // since a substitute need not be monospaced.
        if (QFontInfo(mono).exactMatch())
            return mono;
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system font arrives with its own size and hinting, so the same settings go on again
        // and both outcomes are 13 pixels high.
        apply_editor_font_settings(fixed);
        return fixed;
    }();
    return font;
}

}

void QVX_text_document_item_private::initialize_margin_roles()
{
    // Reserves two neighbouring styles: the base number is for a plain attribution label, base + 1
    // for a hovered one.
    attribution_style_base = int(q->send(SCI_ALLOCATEEXTENDEDSTYLES, 2));
    const int margins = int(q->send(SCI_GETMARGINS));
    q->send(SCI_SETMARGINS, margins + 1);
    // Moves each margin up one place to free index 0. It goes from the top down so that a margin
    // is copied before it is overwritten: with 5 margins, 4 goes to 5 first and 0 goes to 1 last.
    // Another call would shift them again.
    for (int i = margins; i >= 1; --i) {
        q->send(SCI_SETMARGINTYPEN, i, q->send(SCI_GETMARGINTYPEN, i - 1));
        q->send(SCI_SETMARGINWIDTHN, i, q->send(SCI_GETMARGINWIDTHN, i - 1));
        q->send(SCI_SETMARGINMASKN, i, q->send(SCI_GETMARGINMASKN, i - 1));
        q->send(SCI_SETMARGINSENSITIVEN, i, q->send(SCI_GETMARGINSENSITIVEN, i - 1));
        q->send(SCI_SETMARGINCURSORN, i, q->send(SCI_GETMARGINCURSORN, i - 1));
        q->send(SCI_SETMARGINBACKN, i, q->send(SCI_GETMARGINBACKN, i - 1));
    }
    // The freed margin starts with no width and no markers, so it stays invisible until
    // attribution gives it a width.
    q->send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_SYMBOL);
    q->send(SCI_SETMARGINMASKN, 0, 0);
    q->send(SCI_SETMARGINWIDTHN, 0, 0);
    q->send(SCI_SETMARGINSENSITIVEN, 0, 0);
}

void QVX_text_document_item_private::apply_default_editor_style()
{
    q->set_font(resolve_editor_font());
    q->send(SCI_STYLECLEARALL);
}

void QVX_text_document_item_private::apply_theme()
{
    const qvx::text::Editor_theme_colors colors = qvx::text::editor_theme_colors(dark_mode, bookmark_color);
    q->send(SCI_STYLESETFORE, style_default, rgb(colors.text));
    q->send(SCI_STYLESETBACK, style_default, rgb(colors.background));
    // Copies the default style over every other style, so it must follow the two default colours
    // and precede everything below. It also wipes the annotation and syntax styles, which is why
    // both are applied again further down.
    q->send(SCI_STYLECLEARALL);
    q->send(SCI_STYLESETFORE, style_line_number, rgb(colors.line_numbers));
    q->send(SCI_STYLESETBACK, style_line_number, rgb(colors.margin_background));
    q->send(SCI_SETSELBACK, 1, rgb(colors.selection));
    q->send(SCI_SETSELFORE, 1, rgb(colors.text));
    q->send(SCI_SETCARETLINELAYER, SC_LAYER_BASE);
    q->send(SCI_SETCARETLINEBACK, rgb(colors.caret_line));
    q->send(SCI_SETCARETLINEBACKALPHA, SC_ALPHA_NOALPHA);
    q->send(SCI_SETCARETFORE, rgb(colors.text));
    q->send(SCI_SETWHITESPACEFORE, 1, rgb(colors.line_numbers));
    q->send(SCI_SETWHITESPACEBACK, 1, rgb(colors.background));
    q->send(SCI_SETMARGINBACKN, 0, rgb(colors.margin_background));
    q->send(SCI_SETMARGINBACKN, 1, rgb(colors.margin_background));
    q->send(SCI_SETEDGECOLOUR, rgb(colors.edge));
    apply_annotation_style();
    apply_syntax_highlighting();
    // Comes after the styles because the margin width is measured from a digit in the line number
    // style.
    refresh_source_attribution_presentation();
    q->update();
}

void QVX_text_document_item_private::apply_annotation_style()
{
    const qvx::text::Editor_theme_colors colors = qvx::text::editor_theme_colors(dark_mode, bookmark_color);
    q->send(SCI_STYLESETFORE, attribution_style_base, rgb(colors.attribution_label));
    q->send(SCI_STYLESETBACK, attribution_style_base, rgb(colors.margin_background));
    q->send(SCI_STYLESETFORE, attribution_style_base + 1, rgb(colors.attribution_label_hovered));
    q->send(SCI_STYLESETBACK, attribution_style_base + 1, rgb(colors.margin_background));
    if (session && session->bookmarks_enabled()) {
        q->send(SCI_MARKERSETFORE, 0, rgb(bookmark_color));
        q->send(SCI_MARKERSETBACK, 0, rgb(bookmark_color));
        Quillpane_occurrences::configure_view(*q, occurrence_color);
    }
}

void QVX_text_document_item_private::apply_syntax_highlighting()
{
    QString name;
    // A document without a path is highlighted by its suggested file name. With no session the
    // name stays empty.
    if (session)
        name = session->file_path().isEmpty() ? session->suggested_file_name() : session->file_path();
    qvx::text::configure_document_syntax(*q, name, dark_mode);
}

bool QVX_text_document_item::dark_mode() const
{
    return d->dark_mode;
}

void QVX_text_document_item::set_dark_mode(bool dark)
{
    if (dark == d->dark_mode)
        return;
    // Stored before the theme is applied, as the colour lookup reads it from here.
    d->dark_mode = dark;
    d->apply_theme();
    Q_EMIT dark_mode_changed();
}

QColor QVX_text_document_item::bookmark_color() const
{
    return d->bookmark_color;
}

void QVX_text_document_item::set_bookmark_color(const QColor& colour)
{
    if (colour == d->bookmark_color)
        return;
    d->bookmark_color = colour;
    d->apply_annotation_style();
    Q_EMIT bookmark_color_changed();
}

QColor QVX_text_document_item::occurrence_color() const
{
    return d->occurrence_color;
}

void QVX_text_document_item::set_occurrence_color(const QColor& colour)
{
    if (colour == d->occurrence_color)
        return;
    d->occurrence_color = colour;
    d->apply_annotation_style();
    Q_EMIT occurrence_color_changed();
}
