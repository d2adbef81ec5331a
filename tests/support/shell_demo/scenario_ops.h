#pragma once

#include <QJsonArray>
#include <QString>

class QQmlEngine;
class QQuickItem;

namespace sorvane::test {

// Applies a JSON array of ["function", arg…] to the scenario's op_target, in order. "@point:X,Y" arguments
// become points, any other "@…" text goes through the scenario's resolve_reference. Stops at the first
// failure or throw, with its text as the reason.
bool apply_scenario_ops(QQmlEngine& engine, QQuickItem* root, const QString& ops_json, QJsonArray* results,
                        QString* reason);

}
