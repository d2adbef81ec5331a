/*
 * Runs repository reads one at a time on a worker thread that the first accepted read starts. The
 * calling thread stores its request in pending and sleeps until done is set; the worker picks it
 * up, refuses it or sends it down the Jujutsu or Git path, and publishes the result. state_mutex
 * guards this handover and one condition variable wakes both sides. After a stop, new reads come
 * back cancelled, and the worker retires the helper before it ends.
 */
#include "git/repository_reader.h"

#include "framework/program_directory.h"
#include "git/git_command.h"
#include "git/log_path_text.h"
#include "git/repository_markers.h"
#include "git/repository_reader_state.h"
#include "logging/log_stream.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane {

Repository_read_result reader_failure(const QString& error, const QString& error_code)
{
    Repository_read_result result;
    result.error = error;
    result.error_code = error_code;
    return result;
}

QString repository_path_key(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Relative paths are taken from the current directory. Symbolic links are not resolved, so two
    // links to one repository give two keys.
    return QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

void Repository_reader::State::raise_stop()
{
    {
        // Setting the flag under the mutex keeps it from falling between the worker's test and its
        // sleep, where the wake-up would be lost.
        std::lock_guard lock(state_mutex);
        stop_requested.store(true, std::memory_order_release);
    }
    state_changed.notify_all();
}

// The cancel callback also runs on the worker thread while the caller is blocked in read(), so it
// must not wait for the caller.
bool Repository_reader::State::is_interrupted(const Read_request& request) const
{
    return stop_requested.load(std::memory_order_acquire) || (request.cancel && request.cancel()) ||
           request.deadline.hasExpired();
}

Repository_read_result Repository_reader::State::interrupted(const Read_request& request) const
{
    // Cancellation wins over the deadline when both apply, so a stopped read is not reported as
    // timed out.
    if (stop_requested.load(std::memory_order_acquire) || (request.cancel && request.cancel())) {
        Repository_read_result result = reader_failure(QStringLiteral("Repository reading was cancelled."),
                                                       QStringLiteral("repository_read_cancelled"));
        result.cancelled = true;
        return result;
    }
    return reader_failure(QStringLiteral("Repository reading exceeded its execution deadline."),
                          QStringLiteral("repository_read_timed_out"));
}

Repository_read_result Repository_reader::State::compatibility_result(Repository_read_result result)
{
    result.ok = false;
    result.unsupported = true;
    result.compatibility_reason = QStringLiteral("ownership_policy");
    return result;
}

namespace {

void log_unsettled(const Read_request& request, const Repository_read_result& answer)
{
    Log_stream(Log_entry::debug_warning, true, std::string(), 0)
        << "Repository read custody diagnostic: The result is unsettled."
        << " thread=" << static_cast<const void*>(QThread::currentThreadId())
        << " operation=" << request.request.value(QStringLiteral("operation")).toString()
        << " path=" << qvx::log_path_text(request.request.value(QStringLiteral("repo_path")).toString())
        << " error_code=" << answer.error_code << " error=" << answer.error
        << " cancelled=" << answer.cancelled;
}

}

void Repository_reader::State::run()
{
    // Both outlive a single request: later reads reuse the running helper and the configuration
    // paths already gathered.
    std::unique_ptr<Read_process> process;
    QJsonObject context;
    for (;;) {
        std::shared_ptr<Read_request> request;
        {
            std::unique_lock lock(state_mutex);
            if (!stop_requested.load(std::memory_order_acquire))
                state_changed.wait(
                    lock, [this] { return pending || stop_requested.load(std::memory_order_acquire); });
            // A request that is pending when the stop arrives is still taken and answered as
            // interrupted, or its caller would wait forever. The loop ends once there is a stop
            // and nothing is pending.
            request = pending;
        }
        if (!request)
            break;

        Repository_read_result answer;
        if (is_interrupted(*request)) {
            answer = interrupted(*request);
        } else if (!custody_confirmed.load(std::memory_order_acquire)) {
            // While an earlier helper may still be alive, no further one is started, and the
            // answer is marked unsettled.
            answer = reader_failure(QStringLiteral("Repository helper cleanup remains unconfirmed."),
                                    QStringLiteral("repository_read_custody_unconfirmed"));
            answer.settled = false;
        } else if (is_jj_workspace(request->request.value(QStringLiteral("repo_path")).toString())) {
            answer = execute_native(*request, process, context);
        } else {
            answer = route_git_request(*request, process, context);
        }
        request->result = std::move(answer);
        if (!request->result.settled)
            log_unsettled(*request, request->result);
        // Retiring comes before done is set, so that a cleanup problem can still be written into
        // this result.
        if (stop_requested.load(std::memory_order_acquire))
            retire(process, &request->result);
        {
            std::lock_guard lock(state_mutex);
            // Clearing pending in the same locked step as done keeps the worker from running the
            // request twice and from erasing the next one.
            pending.reset();
            request->done = true;
        }
        state_changed.notify_all();
    }
    retire(process, nullptr);
}

Repository_reader::Repository_reader()
    : Repository_reader(
          QDir(qvx::program_directory()).filePath(QStringLiteral("sorvane_repository_reader")))
{
}

Repository_reader::Repository_reader(QString helper_program, Repository_reader_clock clock)
    : state(std::make_unique<State>())
{
    state->helper_program = std::move(helper_program);
    state->clock = std::move(clock);
    if (!state->clock)
        state->clock = [] { return QDeadlineTimer::current(Qt::CoarseTimer).deadline(); };
}

Repository_reader::~Repository_reader()
{
    stop();
}

void Repository_reader::request_stop()
{
    state->raise_stop();
}

bool Repository_reader::stop()
{
    // The stop is raised before the thread is looked up. The wait happens outside the lock,
    // because the worker needs state_mutex to publish its last answer. The return value tells
    // whether the helper's cleanup was confirmed.
    state->raise_stop();
    QThread* worker = nullptr;
    {
        std::lock_guard lock(state->state_mutex);
        worker = state->thread.get();
    }
    if (worker)
        worker->wait();
    return state->custody_confirmed.load(std::memory_order_acquire);
}

Repository_read_result Repository_reader::read(Repository_read_operation operation,
                                               const QString& repository_path, QJsonObject options,
                                               std::function<bool()> cancelled, int deadline_ms)
{
    std::lock_guard call_lock(state->call_mutex);
    auto request = std::make_shared<Read_request>();
    request->cancel = std::move(cancelled);
    // The deadline starts once call_mutex is held, so time spent queued behind another read does
    // not count. A negative value means no deadline; 0 has expired at once.
    request->deadline = deadline_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                        : QDeadlineTimer(deadline_ms, Qt::CoarseTimer);
    if (state->stop_requested.load(std::memory_order_acquire) || (request->cancel && request->cancel()))
        return state->interrupted(*request);
    if (!is_jj_workspace(repository_path) && !git_library_reads_enabled())
        return git_wrapper_compatibility_result();
    request->request = QJsonObject{
        {QStringLiteral("operation"), repository_read_operation_name(operation)},
        {QStringLiteral("repo_path"), repository_path},
        {QStringLiteral("options"), options},
    };

    std::unique_lock lock(state->state_mutex);
    // Asked again under the lock, since a stop may have come after the first test. Otherwise a
    // worker could be started after stop() had found no thread to wait for.
    if (state->stop_requested.load(std::memory_order_acquire) || (request->cancel && request->cancel()))
        return state->interrupted(*request);
    if (!state->thread) {
        State* worker_state = state.get();
        state->thread.reset(QThread::create([worker_state] { worker_state->run(); }));
        state->thread->setObjectName(QStringLiteral("repository-reader"));
        state->thread->start(QThread::InheritPriority);
    }
    state->pending = request;
    state->state_changed.notify_all();
    // Only done ends this wait. Stop, cancellation and deadline are noticed by the worker, which
    // then answers the request.
    state->state_changed.wait(lock, [&request] { return request->done; });
    return std::move(request->result);
}

}
