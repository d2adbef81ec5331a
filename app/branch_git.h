#pragma once

#include "git/git_command.h"
#include "git/process_options.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// How the branch table and the branch prune run git: fixed deadlines, the output caps they use, and the
// codes and texts they make of a failed run.
namespace sorvane {

inline constexpr int branch_git_deadline_ms = 20000;
inline constexpr int branch_git_start_deadline_ms = 10000;
inline constexpr int branch_capability_deadline_ms = 10000;
inline constexpr qint64 branch_listing_byte_limit = 16777216;
inline constexpr int branch_listing_line_limit = 200000;
inline constexpr qint64 branch_configuration_byte_limit = 1048576;
inline constexpr int branch_configuration_line_limit = 1024;

Git_process_result branch_git(const QString& repository, const QStringList& arguments,
                              std::function<bool()> cancel,
                              Git_credential_policy policy = Git_credential_policy::non_interactive,
                              const QList<Git_config_entry>& config = {});

Git_process_result branch_git_listing(const QString& repository, const QStringList& arguments,
                                      const QString& label, const QString& error_prefix,
                                      std::function<bool()> cancel,
                                      const QList<Git_config_entry>& config = {});

Git_process_result branch_git_configuration_probe(const QString& repository, const QStringList& arguments,
                                                  const QString& label, const QString& error_prefix,
                                                  std::function<bool()> cancel);

// The summary, then " Git reported: " and git's own text when there is one; bounded and redacted.
QString git_failure_text(const QString& summary, const QString& detail);

// The run's own code, else the "crashed" code when git ran but did not exit normally, else the "failed" code.
QString git_failure_code(const Git_process_result& run, const QString& crashed_code,
                         const QString& failed_code);

bool git_exited_with(const Git_process_result& run, int exit_code);

// The lines of standard output, split at line feeds, each without one trailing carriage return.
QList<QByteArray> output_lines(const QByteArray& output);

// A full hexadecimal object id (SHA-1 or SHA-256), the only commit form handed back to git.
bool is_full_object_id(const QString& text);

}
