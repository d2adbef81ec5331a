/*
 * Plans the format changes that bring an imported document in line with display options, without
 * touching the document itself. One walk in document order copies the formats of each block and
 * its text fragments, adjusts the copies and records those that ended up different. Values that an
 * option overrides are kept inside the format under private properties, so that a later pass can
 * put them back when the option is off. Because of these backups and marks, each pass must work
 * out its result from the kept originals and not from its own earlier output. List marker widths
 * gathered on the way are shared through the pass state, which makes the block order matter.
 */
#include "text/markdown_format_pass.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace qvx::text {
namespace {

// Private format properties.
constexpr int importer_margins_property = QTextFormat::UserProperty + 1;
constexpr int wrapped_preformatted_property = QTextFormat::UserProperty + 2;
constexpr int saved_side_margins_property = QTextFormat::UserProperty + 3;
// Has the same number as the side margin backup. The two do not meet, since that one is kept on
// block formats and this one on character formats; a new property on either kind needs a number
// still free there.
constexpr int saved_font_sizes_property = QTextFormat::UserProperty + 3;
constexpr int saved_foreground_property = QTextFormat::UserProperty + 4;
constexpr int saved_vertical_margins_property = QTextFormat::UserProperty + 5;

const QList<int> vertical_margins = {QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin};
const QList<int> side_margins = {QTextFormat::BlockLeftMargin, QTextFormat::BlockRightMargin};
const QList<int> font_sizes = {QTextFormat::FontPointSize, QTextFormat::FontPixelSize,
                               QTextFormat::FontSizeAdjustment};

// Lives for a single pass. It holds the options by reference and keys one table by list address,
// so it must not outlive the options or the document's lists.
struct Pass_state {
    const Markdown_pass_options& options;
    QStringList families;
    qreal importer_margin = 0;
    qreal current_margin = 0;
    qreal fallback_level_width = 0;
    qreal indent_width = 0;
    QHash<const QTextList*, qreal> marker_width_per_list;
    // Holds the width of the list met last at each indent level, so a later list on the same level
    // replaces an earlier one.
    QHash<int, qreal> marker_width_per_level;
};

QTextFormat saved_format(const QTextFormat& format, int backup)
{
    return format.property(backup).value<QTextFormat>();
}

// Switched on, keeps the listed properties under backup (once) and clears them; switched off, puts back
// what backup holds. Returns whether the format changed.
bool normalize_format_properties(QTextFormat& format, bool on, const QList<int>& properties, int backup)
{
    const QTextFormat before = format;
    if (on) {
        // The backup is taken once. On a second pass the format already holds replaced values, and
        // saving again would lose the originals.
        if (!format.hasProperty(backup)) {
            QTextFormat saved;
            for (int property : properties) {
                if (format.hasProperty(property))
                    saved.setProperty(property, format.property(property));
            }
            // Stored even when none of the properties was set, because the presence of the backup
            // is what lets the other branch undo the change.
            format.setProperty(backup, QVariant::fromValue(saved));
        }
        for (int property : properties)
            format.clearProperty(property);
    } else if (format.hasProperty(backup)) {
        const QTextFormat saved = saved_format(format, backup);
        for (int property : properties) {
            if (saved.hasProperty(property))
                format.setProperty(property, saved.property(property));
            else
                format.clearProperty(property);
        }
        format.clearProperty(backup);
    }
    return format != before;
}

// Sets the font family and drops an explicit size equal to the one the import used, so that this
// text follows the document's default font. With an imported default of 12 points, a run marked 12
// loses its size and a run marked 18 keeps it.
bool normalize_char_format(QTextCharFormat& format, const QStringList& families, const QFont& default_font)
{
    // QFont reports a point size of -1 when its size was given in pixels, so just one of these two
    // tests can hold.
    const bool point_size_matches =
        default_font.pointSize() != -1 && format.hasProperty(QTextFormat::FontPointSize) &&
        format.doubleProperty(QTextFormat::FontPointSize) == default_font.pointSize();
    const bool pixel_size_matches =
        default_font.pointSize() == -1 && format.hasProperty(QTextFormat::FontPixelSize) &&
        format.intProperty(QTextFormat::FontPixelSize) == default_font.pixelSize();
    if (format.property(QTextFormat::FontFamilies).toStringList() == families && !point_size_matches &&
        !pixel_size_matches)
        return false;
    const QTextCharFormat before = format;
    format.setProperty(QTextFormat::FontFamilies, families);
    if (point_size_matches)
        format.clearProperty(QTextFormat::FontPointSize);
    if (pixel_size_matches)
        format.clearProperty(QTextFormat::FontPixelSize);
    return format != before;
}

bool normalize_heading_color(QTextCharFormat& format, bool heading, const QColor& color)
{
    const QTextCharFormat before = format;
    const bool on = heading && color.isValid();
    // Without a heading or a valid color this puts the earlier foreground back, which also covers
    // a block that has stopped being a heading.
    normalize_format_properties(format, on, {QTextFormat::ForegroundBrush}, saved_foreground_property);
    if (on)
        format.setForeground(QBrush(color));
    return format != before;
}

bool normalize_character(QTextCharFormat& format, bool heading, const Pass_state& state)
{
    bool changed = normalize_char_format(format, state.families, state.options.imported_default_font);
    // The |= operator does not short-circuit, so each step runs even after an earlier one has
    // changed the format. Sizes equal to the imported default are already gone here and do not
    // enter the backup.
    changed |= normalize_format_properties(format, state.options.compact_layout, font_sizes,
                                           saved_font_sizes_property);
    changed |= normalize_heading_color(format, heading, state.options.heading_color);
    return changed;
}

// Importer paragraph margins follow later changes of the default font.
void rescale_importer_margins(QTextBlockFormat& format, const Pass_state& state)
{
    const qreal current = state.current_margin;
    // Margins are recognized by value once and by the mark from then on. If the import gave 8 and
    // the current margin is 10, margins of 8 and 8 become 10 and 10 with the mark; when the
    // current margin later turns 12, the mark still identifies them although they no longer equal
    // 8.
    if (format.hasProperty(importer_margins_property)) {
        if (format.topMargin() != current || format.bottomMargin() != current) {
            format.setTopMargin(current);
            format.setBottomMargin(current);
        }
    } else if (format.hasProperty(QTextFormat::BlockTopMargin) &&
               format.topMargin() == state.importer_margin &&
               format.bottomMargin() == state.importer_margin) {
        format.setProperty(importer_margins_property, true);
        format.setTopMargin(current);
        format.setBottomMargin(current);
    }
}

// Makes unbreakable lines wrap and can undo it. The private property both marks a block changed
// here and remembers whether the code fence property was added, so that undoing removes just an
// added one.
void normalize_preformatted(QTextBlockFormat& format, bool wrap)
{
    if (wrap && format.nonBreakableLines()) {
        const bool fence_added = !format.hasProperty(QTextFormat::BlockCodeFence);
        format.setProperty(wrapped_preformatted_property, fence_added);
        // Without the unbreakable flag the fence property keeps the block recognizable as code,
        // and space_headings_and_paragraphs relies on it to leave such a block out of paragraph
        // spacing.
        if (fence_added)
            format.setProperty(QTextFormat::BlockCodeFence, QString());
        format.setNonBreakableLines(false);
    } else if (!wrap && format.hasProperty(wrapped_preformatted_property)) {
        if (format.boolProperty(wrapped_preformatted_property))
            format.clearProperty(QTextFormat::BlockCodeFence);
        format.clearProperty(wrapped_preformatted_property);
        format.setNonBreakableLines(true);
    }
}

// The text whose width stands for the marker. A checkbox on the item takes precedence over the
// list's style, and numbered styles fall through to the item's own text.
QString marker_text(const QTextList& list, const QTextBlock& item)
{
    switch (item.blockFormat().marker()) {
    case QTextBlockFormat::MarkerType::Unchecked:
        return QString(QChar(0x2610));
    case QTextBlockFormat::MarkerType::Checked:
        return QString(QChar(0x2612));
    default:
        break;
    }
    switch (list.format().style()) {
    case QTextListFormat::ListDisc:
        return QString(QChar(0x2022));
    case QTextListFormat::ListCircle:
        return QString(QChar(0x25E6));
    case QTextListFormat::ListSquare:
        return QString(QChar(0x25AA));
    default:
        return list.itemText(item);
    }
}

// Finds the widest marker of a list plus one space. The items are walked at the first block of the
// list, and its other blocks reuse the result.
void measure_list_marker(const QTextList& list, Pass_state& state)
{
    auto width = state.marker_width_per_list.constFind(&list);
    if (width == state.marker_width_per_list.cend()) {
        const QFontMetricsF metrics(state.options.font);
        qreal widest = 0;
        for (int index = 0; index < list.count(); ++index)
            widest = qMax(widest, metrics.horizontalAdvance(marker_text(list, list.item(index))));
        width =
            state.marker_width_per_list.insert(&list, widest + metrics.horizontalAdvance(QLatin1Char(' ')));
    }
    // Done on a cached width too, since a nested list or another list may have replaced the entry
    // for this level since then.
    state.marker_width_per_level.insert(list.format().indent(), *width);
}

// Replaces the fixed indent per level by the width the markers need. The layout still adds its own
// indent for each level, so the side margin gets the difference, which is often negative.
void compact_indentation(QTextBlockFormat& format, const QTextBlock& block, const Pass_state& state)
{
    const QTextList* list = block.textList();
    const bool compact = state.options.compact_layout;
    // The list's indent and the block's own indent add up, so a paragraph inside a list item
    // counts its levels in the same way.
    const int levels = (list ? list->format().indent() : 0) + format.indent();
    qreal wanted = 0;
    if (compact && levels > 0) {
        // Each enclosing level adds its own marker width; a level for which no list has been
        // measured uses the width of a bullet and a space.
        for (int level = 1; level <= levels; ++level)
            wanted += state.marker_width_per_level.value(level, state.fallback_level_width);
        wanted += state.options.list_indent_padding;
    }
    const bool applies = compact && (list || format.indent() > 0);
    normalize_format_properties(format, applies, side_margins, saved_side_margins_property);
    if (!applies)
        return;
    // Starts from the saved margins, as the current ones have just been cleared. A margin absent
    // from the backup reads as 0.
    const QTextFormat saved = saved_format(format, saved_side_margins_property);
    const qreal left = saved.doubleProperty(QTextFormat::BlockLeftMargin);
    const qreal right = saved.doubleProperty(QTextFormat::BlockRightMargin);
    // With two levels of 10 and 12, a padding of 4 and an indent width of 40, wanted is 26 and the
    // shift is 26 - 80 = -54.
    const qreal shift = wanted - levels * state.indent_width;
    const bool right_to_left = block.textDirection() == Qt::RightToLeft;
    format.setLeftMargin(right_to_left ? left : left + shift);
    format.setRightMargin(right_to_left ? right + shift : right);
}

// A negative option leaves the margins alone. plan_block has already restored the originals by
// then, so returning early also undoes spacing from an earlier pass.
void space_headings_and_paragraphs(QTextBlockFormat& format, const QTextBlock& block, const Pass_state& state)
{
    const bool heading = format.headingLevel() > 0;
    const bool paragraph = !heading && !block.textList() &&
                           !format.hasProperty(QTextFormat::BlockCodeFence) &&
                           !format.hasProperty(QTextFormat::BlockCodeLanguage);
    const double heading_top = state.options.heading_top_margin;
    const double spacing = state.options.paragraph_spacing;
    if (!(heading && heading_top >= 0) && !(paragraph && spacing >= 0))
        return;
    normalize_format_properties(format, true, vertical_margins, saved_vertical_margins_property);
    format.setTopMargin(heading ? heading_top : spacing);
    if (paragraph) {
        format.setBottomMargin(spacing);
        return;
    }
    // The normalization cleared both margins, but a heading overrides just the top one, so its
    // bottom margin comes back from the backup.
    const QTextFormat saved = saved_format(format, saved_vertical_margins_property);
    if (saved.hasProperty(QTextFormat::BlockBottomMargin))
        format.setBottomMargin(saved.doubleProperty(QTextFormat::BlockBottomMargin));
}

void plan_block(const QTextBlock& block, Pass_state& state, Markdown_edits& edits)
{
    QTextBlockFormat format = block.blockFormat();
    // Must come first: rescale_importer_margins compares margins by value and has to see the
    // originals, not spacing set by an earlier pass.
    normalize_format_properties(format, false, vertical_margins, saved_vertical_margins_property);
    rescale_importer_margins(format, state);
    // Goes before the spacing step, which reads the code fence property that may be added or
    // removed here.
    normalize_preformatted(format, state.options.wrap_preformatted_blocks);
    // The marker width has to be known before compact_indentation sums up the levels of this
    // block.
    if (state.options.compact_layout && block.textList())
        measure_list_marker(*block.textList(), state);
    compact_indentation(format, block, state);
    space_headings_and_paragraphs(format, block, state);

    Block_edit edit;
    edit.position = block.position();
    // Compared with the document's own format after all steps, so that restoring and reapplying
    // the same values yields no edit.
    if (format != block.blockFormat())
        edit.block_format = format;
    const bool heading = format.headingLevel() > 0;
    QTextCharFormat char_format = block.charFormat();
    if (normalize_character(char_format, heading, state))
        edit.char_format = char_format;
    if (edit.block_format || edit.char_format)
        edits.blocks.append(edit);

    // Text runs carry their own character formats, separate from the block's, and need the same
    // treatment.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.length() == 0)
            continue;
        QTextCharFormat fragment_format = fragment.charFormat();
        if (normalize_character(fragment_format, heading, state))
            edits.fragments.append({fragment.position(), fragment.length(), fragment_format});
    }
}

}

Markdown_edits plan_markdown_edits(const QTextDocument& document, const Markdown_pass_options& options)
{
    // The values are given by position and must follow the order of the fields in Pass_state.
    Pass_state state{options, {}, 0, 0, 0, 0, {}, {}};
    state.families = {options.font.family()};
    // Integer arithmetic: an 11 point font gives 22 / 3 = 7. Both margins have to be rounded
    // alike, since the result is compared for equality with the margins found in the blocks.
    state.importer_margin = options.imported_default_font.pointSize() * 2 / 3;
    state.current_margin = document.defaultFont().pointSize() * 2 / 3;
    state.fallback_level_width = QFontMetricsF(options.font).horizontalAdvance(QStringLiteral("\u2022 "));
    state.indent_width = document.indentWidth();

    Markdown_edits edits;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        plan_block(block, state, edits);
    return edits;
}

}
