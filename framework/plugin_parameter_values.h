#pragma once

#include <QString>
#include <QVariant>

// Plug-in parameter descriptions as QML shows them: "options", "default" and "range" as text.
namespace qvx {

// Non-objects come back unchanged.
QVariant normalize_plugin_parameter(const QVariant& value);
// Lists are joined with ", "; a bool is "true" or "false"; null is "".
QString plugin_parameter_value_to_string(const QVariant& value);

}
