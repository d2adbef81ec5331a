#pragma once

#include "framework/qvx_side_column_layout_policy.h"

// The framework's ready-made side-column width: whatever the budget leaves after the middle area and the
// side decorations, shared by the visible columns, within 190 to 310 px.
class QVX_Default_side_column_layout_policy : public QVX_Side_column_layout_policy {
    Q_OBJECT

public:
    explicit QVX_Default_side_column_layout_policy(QObject* parent = nullptr);

    QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) override;
};

// Makes the default policy creatable in QML and the base injectable only; once per process, before the
// root QML loads.
void qvx_register_side_column_layout_policy_qml_types();
