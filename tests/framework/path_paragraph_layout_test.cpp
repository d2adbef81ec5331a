/*
 * Checks layout_path_paragraph() on bare QTextLayouts, without a document or window. lay_out()
 * turns a result into one string a line for the plain cases. The sweep generates random paths, has
 * find_path_spans() locate them, and passes those spans on to the layout at many widths, so it
 * depends on detection and layout agreeing about where a path starts and ends.
 */
#include "framework/path_paragraph_layout.h"

#include <QRandomGenerator>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

using namespace qvx::text_layout;

// A size in pixels keeps the widths independent of the screen's DPI. Texts whose widths are
// compared must share this font.
QFont test_font()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    return font;
}

// Each line as its text.
QStringList lay_out(const QString& text, double width, const QList<path_span_t>& spans,
                    Path_paragraph_metrics* metrics = nullptr)
{
    QTextLayout layout(text, test_font());
    // A negative width turns wrapping off, as the last test uses it.
    const Path_paragraph_metrics result = layout_path_paragraph(layout, text, width, spans, 0);
    if (metrics)
        *metrics = result;
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines.append(text.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength()));
    return lines;
}

TEST(Path_paragraph_layout, words_wrap_at_spaces_that_stay_at_the_line_end)
{
    const QString text = "Fix the crash in the reader when the message is empty";
    const QStringList lines = lay_out(text, 90, {});
    ASSERT_GT(lines.size(), 1);
    // Joining the lines gives back the whole text, so the space at a break stays in its line and
    // is not dropped.
    EXPECT_EQ(lines.join(QString()), text);
    // The last line is left out because it ends with the text, not at a break.
    for (const QString& line : lines.mid(0, lines.size() - 1))
        EXPECT_TRUE(line.endsWith(' ')) << line.toStdString();
}

}

namespace {

// The root member is the number of leading characters that make up the root, 3 for "C:\", and
// windows tells whether a backslash separates too.
struct Generated_path {
    QString text;
    int root = 0;
    bool windows = false;
};

QString component(QRandomGenerator& random)
{
    static const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    QString part;
    // The upper bound is exclusive, so a part has 1 to 13 characters. It is never empty, which
    // rules out doubled and trailing separators.
    const int length = random.bounded(1, 14);
    for (int i = 0; i < length; ++i)
        part += letters[random.bounded(int(letters.size()))];
    return part;
}

// A path of one of the rooted forms, with components that hold no ordinary break opportunity.
Generated_path generated_path(QRandomGenerator& random)
{
    struct Form {
        QString root;
        bool windows;
        QChar separator;
    };
    static const QList<Form> forms = {
        {"/", false, '/'},           {"C:\\", true, '\\'}, {"\\\\?\\UNC\\", true, '\\'},
        {"\\\\?\\D:\\", true, '\\'}, {"d:/", true, '/'},   {"file:///", false, '/'}};
    const Form& form = forms[random.bounded(int(forms.size()))];
    Generated_path path{form.root, int(form.root.size()), form.windows};
    // One to eight components. The root already ends in a separator, so only the later ones get
    // one in front: "d:/" with "ab" and "c" becomes "d:/ab/c".
    const int parts = random.bounded(1, 9);
    for (int i = 0; i < parts; ++i)
        path.text += (i ? QString(form.separator) : QString()) + component(random);
    return path;
}

bool is_separator(QChar c, bool windows)
{
    return c == '/' || (windows && c == '\\');
}

// Seeded random paths inside a sentence, laid out at every width from 5 to 400 pixels: a line ends inside
// a path only after a separator (past the root) and before a non-separator, unless no such place fits in
// the line at all (then it ends at an ordinary break or where the width runs out).
TEST(Path_paragraph_layout, width_sweep_breaks_paths_only_after_separators)
{
    // The fixed seed gives the same paths on every run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    for (int sample = 0; sample < 40; ++sample) {
        const Generated_path path = generated_path(random);
        const QString text = "see " + path.text + " for details";
        const QList<path_span_t> spans = find_path_spans(text, {}, Path_syntax::AUTOMATIC, true);
        ASSERT_EQ(spans.size(), 1) << text.toStdString();
        // The span has to match the path exactly, from behind "see " up to the space before "for";
        // otherwise the break checks below would judge the wrong range.
        ASSERT_EQ(spans[0].start, 4);
        ASSERT_EQ(spans[0].length, path.text.size()) << text.toStdString();
        const int start = 4;
        const int end = start + int(path.text.size());
        // Here p is the index at which the next line would start. For "see C:\ab\c" the root ends
        // at 4 + 3 = 7, so 7 and 10 are allowed, while a break inside "C:\" is not. The test of
        // text[p] keeps a run of separators together.
        auto allowed = [&](int p) {
            return p >= start + path.root && is_separator(text[p - 1], path.windows) &&
                   !is_separator(text[p], path.windows);
        };
        for (int width = 5; width <= 400; width += 5) {
            QTextLayout layout(text, test_font());
            layout_path_paragraph(layout, text, width, spans, 0);
            // The last line must reach the end of the text, even at width 5, where hardly a
            // character fits.
            ASSERT_EQ(layout.lineAt(layout.lineCount() - 1).textStart() +
                          layout.lineAt(layout.lineCount() - 1).textLength(),
                      text.size());
            for (int i = 0; i + 1 < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const int line_end = line.textStart() + line.textLength();
                // Breaks before, at the edges of, or after the path follow the ordinary rules and
                // are not judged here.
                if (line_end <= start || line_end >= end || allowed(line_end))
                    continue;
                // Nothing path-aware fitted: no allowed place lies within the line.
                for (int p = line.textStart() + 1; p <= line_end; ++p)
                    EXPECT_FALSE(p > start && p < end && allowed(p))
                        << text.toStdString() << " width " << width << " line " << i;
            }
        }
    }
}

TEST(Path_paragraph_layout, unwrapped_layout_keeps_forced_lines_and_reports_the_natural_width)
{
    // U+2028 forces a new line inside a single paragraph, so two lines must remain although
    // nothing wraps.
    const QString text = QStringLiteral("short\u2028a much longer line of text");
    Path_paragraph_metrics metrics;
    const QStringList lines = lay_out(text, -1, {}, &metrics);
    ASSERT_EQ(lines.size(), 2);
    QTextLayout longest(QStringLiteral("a much longer line of text"), test_font());
    longest.beginLayout();
    QTextLine line = longest.createLine();
    // 1000 columns hold all 26 characters on one line, which makes its natural width the unwrapped
    // one.
    line.setNumColumns(1000);
    longest.endLayout();
    EXPECT_DOUBLE_EQ(metrics.natural_width, line.naturalTextWidth());
    EXPECT_DOUBLE_EQ(metrics.width, metrics.natural_width);
}

}
