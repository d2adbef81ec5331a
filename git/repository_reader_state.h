/*
 * Holds what a repository reader needs to run requests through a helper process. A Read_request
 * bundles the question with its cancel predicate, deadline, result slot and done flag, so one
 * object carries a call from start to finish. State has room for a single pending request and
 * keeps ownership routes in a hash under string keys, each with an expiry in milliseconds.
 */
#pragma once

#include "git/process_custody.h"
#include "git/repository_reader.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The reader's worker-side state, shared by the thread, protocol and ownership-route files.
namespace sorvane {

struct Read_request {
    QJsonObject request;
    std::function<bool()> cancel;
    QDeadlineTimer deadline;
    Repository_read_result result;
    bool done = false;
};

// One running helper; the custody is destroyed before the QProcess it is bound to.
struct Read_process {
    Read_process();
    // Members are destroyed in reverse order of declaration, so this one has to stay above
    // custody.
    std::unique_ptr<QProcess> process;
    std::unique_ptr<Process_custody> custody;
};

struct Ownership_route {
    Repository_read_result result;
    QJsonObject scope;
    qint64 expires_at_ms = 0;
};

inline constexpr int ownership_route_lifetime_ms = 60000;

Repository_read_result reader_failure(const QString& error, const QString& error_code);
QString repository_path_key(const QString& path);

struct Repository_reader::State {
    std::mutex call_mutex;
    std::mutex state_mutex;
    std::condition_variable state_changed;
    // One slot, not a queue. Shared ownership keeps the request alive until the last side holding
    // it lets go.
    std::shared_ptr<Read_request> pending;
    std::unique_ptr<QThread> thread;
    // Atomic, so it can be read without holding either mutex.
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> custody_confirmed{true};
    QHash<QString, Ownership_route> routes;
    QString helper_program;
    Repository_reader_clock clock;

    void run();
    void raise_stop();
    bool is_interrupted(const Read_request& request) const;
    Repository_read_result interrupted(const Read_request& request) const;
    static Repository_read_result compatibility_result(Repository_read_result result);

    // The process is passed as a reference to its owning pointer, so a callee can create, replace
    // or reset the helper and the caller sees the change.
    Repository_read_result execute_native(Read_request& request, std::unique_ptr<Read_process>& process,
                                          QJsonObject& context);
    Repository_read_result configure_context(Read_request& request, QJsonObject& context);
    void retire(std::unique_ptr<Read_process>& process, Repository_read_result* result);

    Repository_read_result route_git_request(Read_request& request, std::unique_ptr<Read_process>& process,
                                             QJsonObject& context);
    Repository_read_result selected_git_scope(Read_request& request, Repository_read_result result);
    void forget_ownership_routes(const QString& path);
    qint64 route_expiry() const;
};

}
