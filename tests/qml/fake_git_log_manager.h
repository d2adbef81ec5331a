/*
 * Declares a QObject that QML screens can bind to and call in place of the real manager. State
 * lies in public fields that are also properties: setting one through its property sends its
 * notify signal when the value changes, while C++ code that assigns the field directly must emit
 * the signal itself. Calls run the other way, from the screens through the invokables into
 * `calls`, with replies taken from `answers` and settings from `conf`.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace sorvane::test {

// Stands in for the git log manager in the viewer's QML tests: the members the screens use, writable from
// the test, every invokable recorded in `calls` as {name, args} and answered from `answers` by name
// ({ok: true, loading: true} when the test set none).
class Fake_git_log_manager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString layout_run_identity MEMBER layout_run_identity CONSTANT)
    Q_PROPERTY(QString repo_path MEMBER repo_path NOTIFY scope_changed)
    Q_PROPERTY(QString relative_directory MEMBER relative_directory NOTIFY scope_changed)
    Q_PROPERTY(bool jj_repository MEMBER jj_repository NOTIFY scope_changed)
    Q_PROPERTY(bool scope_loading MEMBER scope_loading NOTIFY scope_loading_changed)
    Q_PROPERTY(bool branches_loading MEMBER branches_loading NOTIFY branches_loading_changed)
    Q_PROPERTY(bool branch_prune_loading MEMBER branch_prune_loading NOTIFY branch_prune_loading_changed)
    Q_PROPERTY(bool commits_loading MEMBER commits_loading NOTIFY commits_loading_changed)
    Q_PROPERTY(bool commits_requested MEMBER commits_requested NOTIFY commits_loading_changed)
    Q_PROPERTY(bool details_loading MEMBER details_loading NOTIFY details_loading_changed)
    Q_PROPERTY(bool diff_loading MEMBER diff_loading NOTIFY diff_loading_changed)
    Q_PROPERTY(QVariantList branches MEMBER branches NOTIFY branches_changed)
    Q_PROPERTY(QString head_branch MEMBER head_branch NOTIFY head_branch_changed)
    Q_PROPERTY(QVariantList commits MEMBER commits NOTIFY commits_changed)
    Q_PROPERTY(QString commits_branch MEMBER commits_branch NOTIFY commits_changed)
    Q_PROPERTY(int commits_searched MEMBER commits_searched NOTIFY commits_changed)
    Q_PROPERTY(bool commits_truncated MEMBER commits_truncated NOTIFY commits_changed)
    Q_PROPERTY(QVariantMap commit_details MEMBER commit_details NOTIFY commit_details_changed)
    Q_PROPERTY(QVariantList commit_files MEMBER commit_files NOTIFY commit_files_changed)
    Q_PROPERTY(QString error_text MEMBER error_text NOTIFY error_text_changed)
    Q_PROPERTY(QVariantList calls MEMBER calls NOTIFY calls_changed)
    Q_PROPERTY(QVariantMap answers MEMBER answers)
    Q_PROPERTY(QVariantMap conf MEMBER conf)

public:
    explicit Fake_git_log_manager(QObject* parent = nullptr);

    // The last two arguments may be left out by the caller. The defaults are still recorded, so an
    // entry for this method has six arguments.
    Q_INVOKABLE QVariantMap request_commits(const QString& branch, const QString& from_date,
                                            const QString& to_date, const QString& filter_text,
                                            const QString& focus_oid = QString(),
                                            bool include_history = false);
    Q_INVOKABLE QVariantMap prune_branch(const QString& branch_name, const QString& remote_name,
                                         const QString& scope, const QString& snapshot_id);
    Q_INVOKABLE QVariantMap request_commit_details(const QString& oid);
    Q_INVOKABLE void clear_commit_details();
    Q_INVOKABLE QVariantMap request_commit_remote_containment(const QString& oid);
    Q_INVOKABLE QVariantMap request_file_diff(const QString& commit_oid, const QString& relpath,
                                              const QString& mode, const QString& old_relpath = QString());
    Q_INVOKABLE QVariantMap open_file_in_explorer(const QString& relpath);
    // Needs repo_path to be set; with an empty one the call is recorded but returns an empty
    // string.
    Q_INVOKABLE QString full_file_path(const QString& relpath);
    Q_INVOKABLE QString default_from_date();
    Q_INVOKABLE QString default_to_date();
    Q_INVOKABLE QVariant conf_get(const QString& key, const QVariant& fallback);
    Q_INVOKABLE void conf_set(const QString& key, const QVariant& value);
    Q_INVOKABLE bool conf_exists(const QString& key);
    // Forgets the recorded calls.
    Q_INVOKABLE void clear_calls();
    // Counts entries in `calls` since the last clear. It is not recorded itself, so a test can ask
    // repeatedly without changing the count.
    Q_INVOKABLE int call_count(const QString& name) const;

    // Declared CONSTANT, so it has no change signal: a value other than the default has to be set
    // before a screen binds to it.
    QString layout_run_identity = QStringLiteral("fake-run");
    QString repo_path;
    QString relative_directory;
    bool jj_repository = false;
    // The loading flags are independent of the requests: calling request_commits does not set
    // commits_loading, so a test shows a busy screen by setting the flag and ends it by clearing
    // it.
    bool scope_loading = false;
    bool branches_loading = false;
    bool branch_prune_loading = false;
    bool commits_loading = false;
    // Shares commits_loading_changed with commits_loading, so a change to either makes bindings on
    // both look again.
    bool commits_requested = false;
    bool details_loading = false;
    bool diff_loading = false;
    QVariantList branches;
    QString head_branch;
    QVariantList commits;
    QString commits_branch;
    // Belongs with `commits`, commits_branch and commits_truncated, which share one signal. When
    // they are set one by one through their properties, a handler can run while the rest still
    // hold old values.
    int commits_searched = 0;
    bool commits_truncated = false;
    QVariantMap commit_details;
    QVariantList commit_files;
    QString error_text;
    // One map per recorded call, oldest first, with the keys "name" and "args".
    QVariantList calls;
    // Keyed by method name, for example "prune_branch". Set the entry before the screen makes the
    // call; it stays in force for every later call of that name until it is removed.
    QVariantMap answers;
    // Has no notify signal, so a binding that read it is not refreshed by conf_set; a screen sees
    // the new value when it next calls conf_get.
    QVariantMap conf;

Q_SIGNALS:
    // Covers repo_path, relative_directory and jj_repository together.
    void scope_changed();
    void scope_loading_changed();
    void branches_loading_changed();
    void branch_prune_loading_changed();
    void commits_loading_changed();
    void details_loading_changed();
    void diff_loading_changed();
    void branches_changed();
    void head_branch_changed();
    void commits_changed();
    void commit_details_changed();
    void commit_files_changed();
    void error_text_changed();
    // The one signal the class's own methods emit, after each recorded call and after clear_calls.
    void calls_changed();
    // This signal and the three after it carry the outcome of a request that was answered with
    // "loading". The methods here never emit them, so a test plays the finished work by emitting
    // them with a result map of its own.
    void branch_prune_finished(QVariantMap result);
    void file_diff_ready(QVariantMap result);
    void commit_remote_containment_ready(QVariantMap result);
    void file_manager_failed(QVariantMap result);

private:
    // Common path of the recorded invokables; returns a QVariant because an answer can be of any
    // type, and the callers convert or ignore it.
    QVariant record(const QString& name, const QVariantList& arguments);
};

}
