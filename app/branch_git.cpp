/*
 * Puts the branch code's fixed deadlines and output caps on git runs, and reads their results. The
 * three runners differ in whether output is capped and how tightly; the helpers then turn a run
 * into a failure text, a code, an exit verdict or lines.
 */
#include "app/branch_git.h"

#include "git/git_failure_message.h"
#include "git/git_run.h"

namespace sorvane {

Git_process_result branch_git(const QString& repository, const QStringList& arguments,
                              std::function<bool()> cancel, Git_credential_policy policy,
                              const QList<Git_config_entry>& config)
{
    return run_git_with_config(repository, arguments, config, branch_git_deadline_ms,
                               branch_git_start_deadline_ms, policy, std::move(cancel));
}

Git_process_result branch_git_listing(const QString& repository, const QStringList& arguments,
                                      const QString& label, const QString& error_prefix,
                                      std::function<bool()> cancel, const QList<Git_config_entry>& config)
{
    return run_git_capped_stdout_with_config(
        repository, arguments, config, branch_listing_byte_limit, branch_listing_line_limit, label,
        error_prefix, branch_git_deadline_ms, Git_credential_policy::non_interactive, std::move(cancel));
}

// Uses the configuration caps of 1048576 bytes and 1024 lines, far below those of a branch
// listing.
Git_process_result branch_git_configuration_probe(const QString& repository, const QStringList& arguments,
                                                  const QString& label, const QString& error_prefix,
                                                  std::function<bool()> cancel)
{
    return run_git_capped_stdout(repository, arguments, branch_configuration_byte_limit,
                                 branch_configuration_line_limit, label, error_prefix, branch_git_deadline_ms,
                                 Git_credential_policy::non_interactive, std::move(cancel));
}

QString git_failure_text(const QString& summary, const QString& detail)
{
    return bounded_git_failure_message({Git_failure_part{summary, detail, false}}).text;
}

// A run that never started and one that exited normally with an error both end at the failed code;
// only a started run without a normal exit counts as crashed.
QString git_failure_code(const Git_process_result& run, const QString& crashed_code,
                         const QString& failed_code)
{
    if (!run.error_code.isEmpty())
        return run.error_code;
    return run.started && !run.normal_exit ? crashed_code : failed_code;
}

// The exit code is git's own answer only after a finished run with a normal exit. Callers read
// code 1 as a definite "no", so a run that ended otherwise must not pass for one.
bool git_exited_with(const Git_process_result& run, int exit_code)
{
    return run.state == Process_result_state::finished && run.normal_exit && run.exit_code == exit_code;
}

// Output that ends in a line feed yields a last empty entry: "a\nb\n" gives "a", "b" and "".
// Callers that go by index must allow for it.
QList<QByteArray> output_lines(const QByteArray& output)
{
    QList<QByteArray> lines = output.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// Abbreviated ids, uppercase digits, ref names and anything starting with a dash all fail, so a
// text that passes cannot be taken for an option.
bool is_full_object_id(const QString& text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

}
