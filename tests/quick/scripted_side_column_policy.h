#pragma once

#include "framework/qvx_side_column_layout_policy.h"

#include <QObject>
#include <QString>

namespace sorvane::test {

// A side-column policy whose answer a test sets: a fixed width, or a refusal with the given text, which
// retires the policy as any failed calculation does.
class Scripted_side_column_policy : public QVX_Side_column_layout_policy {
    Q_OBJECT
    Q_PROPERTY(int width MEMBER width_)
    Q_PROPERTY(QString refusal MEMBER refusal_)
    Q_PROPERTY(int calculations READ calculations)

public:
    explicit Scripted_side_column_policy(QObject* parent = nullptr);

    QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) override;

    int calculations() const { return calculations_; }

private:
    int width_ = 310;
    QString refusal_;
    int calculations_ = 0;
};

}
