#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace sorvane::git_log {

// The refusal of a commit request whose From or To text is not a day written year-month-day, from 1970 to
// 2099 (an empty text sets no bound). git would take any other text for some date of its own and list the
// wrong commits.
std::optional<QVariantMap> unclear_date_bound_refusal(const QString& from_date, const QString& to_date);

}
