#pragma once

#include "app/commit_list_prefetch.h"
#include "app/pool_task.h"
#include "app/sorvane_git_log_manager.h"
#include "app/sorvane_provider_auth_service.h"
#include "app/start_up_reads.h"
#include "app/start_up_repository.h"

#include "git/repository_reader.h"

#include <QHash>
#include <QPointer>
#include <QThread>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

struct Sorvane_git_log_manager::Impl {
    explicit Impl(Sorvane_git_log_manager* manager);

    struct Operation_error {
        QString message;        // empty: no error
        quint64 generation = 0; // the request generation the slot belongs to
        quint64 sequence = 0;   // when the message was set; 0 when empty
    };

    QString layout_run_identity;
    QString repo_path;
    QString relative_directory;
    QString repo_identity;
    QString branch_snapshot_id;
    QVariantList branches;
    QString head_branch;
    QVariantList commits;
    QString commits_branch;
    QVariantMap commit_details;
    QVariantList commit_files;
    // commit_files came ahead of the revision number of the details in flight.
    bool commit_files_early = false;
    QString error_text;
    std::array<Operation_error, 5> operation_errors;
    QString details_oid_in_flight;
    QString pending_details_oid;
    QString pending_containment_oid;
    quint64 error_sequence = 0;
    quint64 scope_generation = 0;
    quint64 branches_generation = 0;
    quint64 commits_generation = 0;
    quint64 details_generation = 0;
    quint64 diff_generation = 0;
    quint64 containment_generation = 0;
    quint64 scope_request_counter = 0;
    quint64 pending_scope_request_id = 0;
    quint64 applied_scope_request_id = 0;
    QSet<quint64> live_probe_ids;
    // The threads behind live_probe_ids, waited for when the manager goes away.
    QHash<quint64, QPointer<QThread>> probe_threads;
    std::optional<Scope_request_key> deferred_scope_request;
    // The probe begun before the bootstrap, and its result while no request has taken it over.
    struct Scope_read_ahead {
        quint64 request_id = 0;
        Scope_request_key key;
        std::optional<QVariantMap> result;
    };
    std::optional<Scope_read_ahead> scope_read_ahead;
    std::shared_ptr<sorvane::git_log::Start_up_reads> start_up_reads;
    std::optional<sorvane::Start_up_repository> start_up_repository;
    int commits_searched = 0;
    Scope_request_state scope_request_state = Scope_request_state::idle;
    Scope_request_key scope_request_key;
    Scope_request_key requested_scope;
    bool branches_loading = false;
    bool branch_prune_loading = false;
    bool commits_loading = false;
    bool commits_requested = false;
    bool commits_truncated = false;
    bool details_loading = false;
    bool diff_loading = false;
    bool closing = false;
    bool close_ready = false;
    bool disposal_requested = false;
    Sorvane_provider_auth_service* provider_auth_service = nullptr;
    QStringList sign_in_host_names;
    QString prompting_host;
    QHash<QString, QString> sign_in_usernames;
    QList<sorvane::Sign_in_host> sign_in_hosts;
    int branch_snapshot_generation = 0;
    bool branch_request_pending = false;
    // Shared with the pool tasks: a raised epoch stops branch and prune work of an earlier scope.
    std::shared_ptr<std::atomic<int>> branch_epoch = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> cancel_requested = std::make_shared<std::atomic<bool>>(false);
    // details_generation, shared with the details task so that a superseded one stops early.
    std::shared_ptr<std::atomic<quint64>> details_generation_now = std::make_shared<std::atomic<quint64>>(0);
    Pool_task branches_task;
    Pool_task prune_task;
    // The commit task reads through the first reader, the details task through the second.
    std::shared_ptr<sorvane::Repository_reader> commits_reader =
        std::make_shared<sorvane::Repository_reader>();
    std::shared_ptr<sorvane::Repository_reader> details_reader =
        std::make_shared<sorvane::Repository_reader>();
    // The first commit list of the scope, read ahead; offered to the next request only.
    std::shared_ptr<sorvane::git_log::Commit_list_prefetch> commits_prefetch;
    bool commits_prefetch_offered = false;
    Pool_task head_branch_task;
    Pool_task commits_task;
    Pool_task details_task;
    Pool_task diff_task;
    Pool_task containment_task;

    // An index beyond the five slots is a programming error.
    Operation_error& slot(Error_operation operation)
    {
        return operation_errors.at(static_cast<std::size_t>(operation));
    }
};
