/*
 * Keeps settings as JSON values in memory and notes each read and write in a list of calls. Script
 * values are first turned into plain variants, so tests can compare the recorded calls as ordinary
 * data.
 */
#include "tests/quick/recording_settings_store.h"

#include <QJSValue>

namespace sorvane::test {
namespace {

QVariant plain(const QVariant& value)
{
    return value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

}

QVariant Recording_settings_store::conf_get(const QString& key, const QVariant& default_value)
{
    record(QStringLiteral("conf_get"), key, plain(default_value));
    const auto found = values_.constFind(key);
    // The default goes back just as it was passed and is not stored, so a later read may give
    // another default.
    return found == values_.constEnd() ? default_value : found->toVariant();
}

void Recording_settings_store::conf_set(const QString& key, const QVariant& value)
{
    const QVariant stored = plain(value);
    // Recorded before the insert: a handler of calls_changed that reads the key still gets the old
    // value.
    record(QStringLiteral("conf_set"), key, stored);
    values_.insert(key, QJsonValue::fromVariant(stored));
}

void Recording_settings_store::clear_calls()
{
    calls_.clear();
    Q_EMIT calls_changed();
}

void Recording_settings_store::record(const QString& call, const QString& key, const QVariant& value)
{
    calls_.append(QVariantMap{{QStringLiteral("call"), call}, {QStringLiteral("key"), key},
                              {QStringLiteral("value"), value}});
    Q_EMIT calls_changed();
}

}
