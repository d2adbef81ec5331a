#pragma once

#include <QObject>
#include <QVariant>

namespace sorvane::test {

// Offered to test engines as "Logger" while the logger module has no singleton of that name: QML components
// log through it into the process logger, as they will through the module's own.
class Qml_logger_stand_in : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void debug_info(const QVariant& message) const;
    Q_INVOKABLE void info(const QVariant& message) const;
    Q_INVOKABLE void warning(const QVariant& message) const;
    Q_INVOKABLE void error(const QVariant& message) const;
};

}
