#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QVX_log_filter_proxy;
class QVX_log_list_model;

namespace sorvane::test {

// The log list model behind a log filter proxy, as the system log panel hands them to the log list view,
// with a way for QML tests to append entries.
class Log_model_fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* proxy READ proxy CONSTANT)

public:
    explicit Log_model_fixture(QObject* parent = nullptr);

    QObject* proxy() const;

    // One entry per message, each behind a fixed time stamp and the tag of its level.
    Q_INVOKABLE void append_messages(const QStringList& messages, int level);
    // The list keeps at most this many rows; 0 or less keeps all.
    Q_INVOKABLE void set_max_rows(int max_rows);

private:
    QVX_log_list_model* list_;
    QVX_log_filter_proxy* proxy_;
};

}
