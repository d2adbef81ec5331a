#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace sorvane {

enum class Git_credential_policy : std::int32_t {
    non_interactive = 0,
    interactive = 1,
};

// The fixed prefix that pins per-run configuration, then "-C" and the repository, then the caller's
// arguments.
QStringList git_command_arguments(const QString& repository, const QStringList& arguments,
                                  Git_credential_policy policy);

// The application's environment without the variables that redirect git to another repository or
// configuration.
QProcessEnvironment git_process_environment(Git_credential_policy policy);

// One configuration entry that git reads from its environment (GIT_CONFIG_COUNT, GIT_CONFIG_KEY_n,
// GIT_CONFIG_VALUE_n), so that the value never appears on a command line.
struct Git_config_entry {
    QString key;
    QString value;
};

// The cleaned environment with exactly these entries as git's environment configuration.
QProcessEnvironment git_process_environment(Git_credential_policy policy,
                                            const QList<Git_config_entry>& config);

// The absolute path of the git that a run would start, or nothing (not on PATH, or cancelled).
std::optional<QString> resolved_git_program(std::function<bool()> cancel);

// The profile setting "git/prefer_direct_binary", read once per process.
bool git_library_reads_enabled();

}
