#pragma once

#include "app/producer_result.h"
#include "git/git_numstat.h"

#include <QHash>
#include <QPromise>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace sorvane {
class Repository_reader;
}

namespace sorvane::git_log {

// What the details task is started with; copies taken on the GUI thread.
struct Commit_details_task {
    QString repo_path;
    QString relative_directory;
    quint64 scope_generation = 0;
    quint64 request_generation = 0;
    QString oid;
    std::shared_ptr<Repository_reader> reader;
    std::shared_ptr<std::atomic<bool>> cancel_requested;
    // The manager's current details generation: once it moved on, this task's answer is not wanted.
    std::shared_ptr<const std::atomic<quint64>> current_generation;
    // The parents the commit list showed for the commit: its likely base, confirmed before it is used.
    QString listed_parents;
};

// The task body: the details of one commit (or of the working tree), with "oid" and the stamps, as its last
// result; a commit's details without their revision number may come first (see load_details_for_commit).
void run_commit_details_task(QPromise<QVariantMap>& promise, const Commit_details_task& task);

// Full message, revision count and changed files of a commit, of the working tree for its marker id, or
// the reader's answer in a Jujutsu workspace. When a commit's files are known while its revision count is
// still running, files_first is given the details with an empty "branch_revno" before the whole answer.
// likely_base, a commit id, lets the file list start together with the base's resolution; it is used only
// when the resolved base equals it.
QVariantMap load_details_for_commit(Repository_reader& reader, const QString& repo_path,
                                    const QString& relative_directory, const QString& commit_oid,
                                    const std::function<bool()>& cancel,
                                    const std::function<void(const QVariantMap&)>& files_first = {},
                                    const QString& likely_base = QString());

// Added and removed line counts by path ("-" for binary files); renamed files also under the old path.
Producer_result<QHash<QString, QVariantMap>> numstat_by_path(const Git_numstat_result& numstat);

// Appends the row of one changed file when it lies in the view's directory.
void append_changed_file(QList<QVariant>& rows, const QString& path, const QString& old_path,
                         const QString& status, const QVariantMap& counts, const QString& relative_directory);

// The two parts of git's "diff --raw --numstat -z" output: its raw records as "--name-status -z" prints
// them (the status, then the one or two paths), and the numstat records as they came.
struct Raw_and_numstat {
    QByteArray name_status;
    QByteArray numstat;
};
Raw_and_numstat split_raw_and_numstat(const QByteArray& output);

// Rows of git's "diff --name-status -z" output.
Producer_result<QList<QVariant>> parse_name_status(const QByteArray& output,
                                                   const QHash<QString, QVariantMap>& counts,
                                                   const QString& relative_directory);

}
