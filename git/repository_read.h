#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>

// The vocabulary of repository reads: the operations, their wire names and the answer of one read.
namespace sorvane {

enum class Repository_read_operation : std::int32_t {
    open = 0,
    summary = 1,
    status = 2,
    details = 3,
    metadata = 4,
    policy = 5,
    ignore = 6,
    history = 7,
    commit_details = 8,
    file_diff = 9,
    bookmarks = 10,
    file_base = 11,
    commit_containment = 12,
    workspaces = 13,
};

QString repository_read_operation_name(Repository_read_operation operation);

struct Repository_read_result {
    bool ok = false;
    bool unsupported = false;
    bool cancelled = false;
    bool settled = true;
    QJsonObject values;
    QString error;
    QString error_code;
    QString compatibility_reason;
    QString ownership_path;
};

// The answer that sends a git repository to the caller's own git run when direct reads are off.
Repository_read_result git_wrapper_compatibility_result();

}
