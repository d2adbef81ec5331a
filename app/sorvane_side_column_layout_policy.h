#pragma once

#include "app/side_column_width_calculator.h"
#include "framework/qvx_side_column_layout_policy.h"

#include <QObject>
#include <QString>

#include <memory>

// The application's side columns: 190 to 310 px wide. A calculator that fails or throws once is given up
// for good, and the policy then reports itself unavailable.
class Sorvane_side_column_layout_policy : public QVX_Side_column_layout_policy {
    Q_OBJECT

public:
    // Without a calculator the policy retires at once with the message (or a default text when empty).
    Sorvane_side_column_layout_policy(std::shared_ptr<Sorvane_side_column_width_calculator> calculator,
                                      const QString& unavailable_message, QObject* parent = nullptr);

    QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) override;

private:
    std::shared_ptr<Sorvane_side_column_width_calculator> m_calculator;
};
