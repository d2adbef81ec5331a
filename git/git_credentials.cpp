#include "git/git_credentials.h"

#include "git/git_command.h"
#include "git/git_run.h"
#include "git/process_run.h"
#include "git/secret_bytes.h"

#include <QMutex>

#include <algorithm>
#include <array>
#include <mutex>

namespace sorvane {
namespace {

QMutex& prompt_lock()
{
    static QMutex lock;
    return lock;
}

Process_options credential_fill_options(Git_credential_policy policy, int timeout_ms,
                                        const QByteArray& request, std::function<bool()> cancel)
{
    Process_options options;
    options.environment = git_process_environment(policy);
    options.timeout_ms = timeout_ms;
    options.standard_input = request;
    options.cancellation_predicate = std::move(cancel);
    return options;
}

// A line break or NUL in a value would let it add its own lines to the request.
bool is_single_line_value(const QString& value)
{
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QChar(u'\0'));
}

QByteArray git_credential_request(const QString& host, const QString& username)
{
    QByteArray request = "protocol=https\nhost=" + host.toUtf8() + '\n';
    if (!username.isEmpty())
        request += "username=" + username.toUtf8() + '\n';
    request += '\n';
    return request;
}

QStringList credential_fill_arguments(const QString& repository, const QStringList& helper_arguments,
                                      Git_credential_policy policy)
{
    return git_command_arguments(repository, helper_arguments + QStringList{"credential", "fill"}, policy);
}

}

bool git_failure_reports_authentication_required(const Git_process_result& result)
{
    static const std::array<QByteArray, 6> phrases{
        QByteArray("user interactivity has been disabled"),
        QByteArray("unable to get password from user"),
        QByteArray("could not read Username"),
        QByteArray("could not read Password"),
        QByteArray("terminal prompts disabled"),
        QByteArray("Authentication failed"),
    };
    if (result.state != Process_result_state::finished || result.succeeded || !result.normal_exit)
        return false;
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QByteArray& phrase) { return result.standard_error.contains(phrase); });
}

QStringList distinct_credential_helper_arguments(const QString& repository)
{
    const Git_process_result run = run_git_capped_stdout(
        repository,
        {QStringLiteral("config"), QStringLiteral("--get-all"), QStringLiteral("credential.helper")}, 65536,
        64, QStringLiteral("Credential helper lookup"), QStringLiteral("git_credential_helpers"), 10000,
        Git_credential_policy::non_interactive, {});
    if (!run.succeeded)
        return {};
    QStringList helpers;
    for (QByteArray line : run.standard_output.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString helper = QString::fromUtf8(line).trimmed();
        if (!helper.isEmpty() && !helpers.contains(helper))
            helpers << helper;
    }
    if (helpers.isEmpty())
        return {};
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("credential.helper=")};
    for (const QString& helper : helpers)
        arguments << QStringLiteral("-c") << QStringLiteral("credential.helper=%1").arg(helper);
    return arguments;
}

bool stored_credential_answers_for(const QString& repository, const QStringList& helper_arguments,
                                   const QByteArray& request, const std::function<bool()>& cancel)
{
    const Git_credential_policy policy = Git_credential_policy::non_interactive;
    Git_process_result run =
        run_process(QStringLiteral("git"), credential_fill_arguments(repository, helper_arguments, policy),
                    credential_fill_options(policy, 15000, request, cancel));
    zero_bytes(run.standard_output);
    run.standard_output.clear();
    return run.succeeded;
}

Git_credential_prompt_result prompt_for_git_credentials(const QString& repository, const QString& host,
                                                        const QString& username, std::function<bool()> cancel)
{
    if (host.isEmpty() || !is_single_line_value(host) || !is_single_line_value(username))
        return Git_credential_prompt_result::unavailable;
    while (!prompt_lock().tryLock(50)) {
        if (cancel && cancel())
            return Git_credential_prompt_result::unavailable;
    }
    const std::unique_lock<QMutex> held(prompt_lock(), std::adopt_lock);
    if (cancel && cancel())
        return Git_credential_prompt_result::unavailable;

    const QStringList helpers = distinct_credential_helper_arguments(repository);
    const QByteArray request = git_credential_request(host, username);
    if (stored_credential_answers_for(repository, helpers, request, cancel))
        return Git_credential_prompt_result::answered;

    const Git_credential_policy policy = Git_credential_policy::interactive;
    Git_process_result run =
        run_process(QStringLiteral("git"), credential_fill_arguments(repository, helpers, policy),
                    credential_fill_options(policy, 300000, request, std::move(cancel)));
    zero_bytes(run.standard_output);
    run.standard_output.clear();
    if (run.succeeded)
        return Git_credential_prompt_result::answered;
    if (run.started && run.normal_exit)
        return Git_credential_prompt_result::declined;
    return Git_credential_prompt_result::unavailable;
}

}
