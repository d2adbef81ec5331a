#pragma once

#include "framework/qvx_manager_base.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class Sorvane_provider_auth_service;
namespace sorvane {
struct Sign_in_attempt;
struct Start_up_repository;
}

// The application's root manager and the QML model of one repository scope: branches, commits, the
// selected commit's details and changed files. QML requests answer at once with result maps; results of
// pool tasks are applied on the GUI thread only when their scope and request generation still match.
class Sorvane_git_log_manager : public QVX_manager_base {
    Q_OBJECT
    Q_PROPERTY(QString layout_run_identity READ layout_run_identity CONSTANT)
    Q_PROPERTY(QString repo_path READ repo_path NOTIFY scope_changed)
    Q_PROPERTY(bool jj_repository READ jj_repository NOTIFY scope_changed)
    Q_PROPERTY(QString relative_directory READ relative_directory NOTIFY scope_changed)
    Q_PROPERTY(QVariantList branches READ branches NOTIFY branches_changed)
    // The name the scope's branch table will give its checked-out row, known before the table comes; empty
    // until HEAD was read, and in a Jujutsu workspace.
    Q_PROPERTY(QString head_branch READ head_branch NOTIFY head_branch_changed)
    Q_PROPERTY(QVariantList commits READ commits NOTIFY commits_changed)
    Q_PROPERTY(QString commits_branch READ commits_branch NOTIFY commits_changed)
    Q_PROPERTY(int commits_searched READ commits_searched NOTIFY commits_changed)
    Q_PROPERTY(bool commits_truncated READ commits_truncated NOTIFY commits_changed)
    Q_PROPERTY(QVariantMap commit_details READ commit_details NOTIFY commit_details_changed)
    Q_PROPERTY(QVariantList commit_files READ commit_files NOTIFY commit_files_changed)
    Q_PROPERTY(QString error_text READ error_text NOTIFY error_text_changed)
    Q_PROPERTY(bool scope_loading READ scope_loading NOTIFY scope_loading_changed)
    Q_PROPERTY(bool branches_loading READ branches_loading NOTIFY branches_loading_changed)
    Q_PROPERTY(bool branch_prune_loading READ branch_prune_loading NOTIFY branch_prune_loading_changed)
    Q_PROPERTY(bool commits_loading READ commits_loading NOTIFY commits_loading_changed)
    Q_PROPERTY(bool commits_requested READ commits_requested NOTIFY commits_loading_changed)
    Q_PROPERTY(bool details_loading READ details_loading NOTIFY details_loading_changed)
    Q_PROPERTY(bool diff_loading READ diff_loading NOTIFY diff_loading_changed)

public:
    // Each kind of operation keeps its own error; error_text shows the newest one still standing.
    enum class Error_operation : int { scope = 0, branches = 1, commits = 2, details = 3, diff = 4 };
    enum class Scope_request_state : int { idle = 0, probing = 1, configured = 2 };
    struct Scope_request_key {
        QString repo_path;
        QString relative_directory;
    };

    explicit Sorvane_git_log_manager(QObject* parent = nullptr);
    ~Sorvane_git_log_manager() override;

    QString layout_run_identity() const;
    QString repo_path() const;
    bool jj_repository() const;
    QString relative_directory() const;
    QVariantList branches() const;
    QString head_branch() const;
    QVariantList commits() const;
    QString commits_branch() const;
    int commits_searched() const;
    bool commits_truncated() const;
    QVariantMap commit_details() const;
    QVariantList commit_files() const;
    QString error_text() const;
    bool scope_loading() const;
    bool branches_loading() const;
    bool branch_prune_loading() const;
    bool commits_loading() const;
    bool commits_requested() const;
    bool details_loading() const;
    bool diff_loading() const;

    bool result_matches_scope(const QVariantMap& result) const;
    bool result_matches_request(const QVariantMap& result, quint64 generation) const;

    void begin_operation(Error_operation operation, quint64 generation);
    void set_operation_error(Error_operation operation, quint64 generation, const QString& message);
    // Only the error of that very generation is cleared, so an older success never hides a newer failure.
    void clear_operation_error(Error_operation operation, quint64 generation);
    void clear_all_operation_errors();

    void set_scope_request_state(Scope_request_state state);
    void set_branches_loading(bool loading);
    void set_branch_prune_loading(bool loading);
    void set_commits_loading(bool loading);
    void set_details_loading(bool loading);
    void set_diff_loading(bool loading);

    // Deletes the manager once its close is complete.
    Q_INVOKABLE void request_disposal();
    Q_INVOKABLE QString full_file_path(const QString& relpath) const;
    // Opens the folder of a repository file in the desktop's file manager; an opener that fails once started
    // is reported by file_manager_failed.
    Q_INVOKABLE QVariantMap open_file_in_explorer(const QString& relpath);
    Q_INVOKABLE QVariantMap configure_scope_async(const QString& repo_path,
                                                  const QString& relative_directory);
    Q_INVOKABLE QVariantMap prune_branch(const QString& branch_name, const QString& remote_name,
                                         const QString& scope, const QString& snapshot_id);
    Q_INVOKABLE QVariantMap request_commits(const QString& branch, const QString& from_date,
                                            const QString& to_date, const QString& filter_text,
                                            const QString& focus_oid = QString(),
                                            bool include_history = false);
    Q_INVOKABLE QVariantMap request_commit_details(const QString& commit_oid);
    Q_INVOKABLE QVariantMap request_commit_remote_containment(const QString& commit_oid);
    Q_INVOKABLE QVariantMap request_file_diff(const QString& commit_oid, const QString& relpath,
                                              const QString& mode, const QString& old_relpath = QString());
    Q_INVOKABLE void clear_commit_details();
    // The file of the last comparison is out of view: its failure leaves error_text.
    Q_INVOKABLE void clear_file_diff_error();
    Q_INVOKABLE QString default_from_date() const;
    Q_INVOKABLE QString default_to_date() const;

    // The repository the bootstrap configures, as the program's command line names it; the current directory
    // until set.
    void set_start_up_repository(const sorvane::Start_up_repository& repository);
    // Begins, while the window is still being built, the git reads its first scope will ask for; the first
    // request for that scope takes them over. Only before the bootstrap and any other request.
    void begin_start_up_reads(const QString& repository);
    // Asks for a fresh branch table once a scope is configured.
    void request_branches();
    void cancel_scope_configuration();
    // Reopens a view whose close was abandoned; false while disposal is wanted or a probe still runs.
    bool resume_after_application_close_cancelled();
    // The manager reports the remote hosts that refused access to this model, under layout_run_identity.
    void attach_provider_auth_service(Sorvane_provider_auth_service* service);

public Q_SLOTS:
    // Stops new requests and running tasks; application_close_ready follows once nothing runs.
    void begin_application_close() override;
    void prepare_for_exit() override;

protected:
    void bootstrap_impl() override;

Q_SIGNALS:
    void scope_changed();
    void branches_changed();
    void commits_changed();
    void commit_details_changed();
    void commit_files_changed();
    void error_text_changed();
    void scope_loading_changed();
    void branches_loading_changed();
    void branch_prune_loading_changed();
    void commits_loading_changed();
    void details_loading_changed();
    void diff_loading_changed();
    void file_diff_ready(QVariantMap result);
    void branch_prune_finished(QVariantMap result);
    void scope_configuration_finished(QVariantMap result);
    void scope_probe_cancel_requested(qulonglong request_id);
    void commit_remote_containment_ready(QVariantMap result);
    void head_branch_changed();
    // The answer open_file_in_explorer would have given had the opener's failure been known at once.
    void file_manager_failed(QVariantMap result);

private:
    void refresh_error_text();
    void start_scope_probe(quint64 request_id, const QString& repo_path, const QString& relative_directory,
                           const std::function<void(const QVariantMap&)>& on_probe_thread = {});
    // The start-up probe's id when it is of this scope, else 0 (and a probe of another scope is dropped).
    quint64 take_scope_read_ahead(const Scope_request_key& key);
    void apply_scope_probe_result(const QVariantMap& result);
    void refuse_unreadable_scope(const QString& shown_path);
    void handle_scope_probe_thread_finished(quint64 request_id);
    void wait_for_probe_threads();
    void start_pending_branch_request();
    void apply_branches_result(const QVariantMap& result);
    void apply_branch_prune_result(const QVariantMap& result);
    void publish_branch_sign_in_hosts(const QVariantList& entries, const sorvane::Sign_in_attempt& attempt);
    void republish_branch_sign_in_hosts(const sorvane::Sign_in_attempt& attempt);
    void handle_git_transport_sign_in_requested(const QString& host);
    void start_commit_list_read_ahead();
    void apply_head_branch_result(const QVariantMap& result);
    void set_head_branch(const QString& name);
    void apply_commits_result(const QVariantMap& result);
    void start_details_request(const QString& oid);
    void apply_details_result(const QVariantMap& result);
    void apply_details_files_first(const QVariantMap& result);
    quint64 raise_details_generation();
    void start_containment_request(const QString& oid);
    void apply_containment_result(const QVariantMap& result);
    void apply_diff_result(const QVariantMap& result);
    void clear_commits_payload();
    void clear_commit_details_payload();
    bool git_loads_running() const;
    void finish_application_close_if_ready();

    struct Impl;
    std::unique_ptr<Impl> d;
};
