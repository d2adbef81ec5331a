#pragma once

#include "app/sorvane_git_log_manager.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>

struct Sorvane_git_log_manager::Impl {
    struct Operation_error {
        QString message;        // empty: no error
        quint64 generation = 0; // the request generation the slot belongs to
        quint64 sequence = 0;   // when the message was set; 0 when empty
    };

    QString layout_run_identity;
    QString repo_path;
    QString relative_directory;
    QVariantList branches;
    QVariantList commits;
    QString commits_branch;
    QVariantMap commit_details;
    QVariantList commit_files;
    QString error_text;
    std::array<Operation_error, 5> operation_errors;
    quint64 error_sequence = 0;
    quint64 scope_generation = 0;
    int commits_searched = 0;
    Scope_request_state scope_request_state = Scope_request_state::idle;
    bool branches_loading = false;
    bool branch_prune_loading = false;
    bool commits_loading = false;
    bool commits_requested = false;
    bool commits_truncated = false;
    bool details_loading = false;
    bool diff_loading = false;

    // An index beyond the five slots is a programming error.
    Operation_error& slot(Error_operation operation)
    {
        return operation_errors.at(static_cast<std::size_t>(operation));
    }
};
