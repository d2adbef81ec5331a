#pragma once

#include <QString>
#include <QVariantMap>

// The answers of the git log manager and of its pool tasks; the branch table keeps failure maps of its own.
namespace sorvane::git_log {

QVariantMap ok_result(QVariantMap map = {});
// "error_code" is left out when code is empty.
QVariantMap error_result(const QString& message, const QString& code = {});
QVariantMap loading_result();
QVariantMap closing_result();

// Stamps a task's result with the scope and the request it was started for.
QVariantMap identify_async_result(QVariantMap result, const QString& repo_path,
                                  const QString& relative_directory, quint64 scope_generation,
                                  quint64 request_generation);

// The result gates; missing stamps read as empty text or 0.
bool result_matches_scope(const QVariantMap& result, const QString& repo_path,
                          const QString& relative_directory, quint64 scope_generation);
bool result_matches_request(const QVariantMap& result, quint64 request_generation);

}
