#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <optional>

namespace qvx::text {

// A written draft's path, or the user's text of why none was written; both empty when cancelled.
struct Recovery_draft_result {
    QString path;
    QString error;
};

// The name-wise greatest "draft-*.txt" of the directory as a full path; empty when there is none.
QString newest_recovery_draft(const QString& directory);

// The stamp of a new draft: the current time, or one past the newest draft's stamp when that is later.
// Nothing when the newest stamp is exhausted.
std::optional<qint64> next_recovery_draft_stamp(const QString& newest_draft_path);

// Creates the directory and writes the chunks as "draft-<stamp>-XXXXXX.txt" (owner-only) through a
// ".pending" file that is synced before it is renamed into place, so a draft under its final name is always
// complete. Stops without a file or an error when the cancel flag is raised.
Recovery_draft_result publish_recovery_draft(const QString& directory, qint64 stamp,
                                             const std::deque<QByteArray>& chunks,
                                             const std::atomic<bool>* cancel);

// Creates the directory and writes bytes as a new draft; stamps sort in creation order.
Recovery_draft_result write_recovery_draft(const QString& directory, const QByteArray& bytes);

QString recovery_draft_directory_failure();
QString recovery_draft_naming_failure();

}
