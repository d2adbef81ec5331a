#pragma once

#include "app/commit_list_prefetch.h"
#include "app/producer_result.h"

#include <QFuture>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace sorvane::git_log {

// The reads a start's first scope asks git for, begun on the scope probe's thread the moment it has found the
// repository, while the window is still being built: HEAD's first commit list and the name of the checked-out
// branch. The manager takes them over when it applies that scope; until then they only read.
class Start_up_reads {
public:
    struct Reads {
        std::shared_ptr<Commit_list_prefetch> commits;
        QFuture<Producer_result<QString>> head_branch;
    };

    Start_up_reads(QString from_date, std::shared_ptr<std::atomic<bool>> cancel_requested);
    Start_up_reads(const Start_up_reads&) = delete;
    Start_up_reads& operator=(const Start_up_reads&) = delete;

    // Any thread; only the first call begins reading.
    void begin(const QString& repo_path, const QString& relative_directory);
    // The reads when they are of this scope and date; nothing otherwise, and nothing after the first call.
    std::optional<Reads> take(const QString& repo_path, const QString& relative_directory,
                              const QString& from_date);
    // Stops reads nobody took and waits for them.
    void stop_and_wait();

private:
    const QString from_date;
    const std::shared_ptr<std::atomic<bool>> cancel_requested;
    const std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    QMutex mutex;
    bool begun = false;
    QString repo_path;
    QString relative_directory;
    std::optional<Reads> reads;
};

}
