#pragma once

#include <QString>
#include <QVariantMap>

// The failure maps of the branch table and the branch prune.
namespace sorvane {

QVariantMap error_result(const QString& error, const QString& error_code);
QVariantMap branch_discovery_cancelled_result();

}
