#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The commits a log bounded below by a date can leave out, each with everything it reaches: the repository's
// commit-graph proves all of them dated before the bound, clock skew included. Where git offers no such proof
// (no commit-graph, one without corrected dates or that does not add up, grafts, replace refs, a shallow
// clone) or the walk outgrows its limits, nothing is proven and the log walks the whole history as before.
// Nothing is written into the repository.
namespace sorvane {

struct History_date_frontier {
    bool proven = false;
    QString reason;
    // The revision's commit the walk started from, and the commits left out.
    QString tip;
    QStringList excluded;
};

History_date_frontier history_date_frontier(const QString& repository, const QString& revision,
                                            qint64 bound_seconds, const std::function<bool()>& cancel);

}
