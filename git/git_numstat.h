#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace sorvane {

// Paths stay raw bytes exactly as git printed them in its NUL-separated form.
struct Git_numstat_entry {
    QByteArray old_path;
    QByteArray path;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    bool binary = false;
};

struct Git_numstat_result {
    bool ok = false;
    bool cancelled = false;
    QList<Git_numstat_entry> entries;
    QString error;
    QString error_code;
};

enum class Git_numstat_line_endings : std::int32_t {
    exact = 0,
    ignore_cr_at_eol = 1,
};

// Strict parse of "diff --numstat -z" output; every malformed input is refused with a text and a code.
Git_numstat_result parse_git_numstat_z(const QByteArray& output, const QString& error_prefix,
                                       int entry_limit);

// Compares base with commit, or with the working tree when commit is empty.
Git_numstat_result load_git_numstat(const QString& repository, const QString& base, const QString& commit,
                                    Git_numstat_line_endings line_endings, std::function<bool()> cancel);

// The working tree against HEAD, or against the empty tree on an unborn branch.
Git_numstat_result load_worktree_numstat(const QString& repository, Git_numstat_line_endings line_endings,
                                         std::function<bool()> cancel);

}
