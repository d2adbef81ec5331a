#include "git/git_diff_base.h"

#include "git/git_capabilities.h"
#include "git/git_run.h"

namespace sorvane {
namespace {

Git_process_result run_base_query(const QString& repository, const QStringList& arguments, const char* label,
                                  const char* error_prefix, const std::function<bool()>& cancel)
{
    return run_git_capped_stdout(repository, arguments, 65536, 32, QString::fromLatin1(label),
                                 QString::fromLatin1(error_prefix), 6000,
                                 Git_credential_policy::non_interactive, cancel);
}

bool exited_with_status_one(const Git_process_result& run)
{
    return run.normal_exit && run.exit_code == 1;
}

Git_diff_base_result base_failure(const Git_process_result& run, const QString& fallback_code)
{
    Git_diff_base_result result;
    result.cancelled = run.state == Process_result_state::cancelled;
    result.error = run.error;
    result.error_code = run.error_code.isEmpty() ? fallback_code : run.error_code;
    return result;
}

}

Git_diff_base_result resolve_git_head_diff_base(const QString& repository, std::function<bool()> cancel)
{
    const Git_process_result head =
        run_base_query(repository,
                       {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                        QStringLiteral("HEAD^{commit}")},
                       "Git HEAD verification", "git_head", cancel);
    if (head.succeeded) {
        Git_diff_base_result result;
        result.ok = true;
        result.base = QStringLiteral("HEAD");
        return result;
    }
    if (!exited_with_status_one(head))
        return base_failure(head, QStringLiteral("git_head_invalid"));

    const Git_process_result symbolic = run_base_query(
        repository, {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("HEAD")},
        "Git symbolic HEAD verification", "git_symbolic_head", cancel);
    if (!symbolic.succeeded)
        return base_failure(symbolic, QStringLiteral("git_head_not_symbolic"));
    const QString branch = QString::fromUtf8(symbolic.standard_output).trimmed();
    if (!branch.startsWith(QLatin1String("refs/heads/"))) {
        Git_diff_base_result result;
        result.error = QStringLiteral("HEAD does not identify a local branch.");
        result.error_code = QStringLiteral("git_head_not_branch");
        return result;
    }

    const Git_process_result reference = run_base_query(
        repository,
        {QStringLiteral("show-ref"), QStringLiteral("--verify"), QStringLiteral("--quiet"), branch},
        "Git HEAD reference verification", "git_head_ref", cancel);
    if (reference.succeeded)
        return base_failure(head, QStringLiteral("git_head_invalid"));
    if (exited_with_status_one(reference))
        return resolve_git_empty_tree(repository, std::move(cancel));
    return base_failure(reference, QStringLiteral("git_head_ref_invalid"));
}

Git_diff_base_result resolve_git_empty_tree(const QString& repository, std::function<bool()> cancel)
{
    const Git_capability capability = Git_capability::rev_parse_show_object_format;
    if (!git_capability_available(capability, cancel, 10000)) {
        Git_diff_base_result result;
        if (cancel && cancel()) {
            result.cancelled = true;
            result.error = QStringLiteral("Git object-format query was cancelled.");
            result.error_code = QStringLiteral("git_object_format_cancelled");
        } else {
            result.error = git_capability_unavailable_message(capability, cancel);
            result.error_code = git_capability_unavailable_error_code(capability);
        }
        return result;
    }

    const Git_process_result format_run =
        run_base_query(repository, {QStringLiteral("rev-parse"), QStringLiteral("--show-object-format")},
                       "Git object-format query", "git_object_format", cancel);
    if (!format_run.succeeded)
        return base_failure(format_run, QStringLiteral("git_object_format_failed"));
    const QString format = QString::fromUtf8(format_run.standard_output).trimmed();
    Git_diff_base_result result;
    if (format == QLatin1String("sha1")) {
        result.ok = true;
        result.base = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
    } else if (format == QLatin1String("sha256")) {
        result.ok = true;
        result.base = QStringLiteral("6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321");
    } else {
        result.error = QStringLiteral("Unsupported Git object format: %1").arg(format);
        result.error_code = QStringLiteral("git_object_format_unsupported");
    }
    return result;
}

}
