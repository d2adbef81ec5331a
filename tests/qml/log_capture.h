#pragma once

#include <QObject>
#include <QVariantList>

namespace sorvane::test {

// The process logger's entries while it lives, for QML tests: each {level, message, stream_id}, the message
// without time stamp and level tag.
class Log_capture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entries_changed)

public:
    explicit Log_capture(QObject* parent = nullptr);
    ~Log_capture() override;

    QVariantList entries() const { return entries_; }
    Q_INVOKABLE void clear();
    // How many entries carry exactly this message.
    Q_INVOKABLE int count_of(const QString& message) const;

Q_SIGNALS:
    void entries_changed();

private:
    QVariantList entries_;
    QMetaObject::Connection connection_;
};

}
