#pragma once

#include "git/git_command.h"
#include "git/process_options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Every git command of the application runs through one of these: fixed prefix, cleaned environment, custody,
// and standard error kept to its first MiB.
namespace sorvane {

Git_process_result run_git(const QString& repository, const QStringList& arguments, int timeout_ms,
                           int start_timeout_ms, Git_credential_policy policy, std::function<bool()> cancel);

// More than stdout_limit bytes or line_limit lines of standard output fail the run.
Git_process_result run_git_capped_stdout(const QString& repository, const QStringList& arguments,
                                         qint64 stdout_limit, int line_limit, const QString& label,
                                         const QString& error_prefix, int timeout_ms,
                                         Git_credential_policy policy, std::function<bool()> cancel);

// `git rev-parse --verify` of the commit a revision names: its full id on standard output.
Git_process_result run_git_verify_commit(const QString& repository, const QString& revision,
                                         const QString& label, const QString& error_prefix,
                                         std::function<bool()> cancel);

// As run_git_capped_stdout, with the input written to git's standard input.
Git_process_result run_git_capped_stdout_with_input(const QString& repository, const QStringList& arguments,
                                                    const QByteArray& input, qint64 stdout_limit,
                                                    int line_limit, const QString& label,
                                                    const QString& error_prefix, int timeout_ms,
                                                    std::function<bool()> cancel);

Git_process_result run_git_capped_output(const QString& repository, const QStringList& arguments,
                                         qint64 stdout_limit, const QString& label,
                                         const QString& error_prefix, int timeout_ms,
                                         std::function<bool()> cancel);

// As run_git and run_git_capped_stdout, with configuration entries passed through git's environment.
Git_process_result run_git_with_config(const QString& repository, const QStringList& arguments,
                                       const QList<Git_config_entry>& config, int timeout_ms,
                                       int start_timeout_ms, Git_credential_policy policy,
                                       std::function<bool()> cancel);
Git_process_result run_git_capped_stdout_with_config(const QString& repository, const QStringList& arguments,
                                                     const QList<Git_config_entry>& config,
                                                     qint64 stdout_limit, int line_limit,
                                                     const QString& label, const QString& error_prefix,
                                                     int timeout_ms, Git_credential_policy policy,
                                                     std::function<bool()> cancel);

// Each chunk of standard output goes to the consumer as it is read; nothing is collected. git writes its
// output in blocks (GIT_FLUSH=0), not record by record.
Git_process_result run_git_streamed_stdout(const QString& repository, const QStringList& arguments,
                                           std::function<bool(const QByteArray&)> consumer,
                                           const QString& label, const QString& error_prefix, int timeout_ms,
                                           std::function<bool()> cancel);

}
