#pragma once

#include "app/branch_prune_records.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Deleting one merged branch locally, on its remote, or both, after proving that nothing is lost.
namespace sorvane {

// Blocks until done; never cancelled once started.
QVariantMap prune_git_branch(const Branch_prune_request& request);

QString outcome_message(const QString& branch_name, const QString& remote_name, const QVariantList& outcomes);

}
