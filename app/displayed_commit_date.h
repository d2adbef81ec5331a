#pragma once

#include <QDateTime>
#include <QString>

namespace sorvane::git_log {

// A commit's date as the list shows it: local time, English month ("05-Mar-24 10:20:30").
QString displayed_commit_date(const QDateTime& date);

// Whether a case-folded term could lie in a displayed date: only where it fits the date's shape with one of
// the months ("05-mar-24 10:20:30" once folded), digits over digits and letters and separators over
// themselves. Most terms fit nowhere, and the displayed date, dear to make, need not be made for them.
bool may_lie_in_displayed_date(const QString& term);

}
