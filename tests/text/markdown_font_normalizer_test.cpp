/*
 * Checks how the normalizer rewrites the formats of a Markdown document that lives in a real QML
 * TextEdit. The fixture builds the TextEdit, imports text through QTextDocument::setMarkdown and
 * passes the QQuickTextDocument to the normalizer, and the tests read margins, fonts and colours
 * back from the text blocks. The formats change only once the normalizer has both a document and a
 * font family. Where a change must be undone exactly, or must not happen at all, the formats are
 * flattened to a string and compared before and after.
 */
#include "text/qvx_markdown_font_normalizer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The heading has to stay first, because several tests reach it through document().begin(). Other
// blocks are looked up by their rendered text, such as "int fenced", "one" and the paragraph
// without its backticks, so a change of wording here must be repeated in those lookups.
constexpr const char* markdown = "# Title\n"
                                 "\n"
                                 "A paragraph with `code` in it.\n"
                                 "\n"
                                 "```cpp\n"
                                 "int fenced = 1;\n"
                                 "```\n"
                                 "\n"
                                 "    indented code\n"
                                 "\n"
                                 "- one\n"
                                 "  - nested\n"
                                 "- [ ] open task\n"
                                 "- [x] done task\n"
                                 "\n"
                                 "1. first\n"
                                 "2. second\n";

// A Markdown TextEdit in a QML engine, which is what hands out a QQuickTextDocument.
class Markdown_fixture : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use item and
    // text_document without null checks.
    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.MarkdownText; width: 400 }",
                          QUrl());
        // create() hands ownership to the caller, and the cast gives null when creation failed,
        // which the next assertion reports with the QML error.
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(item) << component.errorString().toStdString();
        text_document = item->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_TRUE(text_document);
        // A fixed size keeps the expected margins, and what counts as default-sized text,
        // independent of the platform's own default font.
        set_default_point_size(10);
    }

    QTextDocument& document() { return *text_document->textDocument(); }

    void set_default_point_size(int size)
    {
        // The property returns a copy of the font, so the changed copy has to be written back to
        // reach the document.
        QFont font = item->property("font").value<QFont>();
        font.setPointSize(size);
        item->setProperty("font", font);
    }

    void import(const QString& text) { document().setMarkdown(text); }

    // Finds the first block in document order whose rendered text starts with the given text.
    // Without a match it returns an invalid block, whose margins read as 0, so a comparison with a
    // nonzero margin fails instead of crashing.
    QTextBlock block_starting(const QString& text)
    {
        for (QTextBlock block = document().begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(text))
                return block;
        }
        return {};
    }

    // Every block's format, block character format and fragment formats, property by property.
    QString format_dump()
    {
        QString dump;
        auto describe = [&](const QTextFormat& format) {
            // The property map is ordered by property id, so equal formats give equal strings. A
            // top margin of 6 is written as " 1030=6", with the id in hexadecimal.
            const auto properties = format.properties();
            for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
                QString value = it.value().toString();
                // Nested formats and brushes have no useful string form. A nested format is
                // reduced to its property count and a brush to its colour name, so a change inside
                // a nested format that keeps the count does not show in the dump.
                if (it.value().canConvert<QTextFormat>())
                    value =
                        QStringLiteral("format(%1)").arg(it.value().value<QTextFormat>().properties().size());
                else if (it.value().userType() == QMetaType::QBrush)
                    value = it.value().value<QBrush>().color().name();
                dump += QStringLiteral(" %1=%2").arg(it.key(), 0, 16).arg(value);
            }
        };
        for (QTextBlock block = document().begin(); block.isValid(); block = block.next()) {
            dump += "\n[" + block.text() + "] block";
            describe(block.blockFormat());
            dump += " | char";
            describe(block.charFormat());
            // Fragments are runs of text with one character format. An empty block has none, which
            // is why the block's own character format is dumped separately above.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                dump += " | fragment";
                describe(it.fragment().charFormat());
            }
        }
        return dump;
    }

    QFont interface_font()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(10);
        return font;
    }

    // Members are destroyed in reverse order: the normalizer goes first, while the document still
    // exists, and the engine goes after the item it created.
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> item;
    // Belongs to the TextEdit in item and must not be deleted here.
    QQuickTextDocument* text_document = nullptr;
    QVX_Markdown_font_normalizer normalizer;
};

TEST_F(Markdown_fixture, importer_margins_follow_the_default_font)
{
    import("First paragraph.\n\nSecond paragraph.\n");
    // Pins the importer's own margin, which the later numbers build on. The values match two
    // thirds of the point size in whole numbers: 10 * 2 / 3 = 6, and 13 * 2 / 3 = 8.
    ASSERT_EQ(block_starting("First").blockFormat().topMargin(), 6);
    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    EXPECT_EQ(block_starting("First").blockFormat().bottomMargin(), 6);

    // The text is not imported again after the size change, so margins written for 10 points have
    // to be replaced in the existing blocks.
    set_default_point_size(13);
    normalizer.set_font(QFont(QStringLiteral("DejaVu Serif")));
    for (const char* start : {"First", "Second"}) {
        EXPECT_EQ(block_starting(start).blockFormat().topMargin(), 8) << start;
        EXPECT_EQ(block_starting(start).blockFormat().bottomMargin(), 8) << start;
    }
}

TEST_F(Markdown_fixture, all_text_takes_the_family_and_default_sized_text_loses_its_size)
{
    import("Plain and `code`.\n");
    QTextCursor cursor(&document());
    // Positions 0 to 5 cover "Plain" and 6 to 9 cover "and". Merging sets the point size and
    // leaves the other character properties as they were.
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat sized;
    // Equal to the document's default size from SetUp, so this size adds nothing, while the 17
    // points below are a deliberate deviation that has to survive.
    sized.setFontPointSize(10);
    cursor.mergeCharFormat(sized);
    cursor.setPosition(6);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    sized.setFontPointSize(17);
    cursor.mergeCharFormat(sized);

    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    const QTextBlock block = document().begin();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // Checked on each fragment, so the inline code must take the interface family just like
        // the plain words.
        EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{"DejaVu Sans"})
            << it.fragment().text().toStdString();
        if (it.fragment().text() == "Plain") {
            EXPECT_FALSE(format.hasProperty(QTextFormat::FontPointSize));
        } else if (it.fragment().text() == "and") {
            EXPECT_EQ(format.fontPointSize(), 17);
        }
    }
}

TEST_F(Markdown_fixture, nothing_happens_without_a_document_or_a_family)
{
    import(markdown);
    const QString imported = format_dump();
    // This normalizer has a family but no document, and the one below has a document but no
    // family.
    normalizer.set_font(interface_font());
    EXPECT_EQ(format_dump(), imported);

    QVX_Markdown_font_normalizer without_family;
    without_family.set_font(QFont(QString()));
    without_family.set_text_document(text_document);
    // Asking for a layout change as well shows that the missing family holds back margins too, not
    // just fonts.
    without_family.set_compact_layout(true);
    EXPECT_EQ(format_dump(), imported);
}

// One feature of the normalizer as an on/off switch. Colour and margins are switched off with an
// invalid colour or -1, which stand for no override. Without shows_on, a setter that did nothing
// would pass the restore check, since the dumps would match anyway.
struct Switch_case {
    const char* label;
    std::function<void(QVX_Markdown_font_normalizer&, bool)> set;
    // What the switch visibly changes while on.
    std::function<bool(QTextDocument&)> shows_on;
};

TEST_F(Markdown_fixture, switching_a_feature_off_restores_the_formats_exactly)
{
    auto code_block = [](QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith("int fenced"))
                return block;
        }
        return QTextBlock();
    };
    // Compares the whole text, not a prefix. If nothing matches, the invalid block has a left
    // margin of 0, so the compact check fails.
    auto item_block = [](QTextDocument& document, const QString& text) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return block;
        }
        return QTextBlock();
    };
    const QList<Switch_case> cases = {
        {"wrap", [](auto& n, bool on) { n.set_wrap_preformatted_blocks(on); },
         [&](QTextDocument& d) { return !code_block(d).blockFormat().nonBreakableLines(); }},
        {"compact", [](auto& n, bool on) { n.set_compact_layout(on); },
         [&](QTextDocument& d) {
             return !d.begin().charFormat().hasProperty(QTextFormat::FontPointSize) &&
                    item_block(d, "one").blockFormat().leftMargin() != 0;
         }},
        {"heading colour", [](auto& n, bool on) { n.set_heading_color(on ? QColor(Qt::red) : QColor()); },
         [](QTextDocument& d) { return d.begin().charFormat().foreground().color() == Qt::red; }},
        {"heading margin", [](auto& n, bool on) { n.set_heading_top_margin(on ? 12 : -1); },
         [](QTextDocument& d) { return d.begin().blockFormat().topMargin() == 12; }},
        {"paragraph spacing", [](auto& n, bool on) { n.set_paragraph_spacing(on ? 3 : -1); },
         [&](QTextDocument& d) {
             return item_block(d, "A paragraph with code in it.").blockFormat().topMargin() == 3;
         }},
    };
    import(markdown);
    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    // The baseline is the normalized state, not the imported one: switching a feature off must
    // leave the family and the other basic changes in place.
    const QString normalized = format_dump();
    for (const Switch_case& c : cases) {
        c.set(normalizer, true);
        EXPECT_TRUE(c.shows_on(document())) << c.label;
        EXPECT_NE(format_dump(), normalized) << c.label;
        c.set(normalizer, false);
        EXPECT_EQ(format_dump(), normalized) << c.label;
    }
    // With all features on together, some touch the same blocks. Switching them off in the order
    // they came on catches a feature that remembers another one's value as the original.
    for (const Switch_case& c : cases)
        c.set(normalizer, true);
    for (const Switch_case& c : cases)
        c.set(normalizer, false);
    EXPECT_EQ(format_dump(), normalized);
}

TEST_F(Markdown_fixture, a_heading_keeps_its_bottom_margin_under_its_own_top_margin)
{
    import(markdown);
    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    // Read after normalizing but before the override, so the comparison isolates what the
    // heading's top margin changes.
    const qreal bottom = document().begin().blockFormat().bottomMargin();
    normalizer.set_heading_top_margin(12);
    EXPECT_EQ(document().begin().blockFormat().topMargin(), 12);
    EXPECT_EQ(document().begin().blockFormat().bottomMargin(), bottom);
}

TEST_F(Markdown_fixture, a_second_pass_over_an_unchanged_document_edits_nothing)
{
    import(markdown);
    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    // Every optional feature used in this file is turned on, so the second pass goes through all
    // of them.
    normalizer.set_wrap_preformatted_blocks(true);
    normalizer.set_compact_layout(true);
    normalizer.set_heading_color(Qt::blue);
    normalizer.set_heading_top_margin(10);
    normalizer.set_paragraph_spacing(4);
    normalizer.set_list_indent_padding(2);
    // Equal dumps alone would not reveal an edit that writes the same formats again. The revision
    // and the number of undo steps would.
    const int revision = document().revision();
    const int undo_steps = document().availableUndoSteps();
    const QString dump = format_dump();
    normalizer.normalize_fonts();
    EXPECT_EQ(document().revision(), revision);
    EXPECT_EQ(document().availableUndoSteps(), undo_steps);
    EXPECT_EQ(format_dump(), dump);
}

// Here the document is attached before the import and nothing calls the normalizer afterwards. It
// has to notice the new content by itself, and before import returns, as the test runs no event
// loop.
TEST_F(Markdown_fixture, a_new_import_is_normalised)
{
    normalizer.set_font(interface_font());
    normalizer.set_text_document(text_document);
    import(markdown);
    for (QTextBlock block = document().begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.charFormat().fontFamilies().toStringList(), QStringList{"DejaVu Sans"})
            << block.text().toStdString();
    }
}

// Needs no document or engine, as the setter's limit can be read straight back: -4 becomes 0,
// while 3 is kept.
TEST(Markdown_font_normalizer, list_indent_padding_never_goes_below_zero)
{
    QVX_Markdown_font_normalizer normalizer;
    normalizer.set_list_indent_padding(-4);
    EXPECT_EQ(normalizer.list_indent_padding(), 0);
    normalizer.set_list_indent_padding(3);
    EXPECT_EQ(normalizer.list_indent_padding(), 3);
}

}
