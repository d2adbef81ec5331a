#include "git/git_command.h"

#include "git/process_program.h"

#include <QSettings>

namespace sorvane {

QStringList git_command_arguments(const QString& repository, const QStringList& arguments,
                                  Git_credential_policy policy)
{
    QStringList result;
    result.reserve(arguments.size() + 6);
    result << QStringLiteral("-c") << QStringLiteral("core.fsmonitor=") << QStringLiteral("-c")
           << (policy == Git_credential_policy::non_interactive
                   ? QStringLiteral("credential.interactive=false")
                   : QStringLiteral("credential.interactive=true"))
           << QStringLiteral("-C") << repository;
    result << arguments;
    return result;
}

QProcessEnvironment git_process_environment(Git_credential_policy policy)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    static const char* const redirecting[] = {
        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
        "GIT_CONFIG",
        "GIT_CONFIG_PARAMETERS",
        "GIT_CONFIG_COUNT",
        "GIT_OBJECT_DIRECTORY",
        "GIT_DIR",
        "GIT_WORK_TREE",
        "GIT_IMPLICIT_WORK_TREE",
        "GIT_GRAFT_FILE",
        "GIT_INDEX_FILE",
        "GIT_NO_REPLACE_OBJECTS",
        "GIT_REPLACE_REF_BASE",
        "GIT_PREFIX",
        "GIT_SHALLOW_FILE",
        "GIT_COMMON_DIR",
    };
    for (const char* name : redirecting)
        environment.remove(QLatin1String(name));
    for (int n = 0; n <= 255; ++n) {
        environment.remove(QStringLiteral("GIT_CONFIG_KEY_%1").arg(n));
        environment.remove(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(n));
    }
    static const char* const diff_and_pathspec[] = {
        "GIT_DIFF_OPTS",      "GIT_EXTERNAL_DIFF",    "GIT_LITERAL_PATHSPECS",
        "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS",
    };
    for (const char* name : diff_and_pathspec)
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    if (policy == Git_credential_policy::interactive) {
        environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("1"));
        environment.remove(QStringLiteral("GCM_INTERACTIVE"));
    } else {
        environment.insert(QStringLiteral("GCM_INTERACTIVE"), QStringLiteral("never"));
    }
    return environment;
}

QProcessEnvironment git_process_environment(Git_credential_policy policy,
                                            const QList<Git_config_entry>& config)
{
    QProcessEnvironment environment = git_process_environment(policy);
    if (config.isEmpty())
        return environment;
    environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(config.size()));
    for (qsizetype n = 0; n < config.size(); ++n) {
        environment.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(n), config.at(n).key);
        environment.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(n), config.at(n).value);
    }
    return environment;
}

std::optional<QString> resolved_git_program(std::function<bool()> cancel)
{
    if (cancel && cancel())
        return std::nullopt;
    Process_options options;
    options.environment = git_process_environment(Git_credential_policy::non_interactive);
    std::optional<QString> program = resolve_process_program(QStringLiteral("git"), options);
    if (cancel && cancel())
        return std::nullopt;
    return program;
}

bool git_library_reads_enabled()
{
    static const bool enabled = QSettings().value(QStringLiteral("git/prefer_direct_binary"), true).toBool();
    return enabled;
}

}
