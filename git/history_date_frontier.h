#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The commits a log bounded below by a date can leave out, each with everything it reaches: the repository's
// commit-graph proves all of them dated before the bound, clock skew included. Where git offers no such proof
// (no commit-graph, one without corrected dates or that does not add up, grafts, replace refs, a shallow
// clone) nothing is proven and the log walks the whole history as before. Nothing is written into the
// repository.
namespace sorvane {

struct History_date_bounds {
    // Commits whose corrected date lies before it are left out.
    qint64 bound = 0;
    // A log cut at `enough` commits (0: not cut) ends by itself once it has shown that many, while left-out
    // commits make git walk the whole range first. So a walk that meets `enough` commits dated within
    // [shown_from, shown_until], certainly inside the log's range, proves nothing.
    int enough = 0;
    qint64 shown_from = 0;
    qint64 shown_until = 0;
};

struct History_date_frontier {
    bool proven = false;
    QString reason;
    // The revision's commit the walk started from, and the commits left out.
    QString tip;
    QStringList excluded;
};

History_date_frontier history_date_frontier(const QString& repository, const QString& revision,
                                            const History_date_bounds& bounds,
                                            const std::function<bool()>& cancel);

}
