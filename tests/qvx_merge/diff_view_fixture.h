#pragma once

#include "qvx_merge/qvx_merge_diff_view.h"
#include "quillpane/quillpane_item.h"
#include "tests/support/event_wait.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qvx_merge_test {

using qvx_merge::QVX_MergeDiffView;

inline Quillpane_item* pane_of(const QVX_MergeDiffView& view, bool left)
{
    return view.findChild<Quillpane_item*>(left ? "qvx_merge_left_text" : "qvx_merge_right_text");
}

// The palette decides the colour set when the view is made, so each case sets it before.
class Palette_scope {
public:
    explicit Palette_scope(bool dark) : saved_(QGuiApplication::palette())
    {
        QPalette palette = saved_;
        palette.setColor(QPalette::Window, dark ? QColor("#202020") : QColor("#f0f0f0"));
        QGuiApplication::setPalette(palette);
    }
    ~Palette_scope() { QGuiApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

class Diff_view_window : public ::testing::Test {
protected:
    QVX_MergeDiffView* show_view()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(900, 400);
        auto* view = new QVX_MergeDiffView(window->contentItem());
        view->setSize(QSizeF(900, 400));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
        EXPECT_TRUE(sorvane::test::wait_until(
            [&] { return view->findChild<QQuickItem*>("qvx_merge_toolbar") != nullptr; }));
        return view;
    }

    // A point in the scene on a row of a pane, x in the pane's own coordinates.
    static QPointF row_point(QVX_MergeDiffView& view, bool left, int row, double x)
    {
        Quillpane_item* pane = pane_of(view, left);
        const auto position = pane->send(SCI_POSITIONFROMLINE, uptr_t(row));
        const double y = double(pane->send(SCI_POINTYFROMPOSITION, 0, position)) +
                         double(pane->send(SCI_TEXTHEIGHT, uptr_t(row))) / 2;
        return pane->mapToScene(QPointF(x, y));
    }

    // The colour in the middle of a row, right of any text on it.
    QColor row_colour(QVX_MergeDiffView& view, bool left, int row)
    {
        const QPointF point = row_point(view, left, row, pane_of(view, left)->width() - 6);
        return window->grabWindow().pixelColor(point.toPoint());
    }

    std::unique_ptr<QQuickWindow> window;
};

}
