#pragma once

#include <QObject>

namespace sorvane::test {

// A value that counts how often it is read, so that tests can tell whether QML code touched a property
// that aliases it.
class Read_counter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE set_value NOTIFY value_changed)
    // Reading the count does not count as a read of the value.
    Q_PROPERTY(int reads READ reads)

public:
    using QObject::QObject;

    int value() const;
    void set_value(int value);
    int reads() const { return reads_; }

Q_SIGNALS:
    void value_changed();

private:
    int value_ = 0;
    mutable int reads_ = 0;
};

}
