#pragma once

#include "qvx_merge/diff_rows.h"
#include "qvx_merge/diff_widget_style.h"

#include <QFont>
#include <QQuickPaintedItem>

#include <vector>

class Quillpane_item;

namespace qvx_merge {

// The line numbers and change signs over a pane's margins. The rows are read from the pane on the GUI
// thread (polish) and handed over while the GUI thread waits (sync); painting, which may run on the render
// thread while the GUI thread goes on, only draws the handed-over copy.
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
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

private:
    struct Painted_row {
        double y = 0;
        double height = 1;
        bool sign = false;
        int line_number = -1;
    };

    struct Painting {
        QFont font;
        double width = 0;
        Pane_colour sign_colour = 0;
        Pane_colour number_colour = 0;
        std::vector<Painted_row> rows;
    };

    Quillpane_item& pane_;
    const DiffWidgetInput* input_ = nullptr;
    DiffWidgetStyle style_;
    bool left_;
    Painting read_;
    Painting painted_;
};

}
