#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQuickTextDocument>

#include <memory>

class QVX_Markdown_font_normalizer_private;

// Rewrites the formats of imported Markdown so that the rendered document follows the interface font;
// optionally wraps code blocks, tightens lists and styles headings and paragraphs. The optional changes
// keep what they override in private format properties and give it back when switched off.
class QVX_Markdown_font_normalizer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* text_document READ text_document WRITE set_text_document NOTIFY
                   text_document_changed)
    Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY font_changed)
    Q_PROPERTY(bool wrap_preformatted_blocks READ wrap_preformatted_blocks WRITE set_wrap_preformatted_blocks
                   NOTIFY wrap_preformatted_blocks_changed)
    Q_PROPERTY(bool compact_layout READ compact_layout WRITE set_compact_layout NOTIFY compact_layout_changed)
    Q_PROPERTY(double heading_top_margin READ heading_top_margin WRITE set_heading_top_margin NOTIFY
                   heading_top_margin_changed)
    Q_PROPERTY(QColor heading_color READ heading_color WRITE set_heading_color NOTIFY heading_color_changed)
    Q_PROPERTY(double paragraph_spacing READ paragraph_spacing WRITE set_paragraph_spacing NOTIFY
                   paragraph_spacing_changed)
    Q_PROPERTY(double list_indent_padding READ list_indent_padding WRITE set_list_indent_padding NOTIFY
                   list_indent_padding_changed)

public:
    explicit QVX_Markdown_font_normalizer(QObject* parent = nullptr);
    ~QVX_Markdown_font_normalizer() override;

    QQuickTextDocument* text_document() const;
    void set_text_document(QQuickTextDocument* document);
    QFont font() const;
    void set_font(const QFont& font);
    bool wrap_preformatted_blocks() const;
    void set_wrap_preformatted_blocks(bool wrap);
    bool compact_layout() const;
    void set_compact_layout(bool compact);
    double heading_top_margin() const;
    void set_heading_top_margin(double margin);
    QColor heading_color() const;
    void set_heading_color(const QColor& color);
    double paragraph_spacing() const;
    void set_paragraph_spacing(double spacing);
    double list_indent_padding() const;
    void set_list_indent_padding(double padding);

    // One pass over the whole document; a pass over an unchanged document edits nothing.
    void normalize_fonts();
    // Remembers the document's default font of the new content, then runs a pass.
    void normalize_imported_content();

Q_SIGNALS:
    void text_document_changed();
    void font_changed();
    void wrap_preformatted_blocks_changed();
    void compact_layout_changed();
    void heading_top_margin_changed();
    void heading_color_changed();
    void paragraph_spacing_changed();
    void list_indent_padding_changed();

private:
    std::unique_ptr<QVX_Markdown_font_normalizer_private> d;
};
