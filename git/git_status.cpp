/*
 * Names statuses as text and reduces an entry's flags and two state letters to one status. The
 * flags are looked at before the letters, and the first match wins.
 */
#include "git/git_status.h"

namespace sorvane::vcs {

QString status_to_string(Status status)
{
    switch (status) {
    case Status::clean:
        return QStringLiteral("clean");
    case Status::modified:
        return QStringLiteral("modified");
    case Status::added:
        return QStringLiteral("added");
    case Status::deleted:
        return QStringLiteral("deleted");
    case Status::renamed:
        return QStringLiteral("renamed");
    case Status::untracked:
        return QStringLiteral("untracked");
    case Status::conflicted:
        return QStringLiteral("conflicted");
    case Status::contains_changes:
        return QStringLiteral("contains-changes");
    case Status::ignored:
        return QStringLiteral("ignored");
    }
    // Reached by a number outside the enum, such as one cast from an integer.
    return QStringLiteral("unknown");
}

// A file added to the index and then deleted in the working tree has 'A' and 'D' and collapses to
// added. Any letters not tested here, blanks included, give modified, so clean is not a possible
// result.
Status collapsed_status(const Status_entry& entry)
{
    const auto either = [&entry](char letter) {
        return entry.index_state == QLatin1Char(letter) || entry.worktree_state == QLatin1Char(letter);
    };
    if (entry.ignored)
        return Status::ignored;
    if (entry.untracked)
        return Status::untracked;
    if (entry.conflicted)
        return Status::conflicted;
    if (either('R'))
        return Status::renamed;
    if (either('A'))
        return Status::added;
    if (either('D'))
        return Status::deleted;
    return Status::modified;
}

}
