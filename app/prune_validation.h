#pragma once

#include "app/branch_prune_records.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The proof, against a branch table built now, that each requested scope of a branch may be deleted.
namespace sorvane {

bool identity_is_current(const Branch_prune_request& request);
QVariantMap fresh_snapshot_for_prune(const Branch_prune_context& context);
std::optional<QVariantMap> find_local_row(const QVariantList& rows, const QString& branch_name);
QVariantMap scope_failure(const QString& scope, const QString& error, const QString& error_code);
QVariantMap validate_local_scope(const Branch_prune_request& request, const QVariantMap& table);
QVariantMap validate_remote_scope(const Branch_prune_request& request, const QVariantMap& table);

}
