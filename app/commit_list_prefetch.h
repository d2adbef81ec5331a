#pragma once

#include "app/commit_list_loading.h"

#include <QFuture>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace sorvane::git_log {

// The list a newly configured scope is asked for first, read while the branch table still loads: HEAD's
// history from the default From date, with no To date, filter or focus. It serves only a request for exactly
// that list whose branch names the commit it was read from; any other request reads its own.
class Commit_list_prefetch {
public:
    static std::shared_ptr<Commit_list_prefetch> start(const QString& repo_path,
                                                       const QString& relative_directory,
                                                       const QString& from_date,
                                                       std::shared_ptr<std::atomic<bool>> cancel_requested);

    // The request reads the same list as this one, given that its branch names the same commit.
    bool serves(const QString& from_date, const QString& to_date, const QString& filter_text,
                const QString& focus_oid, bool include_history) const;
    // Waits for the reading; the rows when it read the history of that commit, nothing otherwise.
    std::optional<History_rows> rows_for(const QString& commit);
    void stop();
    void wait();

private:
    Commit_list_prefetch(const QString& repo_path, const QString& relative_directory,
                         const QString& from_date);
    void read(const std::function<bool()>& cancel);

    const QString repo_path;
    const QString relative_directory;
    const QString from_date;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> reading;
    QMutex mutex;
    QString commit;
    Producer_result<History_rows> history;
};

}
