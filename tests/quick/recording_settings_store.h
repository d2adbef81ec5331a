#pragma once

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace sorvane::test {

// An in-memory stand-in for the settings store that QML components read and write through conf_get and
// conf_set; it keeps every call, in order, so tests can check what a component read and persisted.
class Recording_settings_store : public QObject {
    Q_OBJECT
    // Each call as {"call": "conf_get" or "conf_set", "key": KEY, "value": default or stored value}.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY calls_changed)

public:
    using QObject::QObject;

    QVariantList calls() const { return calls_; }

    // Values pass through their JSON form, as the real store keeps them: numbers come back as doubles.
    Q_INVOKABLE QVariant conf_get(const QString& key, const QVariant& default_value);
    Q_INVOKABLE void conf_set(const QString& key, const QVariant& value);
    Q_INVOKABLE void clear_calls();

Q_SIGNALS:
    void calls_changed();

private:
    void record(const QString& call, const QString& key, const QVariant& value);

    QHash<QString, QJsonValue> values_;
    QVariantList calls_;
};

}
