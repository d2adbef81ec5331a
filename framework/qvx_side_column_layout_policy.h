#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct QVX_Side_column_layout_request {
    int available_budget_px = 0;
    int visible_column_count = 0;
    int visible_side_count = 0;
};

struct QVX_Side_column_layout_result {
    bool ok = false;
    int width = 0;
    QString error;
};

// Decides the width of the main window's side columns for a budget and a column topology. The base checks
// what QML asks, caches accepted widths and retires the policy for good on the first failure; subclasses
// only calculate. GUI thread only.
class QVX_Side_column_layout_policy : public QObject {
    Q_OBJECT
    Q_PROPERTY(int minimum_width READ minimum_width CONSTANT)
    Q_PROPERTY(int preferred_width READ preferred_width CONSTANT)
    Q_PROPERTY(int committed_width READ committed_width NOTIFY committed_width_changed)
    Q_PROPERTY(bool available READ available NOTIFY availability_changed)
    Q_PROPERTY(QString error READ error NOTIFY availability_changed)

public:
    QVX_Side_column_layout_policy(int minimum_width, int preferred_width, QObject* parent = nullptr);
    ~QVX_Side_column_layout_policy() override;

    // Called only while available, for a validated request that is not cached yet.
    virtual QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) = 0;

    int minimum_width() const;
    int preferred_width() const;
    int committed_width() const;
    bool available() const;
    QString error() const;

    // True when a width (possibly 0) is committed.
    Q_INVOKABLE bool commit_target(int available_budget_px, int visible_column_count, int visible_side_count);

Q_SIGNALS:
    void committed_width_changed();
    void availability_changed();

protected:
    void set_committed_width(int width);
    void retire(const QString& message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
