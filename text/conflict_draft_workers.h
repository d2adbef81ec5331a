#pragma once

#include "text/retention_work.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

namespace qvx::text {

// Takes the file's state and, for a regular unlinked file that does not change while it is read, its
// SHA-256 fingerprint. A missing file answers true without a fingerprint; a raised cancel flag answers
// false without an error text.
bool read_retention_fingerprint(Retention_snapshot& snapshot, const QString& path,
                                const std::shared_ptr<std::atomic<bool>>& cancel);

// What the copy worker writes: the captured editor bytes of one document.
struct Conflict_draft_copy {
    std::deque<QByteArray> chunks;
    bool utf8_bom = false;
    QString directory;
    QString previous_draft;
};

// Writes the chunks (behind a byte-order mark when the document has one) as a new recovery draft, or keeps
// the previous draft when it is still the directory's newest and holds the same bytes. The snapshot gets the
// draft's path and fingerprint, or the user's text of the failure; nothing when cancelled.
void write_conflict_draft(Retention_snapshot& snapshot, Conflict_draft_copy copy,
                          const std::shared_ptr<std::atomic<bool>>& cancel);

}
