#pragma once

#include <QString>

#include <functional>

namespace sorvane {

struct Git_diff_base_result {
    bool ok = false;
    bool cancelled = false;
    // "HEAD" or the empty-tree object id of the repository's object format; empty on failure.
    QString base;
    QString error;
    QString error_code;
};

// "HEAD", or the empty tree when the current branch has no commit yet.
Git_diff_base_result resolve_git_head_diff_base(const QString& repository, std::function<bool()> cancel);

Git_diff_base_result resolve_git_empty_tree(const QString& repository, std::function<bool()> cancel);

}
