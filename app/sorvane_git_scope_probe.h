#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QProcess;
class QTimer;
template <typename T> class QFutureWatcher;

namespace sorvane {
class Repository_reader;
struct Repository_read_result;

// Git's one-line answer without its single trailing line feed.
QString git_stdout_record(const QByteArray& output);
}

// The relative directory as the scope keeps it, or nothing with the reason in error.
std::optional<QString> normalized_relative_directory(const QString& top_level,
                                                     const QString& relative_directory, QString* error);

// How long git is granted: to start, then per phase once started, then to die after a kill.
struct Scope_probe_deadlines {
    int start_allowance_ms = 10000;
    int root_ms = 6000;
    int identity_ms = 20000;
    int kill_grace_ms = 1000;
};

// Turns the path a view was given into its repository top level, relative directory and repository identity.
// Lives on a thread of its own; reports one result map (none when cancelled) and then finished().
class Sorvane_git_scope_probe : public QObject {
    Q_OBJECT

public:
    Sorvane_git_scope_probe(quint64 request_id, QString repo_path, QString relative_directory,
                            Scope_probe_deadlines deadlines = {});
    ~Sorvane_git_scope_probe() override;

public Q_SLOTS:
    void start();
    void cancel(qulonglong request_id);

Q_SIGNALS:
    void result_ready(QVariantMap result);
    void finished();

private:
    enum class Probe_phase : int { root = 0, identity = 1 };
    enum class Probe_failure : int {
        none = 0,
        exit_status = 1,
        start_failed = 2,
        crashed = 3,
        timed_out = 4,
        process_error = 5,
        malformed_output = 6,
        capability_missing = 7,
    };

    void start_jj_read();
    void handle_read_finished();
    void start_probe(const QStringList& arguments, int deadline_ms);
    void append_stderr(const QByteArray& chunk);
    void handle_process_started();
    void handle_process_finished(int exit_code, bool normal_exit);
    void handle_process_error();
    void handle_phase_timeout();
    void handle_kill_timeout();
    void begin_termination();
    void fail();
    void finish(const QVariantMap& result);
    QVariantMap success_result(const QString& identity) const;

    quint64 request_id = 0;
    Scope_probe_deadlines deadlines;
    QString requested_repo_path;
    QString requested_relative_directory;
    QString probe_directory;
    QString top_level;
    QString relative_directory;
    QByteArray stdout_data;
    QByteArray stderr_data;
    QString process_error_text;
    QProcess* process = nullptr;
    QTimer* phase_timer = nullptr;
    QTimer* kill_timer = nullptr;
    QFutureWatcher<sorvane::Repository_read_result>* read_watcher = nullptr;
    std::shared_ptr<sorvane::Repository_reader> reader;
    int phase_deadline_ms = 0;
    Probe_phase phase = Probe_phase::root;
    Probe_failure failure = Probe_failure::none;
    bool stderr_truncated = false;
    bool terminating = false;
    bool cancelled = false;
    bool done = false;
};
