#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QTextFormat>

#include <optional>

class QTextDocument;

namespace qvx::text {

struct Markdown_pass_options {
    QFont font;
    // The document's default font when its content was imported.
    QFont imported_default_font;
    bool wrap_preformatted_blocks = false;
    bool compact_layout = false;
    double heading_top_margin = -1;
    QColor heading_color;
    double paragraph_spacing = -1;
    double list_indent_padding = 0;
};

struct Block_edit {
    int position = 0;
    std::optional<QTextBlockFormat> block_format;
    std::optional<QTextCharFormat> char_format;
};

struct Fragment_edit {
    int position = 0;
    int length = 0;
    QTextCharFormat format;
};

struct Markdown_edits {
    QList<Block_edit> blocks;
    QList<Fragment_edit> fragments;
    bool empty() const { return blocks.isEmpty() && fragments.isEmpty(); }
};

// The format changes one pass makes to document; none when it already follows the options.
Markdown_edits plan_markdown_edits(const QTextDocument& document, const Markdown_pass_options& options);

}
