#pragma once

// The application-side controller of one hosted worker, a worker plug-in run inside a worker host program.
// It lives on one owner thread: its properties change and its signals are emitted only there. Registered for
// QML as "HostedWorkerSession"; QML reads its phase as a number.

#include "control/control_provider_group.h"
#include "framework/process_exit_report.h"
#include "hosted_worker/qvx_hosted_worker_provider_requests.h"
#include "hosted_worker/qvx_hosted_worker_results.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/qvx_remote_surface_session.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
struct qvx_runtime_control_value_t;

namespace qvx {

class QVX_Hosted_worker_rpc_gate;
class QVX_control_router;
class QVX_Deferred_rpc_reply;
struct Hosted_worker_phase_publication;
struct Hosted_worker_provider_request_registry;
struct Hosted_worker_crash_delivery;
struct Hosted_worker_start_state;
struct Hosted_worker_start_launch_context;
struct Hosted_worker_start_completion;
struct Hosted_worker_destruction_terminals;
struct Hosted_worker_lifecycle_terminal_state;
struct Hosted_worker_close_continuation;
struct Hosted_worker_close_state;
enum class Hosted_worker_lifecycle_terminal_kind : std::uint32_t;

enum class QVX_Hosted_worker_session_phase : int {
    idle = 0,
    starting = 1,
    running = 2,
    stopping = 3,
    cleanup = 4,
};

// The answer to one whole message: 0 when the worker took it, else the reason's code and text.
struct QVX_Hosted_worker_message_result {
    int code = 0;
    // The caller's expected generation; 0 when it gave none.
    unsigned long long generation = 0;
    QString correlation;
    QString error;
};

class QVX_Hosted_worker_session : public QVX_Remote_surface_session {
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

    // False for no thread, a session being destroyed, a caller off the owner thread, and while a launched
    // start or close runs (its result comes back to this thread only).
    bool moveToThread(QThread* target);
    bool lifecycle_operation_running() const;

    // Owner thread. True when the start was admitted (phase 1); its end comes with start_finished. False with
    // the reason in last_error when refused.
    Q_INVOKABLE bool start_async();
    bool start_async_until(std::chrono::steady_clock::time_point deadline);
    bool start_async_impl(bool automatic_restart, std::optional<std::chrono::steady_clock::time_point> deadline);
    // Owner thread: drops the previous start's operation once it has settled; false while it has not.
    bool collect_settled_startup_operation();
    // Empty when the runtime refuses; the operation delivers the launch's completion to this session.
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation>
    admit_start_launch_operation(const std::shared_ptr<Hosted_worker_start_launch_context>& context);
    // Owner thread, from the start's phase publication: hands the launch to the operation's thread.
    bool continue_start_launch(const std::shared_ptr<Hosted_worker_phase_publication>& publication,
                               unsigned long long owner_epoch);
    // Owner thread: asks a start in progress to stop; it ends as cancelled. True when the phase was starting.
    bool cancel_start_request();
    // A crash recorded for the start is no longer delivered.
    void quiesce_start_callbacks();
    // Owner thread. True when the close was admitted (phase 3); its end comes with close_finished.
    Q_INVOKABLE bool close_async();
    // Synchronous on the calling thread: unloads and lets go of a running worker, then phase 0 and stopped.
    Q_INVOKABLE bool stop();
    // Forgets the host process: its calls, bridges, gate and surface.
    void clear_process_state_for_close();
    // Forgets the start, the host and its custody, the bridges and the host's address; the gate and the surface
    // stay to the caller.
    void forget_host_process();
    // Owner thread. `internal` only for retiring a generation that left a provider request unanswered.
    bool close_async_impl(bool internal, unsigned long long retired_generation);
    // The owner-thread part of an admitted close; off the owner thread it only hands the close to the owner
    // delivery. `claimed` when the caller already holds the continuation's delivery claim.
    bool continue_close_async(std::shared_ptr<Hosted_worker_close_continuation> continuation, bool claimed);
    // Starts the close task on the operation; false when its thread did not start.
    bool launch_close_operation(std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> operation,
                                std::shared_ptr<Hosted_worker_close_state> close_state,
                                std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> start_operation,
                                std::shared_ptr<Hosted_worker_start_state> start_state, bool host_claimed,
                                std::vector<corvix::Managed_child_custody> pending_custodies,
                                std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> host_lease,
                                std::vector<std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease>>
                                    pending_leases,
                                bool cleanup_not_owned);
    // Owner thread: a generation that left a provider request unanswered is closed, if it still runs.
    void process_provider_timeout_retirement(unsigned long long generation);
    // No further delivery callback runs for the close operation.
    void quiesce_close_callbacks();

    // Custody of the hosts: exactly one party reaps a host, the session after claiming its lease's cleanup,
    // or the runtime, which then keeps it. Owner thread.
    QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction claim_live_host_custody_cleanup();
    void finish_live_host_custody_cleanup(QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction& transaction,
                                          bool succeeded);
    QString live_host_custody_cleanup_rejection(
        const QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction& transaction, QString text) const;
    void arm_live_host_custody_cleanup(std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> lease);
    void record_pending_custody_cleanup(corvix::Managed_child_custody custody,
                                        std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> lease,
                                        QString message);
    // True when no owed cleanup remains.
    bool cleanup_pending_custodies_adversely(const QString& context);
    // Reaps again each host left to the runtime, unless the runtime has reaped it already; true once none is
    // left, and the runtime then no longer holds the session's cleanup authority.
    bool retry_retained_host_cleanups();
    // True when the session holds no host afterwards and its process state was reset.
    bool cleanup_existing_host_adversely(const QString& context, bool clear_forwarded_providers);
    void hard_reset_after_unload_failure(QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction& transaction,
                                         QString error, bool clear_forwarded_providers);
    void enter_adverse_cleanup_state(bool clear_forwarded_providers,
                                     std::shared_ptr<Hosted_worker_phase_publication> publication);
    void enter_adverse_cleanup_state_for(corvix::Managed_child_custody custody, unsigned long long host_instance_id,
                                         unsigned long long host_rpc_target, const QString& host_name,
                                         bool clear_forwarded_providers);
    QVX_RemoteRuntime::Hosted_worker_native_recovery native_recovery() const;
    // Asked by every start after its host instance is allocated, before the launch; false refuses the start.
    void set_native_admission_handler(std::function<bool(unsigned long long session_id,
                                                         unsigned long long start_generation,
                                                         unsigned long long host_instance_id, QString* error)>
                                          handler);
    // Owner thread: the host of the start before this one is gone or reaped; false refuses the start.
    bool cleanup_existing_host_before_start();

    // Crashes of the host, delivered on the owner thread by a resumable delivery.
    bool on_host_crashed(unsigned long long host_instance_id, unsigned long long start_request_id,
                         unsigned long long start_generation, qvx::process_exit_t exit, bool during_start);
    bool process_crash_delivery(const std::shared_ptr<Hosted_worker_crash_delivery>& delivery,
                                unsigned long long owner_epoch);
    // What a scheduled restart runs on its spawn thread: it queues an automatic restart to the session the
    // registry still names, and touches nothing else.
    static std::function<void()> restart_body(std::shared_ptr<Hosted_worker_provider_request_registry> registry);
    bool finish_crashed_start_request(unsigned long long start_request_id, unsigned long long host_instance_id,
                                      unsigned long long start_generation,
                                      std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> lease,
                                      corvix::Managed_child_custody custody, qvx::process_exit_t exit);
    static bool continue_crash_delivery_after_outward_boundary(
        const std::shared_ptr<Hosted_worker_crash_delivery>& delivery,
        const QPointer<QVX_Hosted_worker_session>& session, unsigned long long owner_epoch);
    static void finish_crash_delivery(const std::shared_ptr<Hosted_worker_crash_delivery>& delivery);
    // An exit of the current host no longer counts as a crash.
    void deactivate_exit_observation();

    // The gate in front of the host calls that may come at any time while the worker runs.
    bool ensure_rpc_gate();
    // Both first close provider request admission, publishing every request still open as closed; false when
    // a slot destroyed the session meanwhile, and then nothing more is done.
    // Detaches, closes and drains the gate.
    bool reset_rpc_gate();
    // Closes and drains the gate, which stays installed and so refuses every later call.
    bool close_rpc_gate();
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> rpc_gate_snapshot() const;

    // Resolves the host program and the worker library for a start; false with the reason in last_error.
    // Both outputs are written either way.
    bool resolve_and_validate_paths(QString& host_path, QString& dll_path);
    // The compact JSON text the worker receives with its start.
    QString build_start_payload_json() const;

    // A host of an older start whose reaping is still owed.
    struct Pending_custody_cleanup;
    // A provider mounted into the router on the worker's behalf, known only weakly: the router may drop it.
    struct Forwarded_provider_registration {
        std::weak_ptr<QVX_control_router_state> router_state;
        std::weak_ptr<QVX_control_provider_group_state> group_state;
    };
    // The router, the grants and the mounts change only while idle; otherwise a warning and no change.
    std::shared_ptr<QVX_control_router> provider_router() const;
    void set_provider_router(std::shared_ptr<QVX_control_router> router);
    QStringList provider_namespace_grants() const;
    void set_provider_namespace_grants(const QStringList& grants);
    QStringList provider_emit_namespace_grants() const;
    void set_provider_emit_namespace_grants(const QStringList& grants);
    bool has_forwarded_provider_registrations() const;
    // Mounts providers that the worker implements; router calls for them go to the running worker. Creates a
    // router when none is set.
    QVX_control_provider_group mount_forwarded_provider(const QString& provider_namespace,
                                                        const QVX_control_forwarded_provider_export& provider_export);
    QVX_control_result forward_provider_action_request(const QVX_control_call& call,
                                                       const std::shared_ptr<QVX_control_router>& router) const;
    QVX_control_result forward_provider_state_request(const QVX_control_call& call,
                                                      const std::shared_ptr<QVX_control_router>& router) const;
    QVX_control_result forward_provider_request(const QVX_control_call& call, unsigned int kind,
                                                const std::shared_ptr<QVX_control_router>& router) const;
    QVX_control_instance_page forward_provider_instance_enumeration_request(
        const QString& provider_namespace, const QVX_control_instance_page_request& request,
        const std::shared_ptr<QVX_control_router>& router) const;
    // Withdraws every live mount from its router.
    void clear_forwarded_provider_registrations();
    // Publishes this start's provider bridge under a new token; true when the start may go on.
    bool prepare_provider_bridge_for_start(const QString& worker_library_path);
    void reset_provider_bridge();

    // Hands one whole UTF-8 message to the running worker of the expected generation; blocks the calling
    // thread (any thread) at most until the deadline.
    QVX_Hosted_worker_message_result submit_message(unsigned long long expected_generation, QByteArray message,
                                                    QString correlation, std::chrono::nanoseconds deadline);
    // Sets one runtime control of the running worker; blocks the calling thread (any thread) at most 5 s of
    // waiting. On failure the text goes to `error` when given.
    bool set_runtime_control_value(const qvx_runtime_control_value_t& value, QString* error);

    // Owner thread only; never waits for the worker. An accepted request ends in exactly one
    // provider_request_finished.
    QVX_Hosted_worker_provider_request_admission request_provider_async(QVX_Hosted_worker_provider_request request);
    // Opens admission for the started generation.
    void open_provider_request_admission(unsigned long long generation);
    // Closes admission, ends every running request as closed and publishes every result; true when all are
    // published.
    bool close_provider_request_admission();
    // Returns once no request thread is inside the delivery registry's critical sections any more.
    void quiesce_provider_request_callbacks();

    // Registers this start's handlers (session id, start generation) with the process-wide worker event
    // bridge, made on first use; false with the reason in last_error.
    bool prepare_worker_event_bridge_for_start();
    // Releases the registration, waiting for its handlers in flight, and forgets the bridge's name.
    void reset_worker_event_handler();

    // The worker's remote UI surface, through the adapter of the current session id; without one, nothing is
    // sent and the answers are false, 0 or empty.
    QString framebuffer_path() const override;
    std::uint64_t store_generation() const override;
    bool connected() const override;
    std::uint64_t producer_process_id() const override;
    bool touch_input_supported() const override;
    bool render_scale_supported() const override;
    bool send_touch_input(const Remote_ui_touch_event& event) override;
    bool file_drop_supported() const override;
    bool send_file_drop(const Remote_ui_file_drop_event& event) override;
    bool send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp) override;
    bool send_mouse_press(int x, int y, int button, int buttons, int modifiers, std::uint64_t timestamp) override;
    bool send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                            std::uint64_t timestamp) override;
    bool send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                 std::uint64_t timestamp) override;
    bool send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                           std::uint64_t timestamp) override;
    // A sequence of 0 asks for the next number; another one must have been handed out already.
    bool send_pointer_cancel(std::uint64_t sequence) override;
    void send_key_press(const Remote_key_event& event) override;
    void send_key_release(const Remote_key_event& event) override;
    void send_text_input(const QString& text) override;
    bool send_enter(int x, int y, std::uint64_t timestamp) override;
    bool send_leave(int x, int y, std::uint64_t timestamp) override;
    void send_resize(int width, int height) override;
    void send_focus(bool focused) override;
    void send_visible(bool visible) override;
    void send_scale_factor(float device_pixel_ratio) override;
    bool send_render_scale_factor(float render_scale, int input_width, int input_height) override;
    bool release_render_scale() override;
    void send_presentation_cadence(float frames_per_second) override;
    void send_dark_mode(bool dark) override;
    QVX_Remote_surface_attachment remote_surface_attachment() const;
    // 0 unless the identities are the current ones and a number is left.
    unsigned long long reserve_pointer_cancel_sequence_if_attachment(unsigned long long session_id,
                                                                     unsigned long long start_generation);
    bool send_pointer_cancel_if_attachment(unsigned long long session_id, unsigned long long start_generation,
                                           unsigned long long sequence);
    // Owner thread: the adapter of the current session id, replacing one of an earlier id.
    bool ensure_adapter();
    // Owner thread: disconnects the surface, as closed.
    void detach_remote_surface();
    // Owner thread, for a cleanup: the same, refused while another such detach runs; true when the cleanup may
    // go on (the session still exists, on the same owner thread).
    bool detach_remote_surface_for_cleanup();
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

    // A reserved terminal enters the backlog when its request is admitted; refused with the reason otherwise,
    // which is empty for a start whose id is already there.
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
    void start_finished(qvx::QVX_Hosted_worker_start_result result);
    void close_finished(qvx::QVX_Hosted_worker_close_result result);
    void provider_request_finished(qvx::QVX_Hosted_worker_provider_request_result result);
    void started();
    void stopped();
    void crashed(qvx::process_exit_t process_exit);
    void auto_restart_scheduled(qvx::process_exit_t process_exit);
    void terminal_crash(qvx::process_exit_t process_exit);
    void surface_ready();
    void host_environment_overrides_changed();
    void worker_event(QString source, QString stream, int stream_index, double timestamp, QVariantMap payload);
    // The worker's call is answered when the last holder of the reply lets it go.
    void worker_binary_event(QString source, QString stream, int stream_index, double timestamp, QByteArray payload,
                             std::shared_ptr<qvx::QVX_Deferred_rpc_reply> reply);

public:
    // Opaque: one admitted provider request on its way to its result.
    struct Provider_request_state;

protected:
    bool event(QEvent* event) override;

private:
    // The first step of resetting or closing the gate; false when a slot destroyed the session.
    bool close_requests_before_gate();
    // Owner thread: emits the request's result; a deadline outcome then retires its generation.
    void publish_provider_request_result(const std::shared_ptr<Provider_request_state>& state);

    friend struct Hosted_worker_session_test_access;
    friend struct Hosted_worker_crash_test_access;

    void handle_owner_delivery_event();
    bool deliver_phase_publications(unsigned long long epoch);
    bool deliver_start_crash_from_owner_pump(unsigned long long epoch);
    bool deliver_provider_request_results(unsigned long long epoch, unsigned long long first_request_id);
    void deliver_timeout_retirement();
    // Sets the refusal's text as last_error; false.
    bool refuse(const QString& text);
    // Why no request of the kind may enter the terminal backlog now; empty when one may.
    QString lifecycle_backlog_refusal(Hosted_worker_lifecycle_terminal_kind kind) const;
    bool close_in_progress() const;
    void finish_close_request(unsigned long long id, bool was_running, bool was_starting,
                              const corvix::Managed_child_status& host_status, bool host_present,
                              QVX_Hosted_worker_close_outcome outcome, QVX_Hosted_worker_close_failure_stage stage,
                              bool host_released, bool cleanup_retained, const QString& error);
    // The close task's completion on the owner thread: hosts it left are owed again, then the close ends.
    void deliver_close_completion(const std::shared_ptr<Hosted_worker_close_state>& close_state,
                                  unsigned long long id, bool was_running, bool was_starting);
    // The close is the session's current one and still waits for (or runs) its operation.
    bool close_is_current(const Hosted_worker_close_continuation& continuation) const;
    // Owner thread: the launch's completion, once, unless the crash of its host ends the start instead.
    void deliver_start_completion(const std::shared_ptr<Hosted_worker_start_state>& state,
                                  unsigned long long start_request_id, unsigned long long start_generation,
                                  bool automatic_restart, unsigned long long host_instance_id);
    // Owner thread: the launch's outcome becomes the running host, or the start ends.
    void finish_start_request(unsigned long long start_request_id, bool automatic_restart,
                              unsigned long long host_instance_id, Hosted_worker_start_completion completion);
    // The publication goes on here, or on the owner thread the session moved to.
    void deliver_start_publication(const std::shared_ptr<Hosted_worker_phase_publication>& publication,
                                   unsigned long long epoch);
    // The start's phase publication hands the start to its launch, or fails it.
    void hand_over_start_launch(const std::shared_ptr<Hosted_worker_phase_publication>& publication);
    bool start_launch_is_current(const Hosted_worker_start_launch_context& context) const;
    // Fails the start before its launch: the text becomes last_error, the operation is settled unlaunched and
    // the session reset, then start_finished.
    bool fail_start_launch(const std::shared_ptr<Hosted_worker_phase_publication>& publication, const QString& text,
                           QVX_Hosted_worker_start_failure_stage stage, unsigned long long owner_epoch);
    // The failed result is settled and the publication set to report it; a publication without a launch ends.
    void mark_start_launch_failed(Hosted_worker_phase_publication& publication, const QString& text,
                                  QVX_Hosted_worker_start_failure_stage stage);
    // After a signal: whether the publication may go on in this call; when the session moved, it is queued for
    // the new owner thread. Static, as the session may be gone.
    static bool may_go_on(const QPointer<QVX_Hosted_worker_session>& guard,
                   const std::shared_ptr<Hosted_worker_phase_publication>& publication, unsigned long long epoch);
    void supersede(Hosted_worker_phase_publication& publication);
    // Destruction: takes, under the registry's lock, what the registry still had to deliver to this session,
    // and cuts the registry off from it.
    Hosted_worker_destruction_terminals retire_owner_delivery_for_destruction();
    // Under the registry's lock: answers the requests whose thread runs as closed, takes the stored results of
    // the others waiting for the owner thread, and forgets both; a result being emitted is left to its emission.
    void take_provider_results_for_destruction_locked(Hosted_worker_destruction_terminals& owed);
    // Destruction: the gate refuses every call, and calls that only the end of the host can cancel are ended.
    void end_host_calls_for_destruction();

    const std::unique_ptr<Private> d;
};

}

Q_DECLARE_METATYPE(qvx::QVX_Hosted_worker_session_phase)
Q_DECLARE_METATYPE(std::shared_ptr<qvx::QVX_Deferred_rpc_reply>)
Q_DECLARE_METATYPE(qvx::process_exit_t)
