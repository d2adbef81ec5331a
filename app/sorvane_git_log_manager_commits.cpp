/*
 * Runs the commit list, commit details, remote containment and file comparison requests. A request
 * method checks its input, raises a generation and starts a pool task; the matching apply method
 * runs on the result and drops it when scope or generation no longer fit. Commit and diff requests
 * are refused while one runs, whereas details and containment keep the newest waiting commit and
 * start it when the running task ends. A new commit list also invalidates the details, since they
 * belong to a row of the old one.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/checked_out_branch.h"
#include "app/commit_date_bounds.h"
#include "app/commit_details_loading.h"
#include "app/commit_ids.h"
#include "app/commit_list_loading.h"
#include "app/file_diff_loading.h"
#include "app/git_log_results.h"
#include "app/remote_containment.h"
#include "app/sorvane_git_log_manager_private.h"
#include "git/repository_markers.h"
#include "logging/log_stream.h"

#include <QDate>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using sorvane::git_log::error_result;

QVariantMap no_repo_result()
{
    return error_result(QStringLiteral("No repository is selected."), QStringLiteral("no_repo"));
}

QVariantMap no_commit_result()
{
    return error_result(QStringLiteral("No commit is selected."), QStringLiteral("no_commit"));
}

// The parents the commit list shows for a commit; empty when the list does not hold it.
QString listed_parents(const QVariantList& commits, const QString& oid)
{
    for (const QVariant& row : commits) {
        const QVariantMap commit = row.toMap();
        if (commit.value(QStringLiteral("oid")).toString() == oid)
            return commit.value(QStringLiteral("parents")).toString();
    }
    return QString();
}

}

// The panel's first request is for HEAD's history from the default date, under the name the branch table
// gives the checked-out row: both are read while the table loads. A Jujutsu workspace reads its history
// through the repository reader instead.
void Sorvane_git_log_manager::start_commit_list_read_ahead()
{
    if (d->closing || sorvane::is_jj_workspace(d->repo_path))
        return;
    std::optional<sorvane::git_log::Start_up_reads::Reads> begun;
    // The start-up reads are given up here whether or not they fit, so they can serve one scope at
    // most. When nothing is taken over, both reads are begun below.
    if (d->start_up_reads)
        begun = std::exchange(d->start_up_reads, nullptr)
                    ->take(d->repo_path, d->relative_directory, default_from_date());
    d->commits_prefetch =
        begun ? begun->commits
              : sorvane::git_log::Commit_list_prefetch::start(d->repo_path, d->relative_directory,
                                                              default_from_date(), d->cancel_requested);
    // Offers the prefetched list to the next request_commits, which uses up the offer even if it
    // cannot use the list.
    d->commits_prefetch_offered = true;
    d->head_branch_task.start(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [repo_path = d->repo_path, relative = d->relative_directory, scope_generation = d->scope_generation,
         cancel = d->cancel_requested,
         begun_name = begun ? begun->head_branch : QFuture<sorvane::git_log::Producer_result<QString>>()] {
            // Waiting for the start-up read blocks a pool thread, not the GUI thread. A
            // default-constructed future is not valid and marks that no such read was begun, so
            // the name is read here.
            const sorvane::git_log::Producer_result<QString> name =
                begun_name.isValid() ? begun_name.result()
                                     : sorvane::git_log::checked_out_branch_name(repo_path, [cancel] {
                                           return cancel->load(std::memory_order_acquire);
                                       });
            const QVariantMap result = name.ok ? QVariantMap{{QStringLiteral("ok"), true},
                                                             {QStringLiteral("head_branch"), name.value}}
                                               : error_result(name);
            // The request generation is a plain 0 because apply_head_branch_result checks the
            // scope alone.
            return sorvane::git_log::identify_async_result(result, repo_path, relative, scope_generation, 0);
        }));
}

// A failed read is passed over without an error text: head_branch simply keeps the value it had.
void Sorvane_git_log_manager::apply_head_branch_result(const QVariantMap& result)
{
    if (d->closing || !result_matches_scope(result) || !result.value(QStringLiteral("ok")).toBool())
        return;
    set_head_branch(result.value(QStringLiteral("head_branch")).toString());
}

void Sorvane_git_log_manager::set_head_branch(const QString& name)
{
    if (d->head_branch == name)
        return;
    d->head_branch = name;
    Q_EMIT head_branch_changed();
}

// Starts a new list and empties the old one. A second request during a running one is answered
// "busy" and is not queued, so the caller has to ask again.
QVariantMap Sorvane_git_log_manager::request_commits(const QString& branch, const QString& from_date,
                                                     const QString& to_date, const QString& filter_text,
                                                     const QString& focus_oid, bool include_history)
{
    if (d->closing)
        return sorvane::git_log::closing_result();
    if (d->scope_request_state != Scope_request_state::configured)
        return no_repo_result();
    if (d->commits_task.running())
        return error_result(QStringLiteral("A commit request is already running."), QStringLiteral("busy"));
    // Refused before anything is cleared: the list shown stays.
    if (const auto refusal = sorvane::git_log::unclear_date_bound_refusal(from_date, to_date))
        return *refusal;

    begin_operation(Error_operation::commits, ++d->commits_generation);
    // Raising the details generation makes a details task still running stale, so it cannot fill
    // the panel with a commit of the old list.
    begin_operation(Error_operation::details, raise_details_generation());
    d->details_oid_in_flight.clear();
    d->pending_details_oid.clear();
    clear_commit_details_payload();
    // Set before set_commits_loading because commits_requested has no signal of its own: it is
    // announced by commits_loading_changed.
    d->commits_requested = true;
    set_commits_loading(true);
    // Cleared after the loading flag is up, so a view reacting to the empty list can tell loading
    // from a search without matches.
    clear_commits_payload();

    sorvane::git_log::Commit_list_task task;
    task.repo_path = d->repo_path;
    task.relative_directory = d->relative_directory;
    task.scope_generation = d->scope_generation;
    task.request_generation = d->commits_generation;
    task.branch = branch;
    task.from_date = from_date;
    task.to_date = to_date;
    task.filter_text = filter_text;
    task.focus_oid = focus_oid.trimmed();
    task.include_history = include_history;
    // The branch rows are handed over only when a commit is to be focused.
    if (!focus_oid.isEmpty())
        task.branch_rows = d->branches;
    task.reader = d->commits_reader;
    task.cancel_requested = d->cancel_requested;
    // The first request after the read-ahead decides its fate: either the prefetch answers these
    // exact arguments and joins the task, or it is stopped so that its git work does not run on
    // for nothing.
    if (std::exchange(d->commits_prefetch_offered, false)) {
        if (d->commits_prefetch->serves(from_date, to_date, filter_text, focus_oid, include_history))
            task.prefetch = d->commits_prefetch;
        else
            d->commits_prefetch->stop();
    }
    d->commits_task.start(QtConcurrent::run(QThreadPool::globalInstance(),
                                            [task] { return sorvane::git_log::run_commit_list_task(task); }));
    return sorvane::git_log::loading_result();
}

void Sorvane_git_log_manager::apply_commits_result(const QVariantMap& result)
{
    // A stale result leaves the loading flag alone, as that flag belongs to the newer request or
    // scope.
    if (!result_matches_scope(result) || !result_matches_request(result, d->commits_generation))
        return;
    if (d->closing) {
        // Reset before the loading signal, so that a manager reopened after an abandoned close
        // shows the list as not yet requested.
        d->commits_requested = false;
        set_commits_loading(false);
        return;
    }
    set_commits_loading(false);
    const quint64 generation = result.value(QStringLiteral("request_generation")).toULongLong();
    if (!result.value(QStringLiteral("ok")).toBool()) {
        // The list stays empty after a failure, since request_commits cleared it before the task
        // began.
        set_operation_error(Error_operation::commits, generation,
                            result.value(QStringLiteral("error")).toString());
        return;
    }
    clear_operation_error(Error_operation::commits, generation);
    d->commits = result.value(QStringLiteral("commits")).toList();
    d->commits_branch = result.value(QStringLiteral("branch")).toString();
    d->commits_searched = result.value(QStringLiteral("searched_commits")).toInt();
    d->commits_truncated = result.value(QStringLiteral("truncated")).toBool();
    // Details may have been requested while the list was loading. They are dropped here, and
    // details_loading goes down when the result of that task arrives.
    raise_details_generation();
    d->details_oid_in_flight.clear();
    d->pending_details_oid.clear();
    clear_commit_details_payload();
    Q_EMIT commits_changed();
}

// At most one details task runs and the last request wins. If A is loading and B, then C are asked
// for, C replaces B as the waiting commit and starts when A's result comes in.
QVariantMap Sorvane_git_log_manager::request_commit_details(const QString& commit_oid)
{
    if (d->closing)
        return sorvane::git_log::closing_result();
    const QString oid = commit_oid.trimmed();
    // Only a full commit id or the working-tree marker may reach git.
    if (d->scope_request_state != Scope_request_state::configured ||
        !sorvane::git_log::is_commit_or_working_tree_oid(oid))
        return no_commit_result();
    // Raised even when the commit must wait: the running task sees the new generation and can stop
    // early, which brings the waiting commit forward.
    begin_operation(Error_operation::details, raise_details_generation());
    if (d->details_task.running()) {
        d->pending_details_oid = oid;
        clear_commit_details_payload();
        set_details_loading(true);
    } else {
        d->pending_details_oid.clear();
        start_details_request(oid);
    }
    return sorvane::git_log::loading_result();
}

// Clears what the last commit showed and starts the task. The task starts first: what the view does on the
// clearing and on details_loading runs while its git starts (no result can arrive before this returns).
void Sorvane_git_log_manager::start_details_request(const QString& oid)
{
    d->details_oid_in_flight = oid;
    // The parents are looked up now, on the GUI thread, because the commit list may change while
    // the task runs. The shared details_generation_now lets the task compare its own generation
    // with the newest one.
    const sorvane::git_log::Commit_details_task task{d->repo_path,
                                                     d->relative_directory,
                                                     d->scope_generation,
                                                     d->details_generation,
                                                     oid,
                                                     d->details_reader,
                                                     d->cancel_requested,
                                                     d->details_generation_now,
                                                     listed_parents(d->commits, oid)};
    d->commit_files_early = false;
    // The task works through a promise so that it can report more than once: the callback below
    // receives the early result with the files, and apply_details_result the final one.
    d->details_task.start(QtConcurrent::run(QThreadPool::globalInstance(),
                                            [task](QPromise<QVariantMap>& promise) {
                                                sorvane::git_log::run_commit_details_task(promise, task);
                                            }),
                          [this](const QVariantMap& result) { apply_details_files_first(result); });
    clear_commit_details_payload();
    set_details_loading(true);
}

// The files of the commit in flight, shown while its revision number is still counted.
void Sorvane_git_log_manager::apply_details_files_first(const QVariantMap& result)
{
    // A waiting commit means the user has moved on, so the early files are not shown. The
    // remaining checks tie the result to the commit in flight and admit only a successful early
    // result.
    if (d->closing || !d->pending_details_oid.isEmpty() || !result_matches_scope(result) ||
        !result_matches_request(result, d->details_generation) || d->details_oid_in_flight.isEmpty() ||
        d->details_oid_in_flight != result.value(QStringLiteral("oid")).toString() ||
        !result.value(QStringLiteral("ok")).toBool() || !result.value(QStringLiteral("files_first")).toBool())
        return;
    d->commit_details = result;
    // The marker is for this step alone and is kept out of the map the view reads. details_loading
    // stays up until the final result.
    d->commit_details.remove(QStringLiteral("files_first"));
    d->commit_files = result.value(QStringLiteral("changed_files")).toList();
    d->commit_files_early = true;
    Q_EMIT commit_details_changed();
    Q_EMIT commit_files_changed();
}

// Ends a details task. The order matters: closing first, then a waiting commit, and only then the
// question whether this result may be shown.
void Sorvane_git_log_manager::apply_details_result(const QVariantMap& result)
{
    if (!result_matches_scope(result))
        return;
    if (d->closing) {
        d->details_oid_in_flight.clear();
        d->pending_details_oid.clear();
        set_details_loading(false);
        return;
    }
    const QString oid = result.value(QStringLiteral("oid")).toString();
    if (!d->pending_details_oid.isEmpty()) {
        // The waiting commit is emptied as it is taken; left in place, it would be started again
        // by its own result, without end. The new task runs under the generation its request has
        // already raised.
        start_details_request(std::exchange(d->pending_details_oid, QString()));
        return;
    }
    const bool current = result_matches_request(result, d->details_generation) &&
                         !d->details_oid_in_flight.isEmpty() && d->details_oid_in_flight == oid;
    // Lowered for a stale result too, since no task is running or waiting at this point.
    set_details_loading(false);
    if (!current)
        return;
    d->details_oid_in_flight.clear();
    const quint64 generation = result.value(QStringLiteral("request_generation")).toULongLong();
    // Files shown before the revision number are the same files: the table is not rebuilt for them.
    const bool files_shown = std::exchange(d->commit_files_early, false);
    if (!result.value(QStringLiteral("ok")).toBool()) {
        // Files shown early are removed again, so an error does not stand beside half of a
        // commit's details.
        clear_commit_details_payload();
        set_operation_error(Error_operation::details, generation,
                            result.value(QStringLiteral("error")).toString());
        return;
    }
    clear_operation_error(Error_operation::details, generation);
    d->commit_details = result;
    d->commit_files = result.value(QStringLiteral("changed_files")).toList();
    Q_EMIT commit_details_changed();
    if (!files_shown)
        Q_EMIT commit_files_changed();
}

// Queues like request_commit_details, but has neither a loading flag nor an error slot. The id
// must pass is_commit_oid, not the wider check that also admits the working-tree marker.
QVariantMap Sorvane_git_log_manager::request_commit_remote_containment(const QString& commit_oid)
{
    if (d->closing)
        return sorvane::git_log::closing_result();
    const QString oid = commit_oid.trimmed();
    if (d->scope_request_state != Scope_request_state::configured || !sorvane::git_log::is_commit_oid(oid))
        return no_commit_result();
    ++d->containment_generation;
    if (d->containment_task.running()) {
        d->pending_containment_oid = oid;
    } else {
        d->pending_containment_oid.clear();
        start_containment_request(oid);
    }
    return sorvane::git_log::loading_result();
}

void Sorvane_git_log_manager::start_containment_request(const QString& oid)
{
    const sorvane::git_log::Remote_containment_task task{
        d->repo_path, d->relative_directory, d->scope_generation, d->containment_generation,
        oid,          d->cancel_requested};
    d->containment_task.start(QtConcurrent::run(QThreadPool::globalInstance(), [task] {
        return sorvane::git_log::run_remote_containment_task(task);
    }));
}

void Sorvane_git_log_manager::apply_containment_result(const QVariantMap& result)
{
    if (d->closing) {
        d->pending_containment_oid.clear();
        return;
    }
    // Looked at before the scope and generation checks: a waiting commit has to start even when
    // the finished result is stale, because no other result would start it.
    if (!d->pending_containment_oid.isEmpty()) {
        start_containment_request(std::exchange(d->pending_containment_oid, QString()));
        return;
    }
    if (!result_matches_scope(result) || !result_matches_request(result, d->containment_generation))
        return;
    // A failure goes to the log instead of error_text, and the result is still emitted so that the
    // receiver learns its request has ended.
    if (!result.value(QStringLiteral("ok")).toBool())
        qz_debug_warning() << "Sorvane Git log: " << result.value(QStringLiteral("error")).toString();
    Q_EMIT commit_remote_containment_ready(result);
}

// Starts one comparison at a time. Refusals come back in the returned map, and the comparison
// itself comes through file_diff_ready.
QVariantMap Sorvane_git_log_manager::request_file_diff(const QString& commit_oid, const QString& relpath,
                                                       const QString& mode, const QString& old_relpath)
{
    if (d->closing)
        return sorvane::git_log::closing_result();
    if (d->scope_request_state != Scope_request_state::configured)
        return no_repo_result();
    if (d->diff_task.running())
        return error_result(QStringLiteral("A file comparison is already running."), QStringLiteral("busy"));
    // Only a full commit id or the working-tree marker may reach git.
    if (!sorvane::git_log::is_commit_or_working_tree_oid(commit_oid.trimmed()))
        return no_commit_result();

    begin_operation(Error_operation::diff, ++d->diff_generation);
    set_diff_loading(true);
    // The last field is the first parent shown in the commit list: parents "a1 b2" give "a1". It
    // is empty for a commit the list does not hold.
    const sorvane::git_log::File_diff_request request{
        d->repo_path,
        d->relative_directory,
        commit_oid,
        relpath,
        mode,
        old_relpath,
        listed_parents(d->commits, commit_oid.trimmed()).section(QLatin1Char(' '), 0, 0)};
    d->diff_task.start(
        QtConcurrent::run(QThreadPool::globalInstance(), [request, cancel = d->cancel_requested,
                                                          scope_generation = d->scope_generation,
                                                          request_generation = d->diff_generation] {
            // The cancel flag is the only reason for this task to stop early; it does not watch a
            // generation, as a newer comparison cannot start while it runs.
            const QVariantMap result = sorvane::git_log::load_file_diff(
                request, [cancel] { return cancel->load(std::memory_order_acquire); });
            return sorvane::git_log::identify_async_result(
                result, request.repo_path, request.relative_directory, scope_generation, request_generation);
        }));
    return sorvane::git_log::loading_result();
}

void Sorvane_git_log_manager::apply_diff_result(const QVariantMap& result)
{
    if (!result_matches_scope(result) || !result_matches_request(result, d->diff_generation))
        return;
    set_diff_loading(false);
    // The loading flag is already down here, so a manager reopened after an abandoned close is not
    // left busy.
    if (d->closing)
        return;
    const quint64 generation = result.value(QStringLiteral("request_generation")).toULongLong();
    if (!result.value(QStringLiteral("ok")).toBool())
        set_operation_error(Error_operation::diff, generation,
                            result.value(QStringLiteral("error")).toString());
    else
        clear_operation_error(Error_operation::diff, generation);
    // Emitted for failures as well, after the error slot is settled, so a receiver can read
    // error_text and the result together.
    Q_EMIT file_diff_ready(result);
}

void Sorvane_git_log_manager::clear_file_diff_error()
{
    // clear_operation_error ignores other generations, so the slot's own is passed to make the
    // clearing take effect.
    const Impl::Operation_error& slot = d->slot(Error_operation::diff);
    clear_operation_error(Error_operation::diff, slot.generation);
}

// Does not wait for a running task: the raised generation makes its result stale, and emptying
// both ids keeps it from being matched or followed by another commit.
void Sorvane_git_log_manager::clear_commit_details()
{
    begin_operation(Error_operation::details, raise_details_generation());
    d->details_oid_in_flight.clear();
    d->pending_details_oid.clear();
    clear_commit_details_payload();
    set_details_loading(false);
}

// A details task of an older generation can no longer be applied: it sees the change and stops its git.
quint64 Sorvane_git_log_manager::raise_details_generation()
{
    // The counter and its shared atomic copy must change together. Raising the counter alone would
    // leave a running task unaware that its result is no longer wanted.
    d->details_generation_now->store(++d->details_generation, std::memory_order_release);
    return d->details_generation;
}

void Sorvane_git_log_manager::clear_commits_payload()
{
    // Signals only when there was something to clear, so repeated requests on an empty list do not
    // make the view rebuild.
    if (d->commits.isEmpty() && d->commits_branch.isEmpty() && d->commits_searched == 0 &&
        !d->commits_truncated)
        return;
    d->commits.clear();
    d->commits_branch.clear();
    d->commits_searched = 0;
    d->commits_truncated = false;
    Q_EMIT commits_changed();
}

void Sorvane_git_log_manager::clear_commit_details_payload()
{
    // Must be reset with the files. If it stayed true, the final result would skip
    // commit_files_changed and the view would keep an empty table.
    d->commit_files_early = false;
    if (!d->commit_details.isEmpty()) {
        d->commit_details.clear();
        Q_EMIT commit_details_changed();
    }
    if (!d->commit_files.isEmpty()) {
        d->commit_files.clear();
        Q_EMIT commit_files_changed();
    }
}

QString Sorvane_git_log_manager::default_from_date() const
{
    // addMonths falls back to the last valid day of a shorter month: on 31 March this gives 28
    // February, or 29 in a leap year. The read-ahead uses the same date, so it can serve a first
    // request that keeps the default.
    return QDate::currentDate().addMonths(-1).toString(Qt::ISODate);
}

QString Sorvane_git_log_manager::default_to_date() const
{
    return QString();
}
