#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace sorvane::test {

// Stands in for the logging module's QML singleton "Logger" in test engines: keeps every message, in order,
// so tests can check what a component reported.
class Recording_logger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList messages READ messages NOTIFY messages_changed)

public:
    using QObject::QObject;

    QStringList messages() const { return messages_; }

    Q_INVOKABLE void debug_info(const QVariant& message);
    Q_INVOKABLE void clear_messages();

Q_SIGNALS:
    void messages_changed();

private:
    QStringList messages_;
};

}
