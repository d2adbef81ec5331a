#pragma once

#include <QList>
#include <QString>

namespace sorvane {

// One piece of a git failure: the system's own sentence and what git reported behind it.
struct Git_failure_part {
    QString summary;
    QString detail;
    // The detail was cut before it got here, so a URL at its very end may be incomplete.
    bool detail_truncated = false;
};

struct Git_failure_message {
    // At most 512 UTF-16 units, one line, no control characters, credentials and query strings redacted.
    QString text;
    bool not_a_repository = false;
};

Git_failure_message bounded_git_failure_message(const QList<Git_failure_part>& parts);

}
