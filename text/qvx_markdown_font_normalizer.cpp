/*
 * Keeps the formats of a Qt Quick text document in line with a set of options. Each setter stores
 * its value, emits its signal and runs normalize_fonts, which lets plan_markdown_edits work out
 * the changes and apply_edits write them. Changes to the document's contents lead to the same pass
 * through normalize_imported_content, and the shared normalizing flag keeps a pass from starting
 * itself again. Until there is a document and a font with a family name, passes do nothing.
 */
#include "text/qvx_markdown_font_normalizer.h"

#include "text/markdown_format_pass.h"

#include <QPointer>
#include <QQuickTextDocument>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

class QVX_Markdown_font_normalizer_private {
public:
    // Turns null when the document is destroyed elsewhere; document() then answers nullptr and
    // passes stop early.
    QPointer<QQuickTextDocument> text_document;
    QMetaObject::Connection contents_connection;
    // Handed whole to the planner. Besides the property values it carries imported_default_font,
    // which is read from the document and has no setter here.
    qvx::text::Markdown_pass_options options;
    bool normalizing = false;

    QTextDocument* document() const { return text_document ? text_document->textDocument() : nullptr; }
};

namespace {

// Positions planned beforehand stay valid through both loops because the edits change formats
// only, never the text.
void apply_edits(QTextDocument& document, const qvx::text::Markdown_edits& edits)
{
    QTextCursor cursor(&document);
    // The edit block turns the batch into one undo step and holds back contentsChanged until the
    // end.
    cursor.beginEditBlock();
    for (const qvx::text::Block_edit& edit : edits.blocks) {
        cursor.setPosition(edit.position);
        // An unset format leaves that side of the block as it is.
        if (edit.block_format)
            cursor.setBlockFormat(*edit.block_format);
        if (edit.char_format)
            cursor.setBlockCharFormat(*edit.char_format);
    }
    for (const qvx::text::Fragment_edit& edit : edits.fragments) {
        cursor.setPosition(edit.position);
        // Keeping the anchor selects the fragment; setCharFormat then replaces the format of the
        // selection instead of merging into it.
        cursor.setPosition(edit.position + edit.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(edit.format);
    }
    cursor.endEditBlock();
}

}

QVX_Markdown_font_normalizer::QVX_Markdown_font_normalizer(QObject* parent)
    : QObject(parent), d(std::make_unique<QVX_Markdown_font_normalizer_private>())
{
}

QVX_Markdown_font_normalizer::~QVX_Markdown_font_normalizer() = default;

QQuickTextDocument* QVX_Markdown_font_normalizer::text_document() const
{
    return d->text_document;
}

void QVX_Markdown_font_normalizer::set_text_document(QQuickTextDocument* document)
{
    if (d->text_document == document)
        return;
    // Without this, edits in the old document would still start passes, and those would run over
    // the new one.
    disconnect(d->contents_connection);
    d->text_document = document;
    if (QTextDocument* text = d->document())
        d->contents_connection = connect(text, &QTextDocument::contentsChanged, this,
                                         &QVX_Markdown_font_normalizer::normalize_imported_content);
    Q_EMIT text_document_changed();
    // A switch made by a slot while a pass is applying its edits ends here, as normalize_fonts
    // would refuse to run anyway. The new document is already connected, so its next content
    // change brings the pass.
    if (d->normalizing)
        return;
    // Asked for again rather than reused from above, since a slot of text_document_changed may
    // have set another document.
    if (QTextDocument* text = d->document())
        d->options.imported_default_font = text->defaultFont();
    normalize_fonts();
}

QFont QVX_Markdown_font_normalizer::font() const
{
    return d->options.font;
}

void QVX_Markdown_font_normalizer::set_font(const QFont& font)
{
    // An equal value causes neither a signal nor a pass, which also ends binding loops. The other
    // setters do the same.
    if (d->options.font == font)
        return;
    // Stored before the signal, so that slots reading the property see the new value.
    d->options.font = font;
    Q_EMIT font_changed();
    normalize_fonts();
}

bool QVX_Markdown_font_normalizer::wrap_preformatted_blocks() const
{
    return d->options.wrap_preformatted_blocks;
}

void QVX_Markdown_font_normalizer::set_wrap_preformatted_blocks(bool wrap)
{
    if (d->options.wrap_preformatted_blocks == wrap)
        return;
    d->options.wrap_preformatted_blocks = wrap;
    Q_EMIT wrap_preformatted_blocks_changed();
    normalize_fonts();
}

bool QVX_Markdown_font_normalizer::compact_layout() const
{
    return d->options.compact_layout;
}

void QVX_Markdown_font_normalizer::set_compact_layout(bool compact)
{
    if (d->options.compact_layout == compact)
        return;
    d->options.compact_layout = compact;
    Q_EMIT compact_layout_changed();
    normalize_fonts();
}

double QVX_Markdown_font_normalizer::heading_top_margin() const
{
    return d->options.heading_top_margin;
}

void QVX_Markdown_font_normalizer::set_heading_top_margin(double margin)
{
    if (d->options.heading_top_margin == margin)
        return;
    d->options.heading_top_margin = margin;
    Q_EMIT heading_top_margin_changed();
    normalize_fonts();
}

QColor QVX_Markdown_font_normalizer::heading_color() const
{
    return d->options.heading_color;
}

void QVX_Markdown_font_normalizer::set_heading_color(const QColor& color)
{
    if (d->options.heading_color == color)
        return;
    d->options.heading_color = color;
    Q_EMIT heading_color_changed();
    normalize_fonts();
}

double QVX_Markdown_font_normalizer::paragraph_spacing() const
{
    return d->options.paragraph_spacing;
}

void QVX_Markdown_font_normalizer::set_paragraph_spacing(double spacing)
{
    if (d->options.paragraph_spacing == spacing)
        return;
    d->options.paragraph_spacing = spacing;
    Q_EMIT paragraph_spacing_changed();
    normalize_fonts();
}

double QVX_Markdown_font_normalizer::list_indent_padding() const
{
    return d->options.list_indent_padding;
}

void QVX_Markdown_font_normalizer::set_list_indent_padding(double padding)
{
    // Clamped before the comparison: setting -5 while the padding is 0 counts as no change and
    // emits nothing.
    padding = qMax(0.0, padding);
    if (d->options.list_indent_padding == padding)
        return;
    d->options.list_indent_padding = padding;
    Q_EMIT list_indent_padding_changed();
    normalize_fonts();
}

void QVX_Markdown_font_normalizer::normalize_fonts()
{
    QTextDocument* document = d->document();
    if (d->normalizing || d->options.font.family().isEmpty() || !document)
        return;
    const qvx::text::Markdown_edits edits = qvx::text::plan_markdown_edits(*document, d->options);
    // With nothing to change no edit block is opened, so the undo history stays untouched and no
    // signal is emitted.
    if (edits.empty())
        return;
    // The edits' own contentsChanged must not start another pass.
    QScopedValueRollback<bool> normalizing(d->normalizing, true);
    apply_edits(*document, edits);
}

void QVX_Markdown_font_normalizer::normalize_imported_content()
{
    QTextDocument* document = d->document();
    if (d->normalizing || !document)
        return;
    // Has to come before the pass, because the planner receives this font with the options.
    d->options.imported_default_font = document->defaultFont();
    normalize_fonts();
}
