#pragma once

// The application-side controller of one hosted worker, a worker plug-in run inside a worker host program.
// It lives on one owner thread: its properties change and its signals are emitted only there. Registered for
// QML as "HostedWorkerSession"; QML reads its phase as a number.

#include "hosted_worker/qvx_hosted_worker_results.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace qvx {

class QVX_Hosted_worker_rpc_gate;
struct Hosted_worker_phase_publication;
struct Hosted_worker_provider_request_registry;
struct Hosted_worker_lifecycle_terminal_state;

enum class QVX_Hosted_worker_session_phase : int {
    idle = 0,
    starting = 1,
    running = 2,
    stopping = 3,
    cleanup = 4,
};

class QVX_Hosted_worker_session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host_executable_path READ host_executable_path WRITE set_host_executable_path NOTIFY
                   host_executable_path_changed)
    Q_PROPERTY(QString worker_dll_path READ worker_dll_path WRITE set_worker_dll_path NOTIFY worker_dll_path_changed)
    Q_PROPERTY(QString worker_start_payload READ worker_start_payload WRITE set_worker_start_payload NOTIFY
                   worker_start_payload_changed)
    Q_PROPERTY(unsigned long long session_id READ session_id WRITE set_session_id NOTIFY session_id_changed)
    Q_PROPERTY(bool auto_restart_enabled READ auto_restart_enabled WRITE set_auto_restart_enabled NOTIFY
                   auto_restart_enabled_changed)
    Q_PROPERTY(int max_auto_restarts READ max_auto_restarts WRITE set_max_auto_restarts NOTIFY
                   max_auto_restarts_changed)
    Q_PROPERTY(int restart_cooldown_ms READ restart_cooldown_ms WRITE set_restart_cooldown_ms NOTIFY
                   restart_cooldown_ms_changed)
    Q_PROPERTY(QStringList host_environment_overrides READ host_environment_overrides WRITE
                   set_host_environment_overrides NOTIFY host_environment_overrides_changed)
    Q_PROPERTY(qvx::QVX_Hosted_worker_session_phase phase READ phase NOTIFY phase_changed)
    Q_PROPERTY(bool starting READ starting NOTIFY starting_changed)
    Q_PROPERTY(bool running READ running NOTIFY running_changed)
    Q_PROPERTY(QString last_error READ last_error NOTIFY last_error_changed)

public:
    struct Private;

    explicit QVX_Hosted_worker_session(QObject* parent = nullptr);
    ~QVX_Hosted_worker_session() override;

    QString host_executable_path() const;
    QString worker_dll_path() const;
    QString worker_start_payload() const;
    QStringList host_environment_overrides() const;
    QString last_error() const;
    bool auto_restart_enabled() const;
    int max_auto_restarts() const;
    int restart_cooldown_ms() const;
    // Safe from any thread.
    unsigned long long session_id() const;
    QVX_Hosted_worker_session_phase phase() const;
    bool starting() const;
    bool running() const;
    unsigned long long start_generation() const;

    // Read at the next start.
    void set_host_executable_path(const QString& path);
    void set_worker_dll_path(const QString& path);
    void set_worker_start_payload(const QString& payload);
    // Read when a crash is handled.
    void set_auto_restart_enabled(bool enabled);
    void set_max_auto_restarts(int count);
    void set_restart_cooldown_ms(int milliseconds);
    // Ignored silently unless the session is idle, with nothing of a start, close or host left, and the caller
    // is on the owner thread.
    void set_session_id(unsigned long long id);
    // Only in phase 0. Entries are NAME=VALUE with a non-empty name; duplicates and empty entries go, others
    // are dropped with a warning.
    void set_host_environment_overrides(const QStringList& overrides);
    void set_last_error(const QString& text);

    // False for no thread, a session being destroyed or a caller off the owner thread.
    bool moveToThread(QThread* target);

    // The gate in front of the host calls that may come at any time while the worker runs.
    bool ensure_rpc_gate();
    // Detaches, closes and drains the gate.
    void reset_rpc_gate();
    // Closes and drains the gate, which stays installed and so refuses every later call.
    void close_rpc_gate();
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> rpc_gate_snapshot() const;

    // Owner thread only. Changes the phase, emits phase_changed, starting_changed and running_changed as they
    // change, and goes on with the publication's further steps; the same phase again emits nothing.
    void set_phase(QVX_Hosted_worker_session_phase phase,
                   std::shared_ptr<Hosted_worker_phase_publication> publication = {});
    // Runs the publication's steps on the owner thread; true once it is done. It stops when the session moves
    // to another thread during a signal, and goes on there.
    bool continue_phase_publication(std::shared_ptr<Hosted_worker_phase_publication> publication,
                                    unsigned long long epoch);
    // Back to idle: the host's calls and target go, then phase 0 with the publication.
    void reset_process_state(const std::shared_ptr<Hosted_worker_phase_publication>& publication);
    // Shared with the threads that hand work to the owner thread.
    std::shared_ptr<Hosted_worker_provider_request_registry> delivery_registry() const;
    unsigned long long owner_epoch() const;

    // A reserved terminal enters the backlog when its request is admitted; refused with the reason otherwise.
    bool admit_lifecycle_terminal(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal,
                                  QString* refusal);
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> start_terminal(unsigned long long request_id) const;
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> close_terminal(unsigned long long request_id) const;
    // Any thread. The first arbitration settles a terminal; a staged result stands in until one does.
    bool stage_start_result(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal,
                            const QVX_Hosted_worker_start_result& result);
    bool arbitrate_start_result(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal,
                                const QVX_Hosted_worker_start_result& result);
    bool arbitrate_close_result(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal,
                                const QVX_Hosted_worker_close_result& result);
    // Owner thread. Each terminal's result is emitted once, after it leaves the backlog.
    void publish_start_result(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal);
    void publish_close_result(const std::shared_ptr<Hosted_worker_lifecycle_terminal_state>& terminal);

Q_SIGNALS:
    void host_executable_path_changed();
    void worker_dll_path_changed();
    void worker_start_payload_changed();
    void session_id_changed();
    void auto_restart_enabled_changed();
    void max_auto_restarts_changed();
    void restart_cooldown_ms_changed();
    void phase_changed(qvx::QVX_Hosted_worker_session_phase phase);
    void starting_changed(bool starting);
    void running_changed(bool running);
    void last_error_changed();
    void host_environment_overrides_changed();
    void start_finished(qvx::QVX_Hosted_worker_start_result result);
    void close_finished(qvx::QVX_Hosted_worker_close_result result);
    void started();
    void stopped();

protected:
    bool event(QEvent* event) override;

private:
    friend struct Hosted_worker_session_test_access;

    void handle_owner_delivery_event();
    bool deliver_phase_publications(unsigned long long epoch);
    bool deliver_start_crash_from_owner_pump(unsigned long long epoch);
    bool deliver_provider_request_results(unsigned long long epoch, unsigned long long first_request_id);
    void deliver_timeout_retirement();
    // After a signal: whether the publication may go on in this call; when the session moved, it is queued for
    // the new owner thread. Static, as the session may be gone.
    static bool may_go_on(const QPointer<QVX_Hosted_worker_session>& guard,
                   const std::shared_ptr<Hosted_worker_phase_publication>& publication, unsigned long long epoch);
    void supersede(Hosted_worker_phase_publication& publication);

    const std::unique_ptr<Private> d;
};

}

Q_DECLARE_METATYPE(qvx::QVX_Hosted_worker_session_phase)
