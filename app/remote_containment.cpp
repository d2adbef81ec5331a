/*
 * Answers whether some remote-tracking branch contains a commit, through two readers chosen by the
 * kind of repository. The task entry point wraps the shared cancel flag in a callback, has the
 * answer loaded as a result map, then adds the commit id and the request stamps. Both readers give
 * up after the same 20000 ms and report failure through error_result.
 */
#include "app/remote_containment.h"

#include "app/git_log_results.h"
#include "git/git_run.h"
#include "git/repository_markers.h"
#include "git/repository_reader.h"

#include <QJsonObject>

#include <functional>

namespace sorvane::git_log {
namespace {

QVariantMap load_containment(const Remote_containment_task& task, const std::function<bool()>& cancel)
{
    if (is_jj_workspace(task.repo_path)) {
        Repository_reader reader;
        const Repository_read_result read =
            reader.read(Repository_read_operation::commit_containment, task.repo_path,
                        QJsonObject{{QStringLiteral("commit_oid"), task.oid}}, cancel, 20000);
        if (!read.ok)
            return error_result(read.error, read.error_code);
        return ok_result(read.values.toVariantMap());
    }
    // One containing ref settles the question, so --count=1 lets git stop there. A successful run
    // with empty output means that no ref under refs/remotes contains the commit, which is an
    // answer and not an error.
    const Git_process_result run = run_git_capped_stdout(
        task.repo_path,
        {QStringLiteral("for-each-ref"), QStringLiteral("--count=1"),
         QStringLiteral("--contains=") + task.oid, QStringLiteral("--format=%(refname)"),
         QStringLiteral("refs/remotes")},
        65536, 32, QStringLiteral("Git remote branch containment"), QStringLiteral("git_remote_containment"),
        20000, Git_credential_policy::non_interactive, cancel);
    if (!run.succeeded)
        return error_result(run.error, run.error_code);
    return ok_result({{QStringLiteral("contained"), !run.standard_output.trimmed().isEmpty()}});
}

}

QVariantMap run_remote_containment_task(const Remote_containment_task& task)
{
    const std::shared_ptr<std::atomic<bool>> flag = task.cancel_requested;
    // The lambda holds its own shared_ptr, so the flag outlives the task record. A null flag means
    // the task cannot be cancelled.
    const std::function<bool()> cancel = [flag] { return flag && flag->load(std::memory_order_acquire); };
    QVariantMap result = load_containment(task, cancel);
    // Added after loading, so failed results name their commit too.
    result.insert(QStringLiteral("oid"), task.oid);
    return identify_async_result(result, task.repo_path, task.relative_directory, task.scope_generation,
                                 task.request_generation);
}

}
