/*
 * Builds maps whose ok is false beside an error text and a code, so callers can test ok first;
 * cancellation has fixed values.
 */
#include "app/branch_result.h"

namespace sorvane {

QVariantMap error_result(const QString& error, const QString& error_code)
{
    return QVariantMap{{QStringLiteral("ok"), false},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("error_code"), error_code}};
}

QVariantMap branch_discovery_cancelled_result()
{
    return error_result(QStringLiteral("Git branch discovery was cancelled."),
                        QStringLiteral("git_branches_cancelled"));
}

}
