#pragma once

#include "app/producer_result.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace sorvane {
class Repository_reader;
}

namespace sorvane::git_log {

class Commit_list_prefetch;

// What the commit list task is started with; copies taken on the GUI thread.
struct Commit_list_task {
    QString repo_path;
    QString relative_directory;
    quint64 scope_generation = 0;
    quint64 request_generation = 0;
    QString branch; // empty: HEAD
    QString from_date;
    QString to_date;
    QString filter_text;
    QString focus_oid;            // trimmed; empty for none
    bool include_history = false; // with a focus: the whole history that holds it
    QVariantList branch_rows;     // the branch table, only with a focus
    std::shared_ptr<Repository_reader> reader;
    std::shared_ptr<std::atomic<bool>> cancel_requested;
    // The list read ahead for this very request; used when the branch names the commit it was read from.
    std::shared_ptr<Commit_list_prefetch> prefetch;
};

// The task body: resolves the focus, loads the rows and stamps the result.
QVariantMap run_commit_list_task(const Commit_list_task& task);

// What one history load reads; a null reader reads no working-tree status and adds no pseudo row.
struct Commit_history_query {
    QString repo_path;
    QString relative_directory;
    QString revision;
    QString from_date;
    QString to_date;
    QString filter_text;
    QString focus_oid;
    bool include_history = false;
    Repository_reader* reader = nullptr;
    // The revision is a commit id verified just before: it is not verified again.
    bool revision_verified = false;
};

QVariantMap load_commits_for_repo(const Commit_history_query& query, const std::function<bool()>& cancel);

// The rows of the history alone (no working-tree row), read while git log streams.
struct History_rows {
    QVariantList rows;
    int searched = 0;
    bool truncated = false;
};
Producer_result<History_rows> read_history_rows(const Commit_history_query& query,
                                                const std::function<bool()>& cancel);

// The commit a revision names, verified before it reaches a log command line.
Producer_result<QString> verified_commit(const QString& repo_path, const QString& revision,
                                         const std::function<bool()>& cancel);

// The filter text's terms: trimmed, case-folded and split at white space.
QStringList filter_terms(const QString& filter_text);

}

namespace sorvane {

QVariantMap load_repository_commits(QString repo_path, QString relative_directory, QString branch,
                                    QString from_date, QString to_date, QString filter_text,
                                    Repository_reader* reader, std::function<bool()> cancel);
// The full message of one commit.
QVariantMap load_repository_commit_message(QString repo_path, QString commit_oid,
                                           std::function<bool()> cancel);

}
