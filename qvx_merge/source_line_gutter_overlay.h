#pragma once

#include "qvx_merge/diff_rows.h"
#include "qvx_merge/diff_widget_style.h"

#include <QFont>
#include <QQuickPaintedItem>

#include <vector>

class Quillpane_item;

namespace qvx_merge {

// The line numbers and change signs over a pane's margins. The rows are read from the pane on the GUI
// thread (polish); painting, which may run on the render thread, only draws what was read.
class SourceLineGutterOverlay : public QQuickPaintedItem {
    Q_OBJECT

public:
    SourceLineGutterOverlay(Quillpane_item& pane, const DiffWidgetStyle& style, bool left,
                            QQuickItem* parent);
    ~SourceLineGutterOverlay() override;

    void set_input(const DiffWidgetInput* input);
    void set_style(const DiffWidgetStyle& style);
    void repaint();

    void paint(QPainter* painter) override;

protected:
    void updatePolish() override;

private:
    struct Painted_row {
        double y = 0;
        double height = 1;
        bool sign = false;
        int line_number = -1;
    };

    Quillpane_item& pane_;
    const DiffWidgetInput* input_ = nullptr;
    DiffWidgetStyle style_;
    bool left_;
    QFont font_;
    std::vector<Painted_row> rows_;
};

}
