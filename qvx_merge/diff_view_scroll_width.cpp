/*
 * Finds one horizontal scroll width for both panes and drives both scroll bars. Each row gets an
 * estimate, by column arithmetic if the font proves to be monospaced and by measuring text
 * otherwise. The estimates are kept per row and counted by width, so one edited row can be
 * replaced cheaply. Before publishing, the widest candidates are measured in the editors
 * themselves.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace qvx_merge {
namespace {

constexpr int tab_columns = 4;

// Pairs that fonts commonly join or kern; a font that changes their width is not measured by arithmetic.
constexpr const char* kerning_sample = "-> => == != >= <= <> |> ++ -- && || :: // /* */ ... === =~ ?? "
                                       ".AV AW AY Av Aw Ay FA LT LV LW LY PA RT RV RW RY Ta Te To Tr Tu Ty";

// SCI_TEXTWIDTH reads up to a NUL, which QByteArray places after its data.
sptr_t text_width(const Quillpane_item& pane, const QByteArray& text)
{
    return pane.send(SCI_TEXTWIDTH, STYLE_DEFAULT, reinterpret_cast<sptr_t>(text.constData()));
}

bool printable_ascii_or_tab(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit == 9 || (unit >= 32 && unit <= 126);
    });
}

// Relative comparison with a tolerance of 1e-12; zero equals nothing but zero.
bool ratios_equal(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}

double QVX_MergeDiffView::Impl::device_pixel_ratio() const
{
    return view.window() ? view.window()->effectiveDevicePixelRatio() : 1.0;
}

// The cached result holds for one font, zoom and pixel ratio, and is remeasured when one of them
// changes. Both panes share it.
const AsciiAdvanceProbe& QVX_MergeDiffView::Impl::ascii_advance_probe(const Quillpane_item& pane) const
{
    const double ratio = device_pixel_ratio();
    const int zoom = int(pane.send(SCI_GETZOOM));
    if (probe.valid && probe.font == options.style.editor_font && probe.zoom == zoom &&
        ratios_equal(probe.device_pixel_ratio, ratio))
        return probe;
    probe = AsciiAdvanceProbe{};
    probe.font = options.style.editor_font;
    probe.device_pixel_ratio = ratio;
    probe.zoom = zoom;
    // Set before the tests, so a font that fails them is remembered as not monospaced instead of
    // being measured for each cell.
    probe.valid = true;

    // Widths come back in whole pixels; a long run spreads that rounding over 4096 characters.
    const sptr_t spaces = text_width(pane, QByteArray(4096, ' '));
    if (spaces < 1)
        return probe;
    probe.space_advance = double(spaces) / 4096;
    const sptr_t m = text_width(pane, QByteArray(128, 'M'));
    if (m < 1 || double(m) / 128 <= 2.0)
        return probe;
    for (char c = 32; c <= 126; ++c)
        if (text_width(pane, QByteArray(128, c)) != m)
            return probe;
    QByteArray mixed;
    for (char c = 32; c <= 126; ++c)
        mixed += c;
    // The 95 printable characters plus these 33 make 128, so the width can be compared directly
    // with 128 Ms. The kerning sample is 128 characters long for the same reason.
    for (char c = 32; c <= 64; ++c)
        mixed += c;
    if (text_width(pane, mixed) != m || text_width(pane, QByteArray(kerning_sample)) != m)
        return probe;
    const sptr_t wide = text_width(pane, QByteArray(4096, 'M'));
    // 4096 is 32 times 128, so the width must grow exactly in step. The slack covers half a pixel
    // of rounding over the long run.
    if (wide == 32 * m) {
        probe.monospace = true;
        probe.advance = double(wide) / 4096;
        probe.slack = 0.5 / 4096;
    }
    return probe;
}

int QVX_MergeDiffView::Impl::shaped_cell_width(const Quillpane_item& pane, const QString& text) const
{
    const double tab_width = tab_columns * ascii_advance_probe(pane).space_advance;
    // Without a space width there are no tab stops to compute, and the division below would be by
    // zero.
    if (tab_width <= 0) {
        if (text.isEmpty())
            return 1;
        return int(std::ceil(double(text_width(pane, text.toUtf8())) + 0.5));
    }
    double x = 0;
    double pad = 0;
    qsizetype run_start = 0;
    const auto add_run = [&](qsizetype end) {
        if (end > run_start) {
            x += double(text_width(pane, QStringView(text).sliced(run_start, end - run_start).toUtf8()));
            // Half a pixel per run allows for the rounding of its measured width.
            pad += 0.5;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\t'))
            continue;
        add_run(i);
        // Two pixels at least before a tab stop, as the editor lays tabs out.
        x = tab_width * (std::floor((x + pad + 2) / tab_width) + 1);
        // A tab stop is a computed position, so earlier rounding no longer matters. With 32-pixel
        // tabs, a run of 24 gives 26.5 and moves to 32, while a run of 31 gives 33.5 and moves to
        // 64.
        pad = 0;
        run_start = i + 1;
    }
    add_run(text.size());
    return int(std::ceil(x + pad));
}

int QVX_MergeDiffView::Impl::cell_width(const Quillpane_item& pane, const MergeCell& cell) const
{
    if (cell.present != 1)
        return 1;
    const AsciiAdvanceProbe& measured = ascii_advance_probe(pane);
    if (!measured.monospace || !printable_ascii_or_tab(cell.text))
        return shaped_cell_width(pane, cell.text);
    int columns = 0;
    // A tab goes to the next multiple of four: from column 5 to 8, and from column 4 also to 8.
    for (QChar c : cell.text)
        columns = c == QLatin1Char('\t') ? columns - columns % tab_columns + tab_columns : columns + 1;
    return int(std::ceil(columns * (measured.advance + measured.slack)));
}

int QVX_MergeDiffView::Impl::row_scroll_width_estimate(int row) const
{
    const MergeRow& model_row = model.rows[std::size_t(row)];
    return std::max({1, cell_width(left_pane, model_row.left), cell_width(right_pane, model_row.right)});
}

void QVX_MergeDiffView::Impl::update_shared_horizontal_scroll_width()
{
    row_scroll_widths.clear();
    row_width_counts.clear();
    row_scroll_widths.reserve(model.rows.size());
    for (std::size_t row = 0; row < model.rows.size(); ++row) {
        const int estimate = row_scroll_width_estimate(int(row));
        row_scroll_widths.push_back(estimate);
        ++row_width_counts[estimate];
    }
    publish_shared_scroll_width();
}

// Expects row_scroll_widths to match the model's rows already. A width whose count drops to zero
// is erased, so the last key of row_width_counts remains the largest estimate in use.
void QVX_MergeDiffView::Impl::update_shared_horizontal_scroll_width_for_row(int row)
{
    const auto slot = std::size_t(row);
    const auto old = row_width_counts.find(row_scroll_widths[slot]);
    if (old != row_width_counts.end() && --old->second == 0)
        row_width_counts.erase(old);
    const int estimate = row_scroll_width_estimate(row);
    row_scroll_widths[slot] = estimate;
    ++row_width_counts[estimate];
    publish_shared_scroll_width();
}

void QVX_MergeDiffView::Impl::publish_shared_scroll_width()
{
    shared_scroll_width = std::max(1, exact_shared_scroll_width());
    for (Quillpane_item* pane : {&left_pane, &right_pane})
        if (pane->send(SCI_GETSCROLLWIDTH) != shared_scroll_width)
            pane->send(SCI_SETSCROLLWIDTH, uptr_t(shared_scroll_width));
}

// Measures rows from the widest estimate down and stops once the next estimate cannot beat the
// measured width. For estimates 900, 850 and 300, a first measurement of 880 ends the search. This
// relies on estimates not falling below the true width.
int QVX_MergeDiffView::Impl::exact_shared_scroll_width() const
{
    if (row_scroll_widths.empty())
        return 1;
    int width = 1;
    std::vector<bool> measured(row_scroll_widths.size(), false);
    for (int pass = 0; pass < 8; ++pass) {
        int widest = -1;
        for (std::size_t row = 0; row < row_scroll_widths.size(); ++row)
            if (!measured[row] &&
                (widest < 0 || row_scroll_widths[row] > row_scroll_widths[std::size_t(widest)]))
                widest = int(row);
        if (widest < 0 || row_scroll_widths[std::size_t(widest)] <= width)
            return width;
        measured[std::size_t(widest)] = true;
        for (const Quillpane_item* pane : {&left_pane, &right_pane}) {
            const sptr_t start = pane->send(SCI_POSITIONFROMLINE, uptr_t(widest));
            const sptr_t end = pane->send(SCI_GETLINEENDPOSITION, uptr_t(widest));
            const sptr_t start_x = pane->send(SCI_POINTXFROMPOSITION, 0, start);
            const sptr_t end_x = pane->send(SCI_POINTXFROMPOSITION, 0, end);
            // Subtracting the two x positions cancels the margins and the scroll offset.
            width = std::max(width, int(std::max<sptr_t>(0, end_x - start_x)));
        }
    }
    // After eight rows without a decision, the largest estimate serves as the bound.
    const int largest = row_width_counts.empty() ? 1 : row_width_counts.rbegin()->first;
    return std::max(width, largest);
}

HorizontalScrollbarMetrics QVX_MergeDiffView::Impl::horizontal_scrollbar_metrics() const
{
    HorizontalScrollbarMetrics metrics;
    metrics.content_width = std::max(1, shared_scroll_width);
    int viewport = -1;
    for (const Quillpane_item* pane : {&left_pane, &right_pane}) {
        sptr_t area = std::max(0, int(pane->width()));
        area -= pane->send(SCI_GETMARGINLEFT);
        const auto margins = uptr_t(pane->send(SCI_GETMARGINS));
        for (uptr_t margin = 0; margin < margins; ++margin)
            area -= pane->send(SCI_GETMARGINWIDTHN, margin);
        area -= pane->send(SCI_GETMARGINRIGHT);
        const int text_area = int(std::max<sptr_t>(1, area));
        // The narrower text area counts, so the end of the longest line can be reached in both
        // panes.
        viewport = viewport < 0 ? text_area : std::min(viewport, text_area);
    }
    metrics.viewport_width = viewport;
    metrics.maximum_offset = std::max(0, metrics.content_width - viewport);
    metrics.position = std::clamp(int(left_pane.send(SCI_GETXOFFSET)), 0, metrics.maximum_offset);
    return metrics;
}

bool QVX_MergeDiffView::Impl::refresh_horizontal_scrollbar()
{
    if (!chrome_ready)
        return false;
    const HorizontalScrollbarMetrics metrics = horizontal_scrollbar_metrics();
    QQuickItem* bar = horizontal_scroll_bar.get();
    // Signals are held back so that these writes are not taken for scrolling by the user; the
    // earlier blocking state is put back afterwards.
    const bool blocked = bar->blockSignals(true);
    bar->setProperty("size", std::min(double(metrics.viewport_width) / metrics.content_width, 1.0));
    // Size and position are fractions of the content. With content 1000, viewport 400 and offset
    // 300, they are 0.4 and 0.3.
    bar->setProperty("position", double(metrics.position) / metrics.content_width);
    const bool scrolls = metrics.viewport_width < metrics.content_width;
    bar->setEnabled(scrolls);
    bar->setVisible(scrolls);
    bar->blockSignals(blocked);
    return metrics.maximum_offset > 0;
}

bool QVX_MergeDiffView::Impl::refresh_vertical_scrollbar()
{
    if (!chrome_ready)
        return false;
    const sptr_t lines = std::max<sptr_t>(1, left_pane.send(SCI_GETLINECOUNT));
    const sptr_t on_screen = std::clamp<sptr_t>(left_pane.send(SCI_LINESONSCREEN), 1, lines);
    // on_screen is at most lines, so the upper bound of this clamp cannot be negative.
    const sptr_t first = std::clamp<sptr_t>(left_pane.send(SCI_GETFIRSTVISIBLELINE), 0, lines - on_screen);
    QQuickItem* bar = vertical_scroll_bar.get();
    const bool blocked = bar->blockSignals(true);
    bar->setProperty("size", double(on_screen) / double(lines));
    bar->setProperty("position", double(first) / double(lines));
    bar->setEnabled(on_screen < lines);
    bar->setVisible(on_screen < lines);
    bar->blockSignals(blocked);
    return on_screen < lines;
}

}
