/*
 * Declares the GUI-thread interface through which QML and C++ code open, change, save, copy,
 * bookmark, recover and close text documents. A document is represented by a session, which can be
 * shown in several views, so calls name either a document id or a view id. Slow work is split in
 * two: a request method returns a map at once, and a signal ending in _ready later carries the
 * request id and the result. Opens, saves, closes and path retirement can hold each other back
 * through admission flags and pending states. The state behind all this sits in one private
 * struct.
 */
#pragma once

#include "filesystem_observation/configuration.h"
#include "text/bookmark_relocation.h"
#include "text/prepared_text_document.h"
#include "text/qvx_file_picker_result.h"
#include "text/qvx_text_document_model.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Sessions appear here only as pointers, so a forward declaration is enough. Code that calls into
// a session must include the session's own header.
class QVX_text_document_session;
// Left incomplete on purpose: its layout can change without recompiling the users of this header.
// The price is that whatever needs the full type, such as the destructor, must be defined where
// the struct is complete.
struct QVX_text_document_manager_private;

namespace qvx::filesystem_observation {
class Service;
}

// Owns every open text document: identities, the view model, asynchronous opens and reloads on the
// document worker pool, and closing. GUI thread only; results of workers are re-checked before use.
class QVX_text_document_manager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
    Q_PROPERTY(QString active_document_id READ active_document_id NOTIFY active_document_id_changed)
    Q_PROPERTY(QString active_view_id READ active_view_id NOTIFY active_view_id_changed)
    Q_PROPERTY(bool has_dirty_documents READ has_dirty_documents NOTIFY dirty_documents_changed)
    Q_PROPERTY(int dirty_document_count READ dirty_document_count NOTIFY dirty_documents_changed)
    Q_PROPERTY(bool all_dirty_documents_directly_saveable READ all_dirty_documents_directly_saveable NOTIFY
                   dirty_documents_changed)
    Q_PROPERTY(QVariantList dirty_text_document_close_entries READ dirty_text_document_close_entries NOTIFY
                   dirty_documents_changed)

public:
    // A request, not yet a decision: resolve_mode_for_path turns it, together with the path and
    // the force flag, into the mode string that session_policy_matches_request takes. The enum is
    // not registered with Qt's meta-object system, so QML cannot use these names and sends its
    // choice inside the options map.
    enum class Requested_mode { editable = 0, large_read_only = 1, automatic = 2 };

    using Prepare_hook = std::function<QVariantMap(const qvx::Prepared_text_document&)>;
    using Finish_hook = std::function<QVariantMap(const qvx::Prepared_text_document&, QVariantMap)>;
    using Read_hook = std::function<qvx::Text_document_read_result(const qvx::Prepared_text_document&)>;
    using Final_view_close_handler =
        std::function<bool(QVX_text_document_session*, const QString&, std::function<void(bool)>)>;
    using Save_path_picker = std::function<QVX_File_picker_result(const QString&)>;
    // Points on a save worker where a test may hold a save to stage a race.
    enum class Save_stage { prepared, chunk_written, verified, commit_claimed };
    using Save_stage_hook = std::function<void(Save_stage)>;

    explicit QVX_text_document_manager(QObject* parent = nullptr);
    // Declared here and defined elsewhere because unique_ptr must see the complete private struct
    // to delete it. Defaulting the destructor in this header would not compile for users that see
    // only the forward declaration.
    ~QVX_text_document_manager() override;
    QVX_text_document_manager(const QVX_text_document_manager&) = delete;
    QVX_text_document_manager& operator=(const QVX_text_document_manager&) = delete;

    // The property is CONSTANT, so QML bindings read it once and get no change signal. The same
    // model object must therefore serve for the manager's whole life; change its rows, not the
    // pointer.
    QVX_text_document_model* model() const;
    QString active_document_id() const;
    QString active_view_id() const;
    // This value, the dirty count, the direct-saveability flag and the close entries share one
    // notify signal. The signal is therefore also needed when the count stays the same but another
    // of them changes, for example when one dirty document is replaced by another and the close
    // entries differ.
    bool has_dirty_documents() const;
    int dirty_document_count() const;

    // The service comes as a shared_ptr by value, so the manager can keep it alive independently
    // of the caller. Check the returned bool, as binding can be refused.
    bool bind_document_observation(std::shared_ptr<qvx::filesystem_observation::Service> service,
                                   qvx::filesystem_observation::Configuration configuration);
    // Registers every open document with a file path for observation and drops records that no longer fit.
    void sync_external_change_observations();
    void clear_external_change_settle_state(const QString& document_id);

    // One measurement of a file whose change is settling.
    struct external_change_settle_sample_t {
        // Tells a fresh sample from a real measurement of an absent file. Without it, the defaults
        // exists = false and size = 0 would look like an earlier reading to compare with.
        bool sampled = false;
        bool exists = false;
        QDateTime modified;
        qint64 size = 0;
        // The stepping function is static and works on the sample it is given, so this count has
        // to travel in the sample from one measurement to the next. Starting again with a new
        // sample also starts the count again at 0.
        int changes = 0;
    };
    // 0: settled; 1: sample again; 2: still changing, settled anyway.
    static int advance_external_change_settle_sample(external_change_settle_sample_t& sample, bool exists,
                                                     const QDateTime& modified, qint64 size);
    void set_default_recovery_directory(const QString& directory);

    // Returns a raw pointer that gives the caller no ownership. Closing the document can end the
    // session's life, so code that continues later should keep the id and look the session up
    // again.
    QVX_text_document_session* session_for_document_id(const QString& document_id) const;
    // Several view ids can lead to the same session. Comparing the returned pointers therefore
    // tells whether two views show one document, which comparing the view ids does not.
    QVX_text_document_session* session_for_view_id(const QString& view_id) const;
    // Returns QObject* so that QML can use it without knowing the session type. When QML calls an
    // invokable method, the engine takes ownership of a returned object that has no parent, unless
    // ownership was set explicitly; keep this in mind when changing how sessions are parented.
    Q_INVOKABLE QObject* text_document_session(const QString& view_id) const;
    QString resolve_view_id(const QString& view_id) const;
    QString fallback_view_id() const;
    // The failure a registered session adopts instead of a prepared file that another open document owns;
    // nothing when the session may take the file.
    std::optional<qvx::Prepared_text_document>
    path_ownership_refusal(const QVX_text_document_session* session,
                           const qvx::Prepared_text_document& prepared) const;

    // Opening and reloading.
    Q_INVOKABLE QVariantMap request_text_document_open(const QString& path, const QVariantMap& options = {});
    // Has no default arguments, so a call with one or two arguments still selects the invokable
    // form above. The std::function parameters keep this form for C++ callers only.
    QVariantMap request_text_document_open(const QString& path, const QVariantMap& options,
                                           Prepare_hook prepare_hook, Finish_hook finish_hook,
                                           Read_hook read_hook);
    Q_INVOKABLE QVariantMap request_text_view_reload(const QString& view_id);
    Q_INVOKABLE QVariantMap request_text_view_reload(const QString& view_id,
                                                     const QVariantMap& expected_source);
    Q_INVOKABLE QVariantMap text_view_source_revision(const QString& view_id) const;
    Q_INVOKABLE bool cancel_text_acquisition(const QString& request_id);
    bool has_pending_text_acquisitions() const;
    void set_text_acquisition_admission(bool admitted);
    bool text_acquisition_admission() const;

    // Sessions and views.
    QString create_or_activate_session(const QString& path, const QVariantMap& options, Requested_mode mode,
                                       bool force_large_read_only, bool force_new_tab, bool activate,
                                       std::optional<QString> text,
                                       const qvx::Prepared_text_document* prepared);
    QString create_view_for_session(QVX_text_document_session* session, const QString& placement_key,
                                    bool activate);
    void set_active_view(const QString& view_id);

    // Direct operations.
    Q_INVOKABLE QString open_text_document_from_text(const QString& text, const QVariantMap& options = {});
    Q_INVOKABLE QVariantMap request_text_log_open(const QString& path, const QVariantMap& options = {});
    Q_INVOKABLE QVariantMap request_configuration_document_open(const QString& path = {},
                                                                const QVariantMap& options = {});
    Q_INVOKABLE QString open_text_view(const QString& document_id, const QVariantMap& options = {});
    Q_INVOKABLE bool activate_text_document(const QString& document_id);
    Q_INVOKABLE bool activate_text_view(const QString& view_id);
    Q_INVOKABLE bool save_text_document(const QString& document_id);
    Q_INVOKABLE bool save_text_view(const QString& view_id);
    Q_INVOKABLE bool save_all_text_documents();
    bool flush_autosave_for_session(QVX_text_document_session* session);
    Q_INVOKABLE bool flush_pending_autosaves();
    Q_INVOKABLE bool discard_text_document(const QString& document_id);
    Q_INVOKABLE bool discard_all_text_documents();
    // The caller passes the two revisions it last saw, so an edit based on outdated text can be
    // recognised. They are separate because the text can change while the binding stays the same.
    // A range is optional; pass nullopt when no part of the text is singled out.
    QVariantMap replace_text_source(const QString& view_id, quint64 expected_binding_revision,
                                    quint64 expected_content_revision, const QString& text,
                                    std::optional<std::pair<quint64, quint64>> range);
    Q_INVOKABLE QVariantMap request_text_view_recovery_draft_open(const QString& view_id);
    // The id lists are returned by value, so a caller can close documents while walking its copy.
    // An id in that copy may by then name a document that is gone, so each lookup still needs a
    // check.
    Q_INVOKABLE QStringList open_text_document_ids() const;
    Q_INVOKABLE QStringList open_text_view_ids(const QString& document_id) const;
    Q_INVOKABLE QStringList dirty_text_document_ids() const;
    bool all_dirty_documents_directly_saveable() const;
    QVariantList dirty_text_document_close_entries() const;
    void set_save_copy_reserved_paths(const QStringList& roots, const QStringList& files);
    // An empty optional means that no key could be made for the path. Callers must handle that
    // case before comparing keys, not treat it as a key that matches nothing.
    static std::optional<QString> save_copy_path_key(const QString& path);
    // Being static, it cannot see the lists stored by set_save_copy_reserved_paths, so the caller
    // hands them in. This lets a check run on its own copy of the lists, without a manager.
    static QString save_copy_reserved_path_error(const QString& path, const QStringList& roots,
                                                 const QStringList& files);
    // Whether the text control provider may act on the session.
    bool text_document_control_allowed(const QVX_text_document_session* session) const;
    // Bookmarks outside an editor: one document's lines under the identity of what they belong to.
    struct Bookmark_entry {
        QString path;
        QList<int> lines;
        quint64 revision = 0;
        QString identity;

        // Compares all four fields, the revision included, and the lines in order. Two entries
        // with lines {3, 9} but revisions 4 and 5 are unequal, and so are {3, 9} and {9, 3} at the
        // same revision. Code that only wants to know whether the lines differ must compare the
        // lines alone.
        bool operator==(const Bookmark_entry&) const = default;
    };
    using Bookmark_identity_resolver = std::function<QString(const QString&)>;
    void set_bookmarks_enabled(bool enabled);
    // The two functions work in opposite directions and are set together, so that an identity made
    // from a path can be turned back by the matching resolver. Replacing one means passing both
    // again.
    void set_bookmark_identity_resolvers(Bookmark_identity_resolver path_to_identity,
                                         Bookmark_identity_resolver identity_to_path);
    // Open documents' bookmarks and the catalogue of closed files' bookmarks.
    bool bookmarks_available() const;
    bool bookmark_workspace_available() const;
    quint64 bookmark_catalog_revision() const;
    quint64 closed_bookmark_revision() const;
    bool bookmark_navigation_allowed(const QVX_text_document_session* session) const;
    bool bookmark_mutation_allowed(const QVX_text_document_session* session) const;
    void set_bookmark_line_alignment(qvx::text::Bookmark_line_alignment alignment);
    qvx::text::Bookmark_line_alignment bookmark_line_alignment() const;
    QString bookmark_identity_for_path(const QString& path) const;
    void track_bookmarks(QVX_text_document_session* session);
    void adopt_closed_bookmarks(QVX_text_document_session* session);
    void retry_bookmark_adoption();
    void rebind_bookmarks(QVX_text_document_session* session, bool carry);
    void retain_failed_source_bookmarks(QVX_text_document_session* session, const QList<int>& lines);
    void retain_bookmarks_before_close(QVX_text_document_session* session);
    Bookmark_entry closed_bookmark_entry(QVX_text_document_session* session, const QList<int>& lines) const;
    void forget_bookmarks(const QString& identity);
    QVariantMap closed_bookmarks(const QString& identity, const QString& after_identity, int after_line,
                                 int limit, quint64 closed_revision) const;
    // Whether a closed bookmark could ever be listed; an addition it refuses is not taken in.
    using Closed_bookmark_admission =
        std::function<bool(const QString& identity, const QString& path, int line)>;
    // The present flag selects between adding and removing the line. The admission function is
    // empty by default, and calling an empty std::function throws std::bad_function_call, so it
    // must be tested before use.
    QVariantMap set_closed_bookmark(const QString& path, const QString& identity, int line, bool present,
                                    std::optional<quint64> expected_annotation_revision,
                                    const Closed_bookmark_admission& admission = {});
    // The catalogue as stored in the recovery workspace manifest.
    QJsonObject bookmark_capability(const QHash<QString, Bookmark_entry>& open,
                                    const QMap<QString, Bookmark_entry>& closed) const;
    QHash<QString, Bookmark_entry> restore_bookmark_capability(const QJsonValue& value);
    // Walks from the line to the next or previous bookmark across the open documents, in slices.
    bool navigate_bookmark(QVX_text_document_session* session, const QString& view_id, int line,
                           bool forward);
    // Told how many steps each slice of a walk took.
    using Bookmark_navigation_observer = std::function<void(int steps)>;
    void set_bookmark_navigation_observer(Bookmark_navigation_observer observer);
    QList<QVX_text_document_session*> source_attribution_sessions() const;
    // The recovery workspace: restore attaches the manager to a locked directory once, before any document.
    struct Workspace_state;
    // As nested types, these structs may use the manager's private members, its implementation
    // pointer included, without a friend declaration. They stay incomplete here, so other code can
    // pass them only by pointer or reference.
    struct Workspace_capture;
    using Restore_admission =
        std::function<bool(const QJsonObject& metadata, const QByteArray& current_bytes)>;
    bool restore_workspace(const QString& directory);
    void set_text_workspace_restore_admission(Restore_admission admission);
    bool workspace_configured() const;
    QString workspace_error_text() const;
    Q_INVOKABLE QVariantMap text_view_state(const QString& view_id) const;
    Q_INVOKABLE void set_text_view_state(const QString& view_id, const QVariantMap& state);
    // Checkpoints follow changes after a quiet delay; requests are answered by
    // text_workspace_checkpoint_ready.
    void begin_workspace_checkpoint();
    // The delay in ms the checkpoint timer runs with, -1 while it is stopped.
    int workspace_checkpoint_delay() const;
    // Keep the id of the request: the ready signal, the check for being current and the release
    // all refer to a checkpoint by it. Release it once the result is no longer needed.
    Q_INVOKABLE QVariantMap request_text_workspace_checkpoint();
    Q_INVOKABLE bool text_workspace_checkpoint_is_current(const QString& request_id) const;
    Q_INVOKABLE void release_text_workspace_checkpoint(const QString& request_id);
    // Told range requests, captured bytes, written records and record bytes as each checkpoint ends.
    using Checkpoint_statistics_observer = std::function<void(quint64 range_requests, quint64 captured_bytes,
                                                              quint64 written_records, quint64 record_bytes)>;
    void set_checkpoint_statistics_observer(Checkpoint_statistics_observer observer);
    // The application is closing: no open, reload or close is accepted and pending acquisitions lapse.
    void set_text_workspace_close_pending(bool pending);
    // Closes held by the workspace until a checkpoint without them is stored.
    bool workspace_close_is_ready(QVX_text_document_session* session, const QString& view_id);
    bool workspace_view_close_pending(const QVX_text_document_session* session, const QString& view_id) const;
    int workspace_remaining_view_count(const QVX_text_document_session* session) const;
    bool workspace_document_close_pending(const QVX_text_document_session* session) const;
    bool has_pending_text_workspace_closes() const;

    // Asynchronous saves, save batches and copies.
    Q_INVOKABLE QVariantMap request_text_view_save(const QString& view_id, const QString& path = {});
    // Unlike the invokable save above, this form carries an override of the manager-wide save
    // admission for a single request. It is not invokable, so QML cannot pass that override.
    QVariantMap request_text_save_for_view(const QString& view_id, const QString& path,
                                           bool admission_override);
    // The path choice is passed in as a function, so this interface depends on no particular
    // dialog, and a test can supply a fixed answer.
    QVariantMap request_text_view_save_as(const QString& view_id, Save_path_picker picker);
    void set_text_save_admission(bool admitted);
    bool text_save_admission() const;
    Q_INVOKABLE bool cancel_text_view_save(const QString& request_id);
    Q_INVOKABLE bool text_view_save_is_current(const QString& request_id) const;
    void cancel_text_saves();
    // Not const, as with workspace_close_is_ready: treat it as a step in closing a view, not as a
    // query that can be repeated anywhere without effect.
    bool text_close_save_is_settled(QVX_text_document_session* session, const QString& view_id);
    // The hook runs on a save worker, not on the GUI thread. It must not touch sessions, the model
    // or other GUI-thread state, and whatever it shares with a test needs synchronisation.
    // Blocking in it holds that save at the given stage.
    void set_text_save_stage_hook(Save_stage_hook hook);
    QVariantMap request_text_save_batch(bool autosave_only, Save_path_picker picker);
    Q_INVOKABLE QVariantMap request_text_autosave_flush();
    Q_INVOKABLE QVariantMap request_save_all_text_documents();
    QVariantMap request_save_all_text_documents(Save_path_picker picker);
    Q_INVOKABLE bool cancel_text_save_batch(const QString& request_id);
    Q_INVOKABLE bool text_save_batch_is_current(const QString& request_id) const;
    Q_INVOKABLE void release_text_save_batch(const QString& request_id);
    Q_INVOKABLE QVariantMap request_text_view_copy(const QString& view_id, const QString& path);
    Q_INVOKABLE bool cancel_text_view_copy(const QString& request_id);
    // Takes a view id, whereas cancel_text_view_copy takes a request id. Both are plain QString
    // values, so the compiler will not notice if they are swapped.
    void cancel_text_copies(const QString& view_id);
    void acknowledge_text_save_conflict(QVX_text_document_session* session, bool file_exists);

    // Recovery drafts and conflict draft retention.
    void discover_recovery_draft(QVX_text_document_session* session);
    bool recovery_draft_directory_is_busy(const QString& directory) const;
    // False only when the session is not registered here; the session then keeps its draft itself.
    bool request_conflict_draft_retention(QVX_text_document_session* session, bool unconditional);
    // A draft of exactly the session's present text is on disk.
    bool conflict_draft_retention_is_current(const QVX_text_document_session* session,
                                             bool unconditional_allowed) const;
    // True when the close must wait until the draft is written and verified; the retention closes then.
    bool defer_close_for_conflict_retention(QVX_text_document_session* session, const QString& view_id);
    void retire_session_conflict_draft_retention(const QVX_text_document_session* session);

    // Document retirement.
    QVariantMap begin_text_document_retirement(const QString& path, const QString& directory,
                                               QList<QString> paths);
    // Second half of the retirement started by begin_text_document_retirement, matched by the
    // request id. Until it is called, the retirement is open and text_retirement_blocks_path can
    // hold back its paths, so a caller needs to finish on its failure paths too, choosing there
    // whether the documents close.
    QVariantMap finish_text_document_retirement(const QString& request_id, bool close_documents);
    static bool retirement_contains_path(const QString& candidate, const QString& exact_path,
                                         const QString& directory, const QList<QString>& paths);
    bool text_retirement_blocks_path(const QString& path) const;
    bool text_document_retirement_pending(const QVX_text_document_session* session) const;

    // Closing.
    Q_INVOKABLE bool close_text_view(const QString& view_id);
    Q_INVOKABLE bool close_text_document(const QString& document_id);
    // The handler gets a callback taking a bool besides returning one, so it can answer after it
    // has returned, for instance once a user has decided. By then the session pointer may be
    // stale, so a late answer should rely on the view id and the callback.
    void set_final_text_view_close_handler(Final_view_close_handler handler);

    // Identities and open options.
    static QString path_identity_key(const QString& path);
    static QString recorded_bookmark_path_key(const QString& path);
    static QString base_name_for_path(const QString& path);
    static QString make_title_for_path(const QString& path);
    static QString make_document_id(const QString& key);
    static QString make_untitled_document_id(quint64 serial);
    // The serial is what separates the views of one document: D with serials 1 and 2 has to give
    // two ids. Never reuse a serial for the same document while an earlier view id may still be
    // held.
    static QString make_view_id(const QString& document_id, quint64 serial);
    static QString make_panel_object_name(const QString& view_id);
    static Requested_mode requested_mode_from_options(const QVariantMap& options);
    static bool requested_read_only_from_options(const QVariantMap& options);
    static bool force_new_tab_from_options(const QVariantMap& options);
    static bool autosave_from_options(const QVariantMap& options);
    static bool activate_from_options(const QVariantMap& options);
    static QString explicit_title_from_options(const QVariantMap& options);
    static QString placement_key_from_options(const QVariantMap& options);
    // The fallback is a parameter, so each caller decides which limit applies when the options
    // give none. The 64-bit type matters: a limit of 3221225472 bytes (3 GiB) does not fit a
    // 32-bit int, whose maximum is 2147483647.
    static qint64 maximum_file_bytes_from_options(const QVariantMap& options, qint64 fallback);
    static QString resolve_mode_for_path(const QString& path, Requested_mode requested,
                                         bool force_large_read_only);
    // Expects the resolved mode string, not the requested enum, so resolve_mode_for_path has to
    // run first. Otherwise an automatic request would have no concrete mode to compare with the
    // session's.
    static bool session_policy_matches_request(const QVX_text_document_session* session, const QString& mode,
                                               bool autosave, qint64 maximum_file_bytes);

Q_SIGNALS:
    // Signals reach every connected receiver, so each one must compare request_id with the id of
    // its own request and ignore the others. The same holds for the other _ready signals.
    void text_document_open_ready(QString request_id, QVariantMap result);
    void text_view_reload_ready(QString request_id, QVariantMap result);
    void text_acquisitions_changed();
    void active_document_id_changed();
    void active_view_id_changed();
    void text_view_presentation_requested(QString view_id);
    void dirty_documents_changed();
    void text_view_copy_ready(QString request_id, QVariantMap result);
    void text_view_save_ready(QString request_id, QVariantMap result);
    void text_save_batch_ready(QString request_id, QVariantMap result);
    // Carries a raw session pointer. Over a queued connection the receiver may run after the
    // session has been closed, so use a direct connection or check that the session still exists.
    void source_attribution_demand_changed(QVX_text_document_session* session);
    void source_attribution_activated(QVX_text_document_session* session, QString identity,
                                      qulonglong request_id);
    void workspace_configured_changed();
    void workspace_error_text_changed();
    void text_workspace_checkpoint_ready(QString request_id, QVariantMap result);

private:
    // Lets the private struct reach the manager's private section and the protected members
    // inherited from QObject, which a separately defined struct could not use.
    friend struct QVX_text_document_manager_private;
    // Constness does not pass through unique_ptr: a const method can still change the struct
    // behind it, and the compiler will not object. Keeping the const queries free of visible
    // changes is up to whoever edits them.
    std::unique_ptr<QVX_text_document_manager_private> d;
};
