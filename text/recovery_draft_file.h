#pragma once

#include <QByteArray>
#include <QString>

namespace qvx::text {

// A written draft's path, or the user's text of why none was written.
struct Recovery_draft_write {
    QString path;
    QString error;
};

// Writes a new "draft-<stamp>-XXXXXX.txt" (owner-only) through a ".pending" file that is synced before it is
// renamed into place, so a draft under its final name is always complete. Stamps sort in creation order.
Recovery_draft_write write_recovery_draft(const QString& directory, const QByteArray& bytes);

}
