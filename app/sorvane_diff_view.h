#pragma once

#include "qvx_merge/qvx_merge_diff_view.h"

namespace sorvane {

// The application's diff view: its panes are coloured by the program's own syntax set-up, which also
// knows the log and chat formats.
class Sorvane_diff_view : public qvx_merge::QVX_MergeDiffView {
    Q_OBJECT

public:
    explicit Sorvane_diff_view(QQuickItem* parent = nullptr);
};

// Registers the view for QML as "QVX_MergeDiffView" of module "QVX.Merge" 1.0.
void register_diff_view_type();

}
