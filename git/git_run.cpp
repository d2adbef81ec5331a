/*
 * Runs git in several ways that differ in what bounds, feeds or consumes its streams. Each entry
 * point starts from the options of git_options, adds its own settings, and ends in
 * run_git_with_options, which builds the argument list and starts the process. The credential
 * policy shapes both the environment and the arguments, so one call must use the same policy for
 * both. No state is kept between runs.
 */
#include "git/git_run.h"

#include "git/process_run.h"

#include <optional>

namespace sorvane {
namespace {

// 1024 * 1024 bytes, set on every run here whatever happens to standard output.
constexpr qint64 git_stderr_limit = 1048576;

// The base of all runs: environment, timeout, cancellation and the standard error limit. With
// keep_head, overflow of standard error is handled apart from the standard output limits, which
// callers add themselves.
Process_options git_options(Git_credential_policy policy, int timeout_ms, std::function<bool()> cancel)
{
    Process_options options;
    options.environment = git_process_environment(policy);
    options.timeout_ms = timeout_ms;
    options.cancellation_predicate = std::move(cancel);
    options.stderr_byte_limit = git_stderr_limit;
    options.stderr_overflow = Stderr_overflow::keep_head;
    return options;
}

// Standard output bounded (and named in failures) as the capped runs bound it.
Process_options capped_options(Git_credential_policy policy, int timeout_ms, std::function<bool()> cancel,
                               qint64 stdout_limit, std::optional<int> line_limit, const QString& label,
                               const QString& error_prefix)
{
    // The predicate is moved on at each step, so it must not be used here after this call.
    Process_options options = git_options(policy, timeout_ms, std::move(cancel));
    options.stdout_byte_limit = stdout_limit;
    options.stdout_line_limit = line_limit;
    options.label = label;
    options.error_prefix = error_prefix;
    return options;
}

// Options hold the environment made from a policy but not the policy itself, so it is passed again
// for the arguments. Give the one the options were built with.
Git_process_result run_git_with_options(const QString& repository, const QStringList& arguments,
                                        Process_options options, Git_credential_policy policy)
{
    return run_process(QStringLiteral("git"), git_command_arguments(repository, arguments, policy),
                       std::move(options));
}

}

// Sets no label, error prefix or standard output limit; the separate start timeout is its one
// addition to the base options.
Git_process_result run_git(const QString& repository, const QStringList& arguments, int timeout_ms,
                           int start_timeout_ms, Git_credential_policy policy, std::function<bool()> cancel)
{
    Process_options options = git_options(policy, timeout_ms, std::move(cancel));
    options.start_timeout_ms = start_timeout_ms;
    return run_git_with_options(repository, arguments, std::move(options), policy);
}

Git_process_result run_git_capped_stdout(const QString& repository, const QStringList& arguments,
                                         qint64 stdout_limit, int line_limit, const QString& label,
                                         const QString& error_prefix, int timeout_ms,
                                         Git_credential_policy policy, std::function<bool()> cancel)
{
    // The options are moved into the call while policy is a plain value, so using it twice in one
    // argument list is fine in whatever order the arguments are evaluated.
    return run_git_with_options(
        repository, arguments,
        capped_options(policy, timeout_ms, std::move(cancel), stdout_limit, line_limit, label, error_prefix),
        policy);
}

// The suffix ^{commit} makes git follow an annotated tag to its commit and refuse a tree or a
// blob. --end-of-options keeps a revision that begins with a dash from being read as an option,
// and --quiet drops git's message for a name that does not resolve. One id is far below the 64 KiB
// and 32 lines allowed.
Git_process_result run_git_verify_commit(const QString& repository, const QString& revision,
                                         const QString& label, const QString& error_prefix,
                                         std::function<bool()> cancel)
{
    return run_git_capped_stdout(
        repository,
        {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
         QStringLiteral("--end-of-options"), revision + QStringLiteral("^{commit}")},
        65536, 32, label, error_prefix, 6000, Git_credential_policy::non_interactive, std::move(cancel));
}

// Takes no policy from the caller: the run is fixed to the non-interactive one, which is used for
// the environment and the arguments alike.
Git_process_result run_git_capped_stdout_with_input(const QString& repository, const QStringList& arguments,
                                                    const QByteArray& input, qint64 stdout_limit,
                                                    int line_limit, const QString& label,
                                                    const QString& error_prefix, int timeout_ms,
                                                    std::function<bool()> cancel)
{
    const Git_credential_policy policy = Git_credential_policy::non_interactive;
    Process_options options =
        capped_options(policy, timeout_ms, std::move(cancel), stdout_limit, line_limit, label, error_prefix);
    options.standard_input = input;
    return run_git_with_options(repository, arguments, std::move(options), policy);
}

// Bounds standard output by bytes alone. The line limit is left empty, so output of many short
// lines passes as long as its total size fits.
Git_process_result run_git_capped_output(const QString& repository, const QStringList& arguments,
                                         qint64 stdout_limit, const QString& label,
                                         const QString& error_prefix, int timeout_ms,
                                         std::function<bool()> cancel)
{
    const Git_credential_policy policy = Git_credential_policy::non_interactive;
    return run_git_with_options(repository, arguments,
                                capped_options(policy, timeout_ms, std::move(cancel), stdout_limit,
                                               std::nullopt, label, error_prefix),
                                policy);
}

Git_process_result run_git_streamed_stdout(const QString& repository, const QStringList& arguments,
                                           std::function<bool(const QByteArray&)> consumer,
                                           const QString& label, const QString& error_prefix, int timeout_ms,
                                           std::function<bool()> cancel)
{
    const Git_credential_policy policy = Git_credential_policy::non_interactive;
    // git_options must have filled the environment before GIT_FLUSH is inserted, as the insertion
    // dereferences it.
    Process_options options = git_options(policy, timeout_ms, std::move(cancel));
    // Into a pipe, git log and rev-list flush every record unless told otherwise: a system call and a
    // wake-up of the reader per commit, which cost a long history more than git's own walk. The consumer
    // takes chunks of any size.
    options.environment->insert(QStringLiteral("GIT_FLUSH"), QStringLiteral("0"));
    // No byte or line limit is set beside the consumer, so a consumer that collects what it gets
    // has to bound that itself.
    options.stdout_consumer = std::move(consumer);
    options.label = label;
    options.error_prefix = error_prefix;
    return run_git_with_options(repository, arguments, std::move(options), policy);
}

Git_process_result run_git_with_config(const QString& repository, const QStringList& arguments,
                                       const QList<Git_config_entry>& config, int timeout_ms,
                                       int start_timeout_ms, Git_credential_policy policy,
                                       std::function<bool()> cancel)
{
    Process_options options = git_options(policy, timeout_ms, std::move(cancel));
    // Replaces the environment git_options made with one that also carries the entries. It is
    // built anew from the same policy, so anything inserted into the first environment before this
    // line would be lost.
    options.environment = git_process_environment(policy, config);
    options.start_timeout_ms = start_timeout_ms;
    return run_git_with_options(repository, arguments, std::move(options), policy);
}

// Sets the output limits and names itself instead of through capped_options, so a setting added
// there has to be added here as well.
Git_process_result run_git_capped_stdout_with_config(const QString& repository, const QStringList& arguments,
                                                     const QList<Git_config_entry>& config,
                                                     qint64 stdout_limit, int line_limit,
                                                     const QString& label, const QString& error_prefix,
                                                     int timeout_ms, Git_credential_policy policy,
                                                     std::function<bool()> cancel)
{
    Process_options options = git_options(policy, timeout_ms, std::move(cancel));
    // Has to follow git_options, which would otherwise put back an environment without the
    // entries.
    options.environment = git_process_environment(policy, config);
    options.stdout_byte_limit = stdout_limit;
    options.stdout_line_limit = line_limit;
    options.label = label;
    options.error_prefix = error_prefix;
    return run_git_with_options(repository, arguments, std::move(options), policy);
}
}
