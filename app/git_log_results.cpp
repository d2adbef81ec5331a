/*
 * Builds the result maps, told apart by their "ok", "loading" and "error_code" keys, and checks
 * whether an asynchronous answer still belongs to the current view. identify_async_result writes
 * four stamps into a map; of the two gates that compare them later, one covers repository,
 * directory and scope generation, the other the request generation alone.
 */
#include "app/git_log_results.h"

namespace sorvane::git_log {

QVariantMap ok_result(QVariantMap map)
{
    // An "ok" already in the caller's map is overwritten; its other keys are kept.
    map.insert(QStringLiteral("ok"), true);
    return map;
}

QVariantMap error_result(const QString& message, const QString& code)
{
    QVariantMap result{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
    if (!code.isEmpty())
        result.insert(QStringLiteral("error_code"), code);
    return result;
}

QVariantMap loading_result()
{
    // "ok" is true here too, so a reader must look at "loading" to tell this from a finished
    // answer.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("loading"), true}};
}

QVariantMap closing_result()
{
    return error_result(QStringLiteral("This Git Log view is closing."), QStringLiteral("closing"));
}

QVariantMap identify_async_result(QVariantMap result, const QString& repo_path,
                                  const QString& relative_directory, quint64 scope_generation,
                                  quint64 request_generation)
{
    result.insert(QStringLiteral("repo_path"), repo_path);
    result.insert(QStringLiteral("relative_directory"), relative_directory);
    result.insert(QStringLiteral("scope_generation"), QVariant::fromValue(scope_generation));
    result.insert(QStringLiteral("request_generation"), QVariant::fromValue(request_generation));
    return result;
}

bool result_matches_scope(const QVariantMap& result, const QString& repo_path,
                          const QString& relative_directory, quint64 scope_generation)
{
    return result.value(QStringLiteral("repo_path")).toString() == repo_path &&
           result.value(QStringLiteral("relative_directory")).toString() == relative_directory &&
           result.value(QStringLiteral("scope_generation")).toULongLong() == scope_generation;
}

bool result_matches_request(const QVariantMap& result, quint64 request_generation)
{
    // A result stamped 4 fails once the expected generation is 5, even if its scope still matches.
    return result.value(QStringLiteral("request_generation")).toULongLong() == request_generation;
}

}
