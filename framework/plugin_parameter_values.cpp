/*
 * Turns the fields of a plug-in parameter that may hold a bool, a number or a list into display
 * text, working on a copy of the parameter's map.
 */
#include "framework/plugin_parameter_values.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace qvx {

QVariant normalize_plugin_parameter(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    QVariantMap parameter = value.toMap();
    for (const char* key : {"options", "default", "range"}) {
        const auto found = parameter.find(QLatin1String(key));
        // Absent keys stay absent; they are not added as empty text.
        if (found != parameter.end())
            *found = plugin_parameter_value_to_string(*found);
    }
    return parameter;
}

QString plugin_parameter_value_to_string(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    // Items are converted one by one, so the list 1, 2.5 gives "1, 2.5".
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : value.toList())
            items.append(item.toString());
        return items.join(QStringLiteral(", "));
    }
    default:
        return value.toString();
    }
}

}
