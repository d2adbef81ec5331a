/*
 * Keeps the text document manager's state and declares the steps behind its opens, saves, copies,
 * closes, disk observation, draft retention, bookmarks and workspace checkpoints. An operation
 * lives in a shared record that is passed from step to step, so the record stays alive while a
 * posted step or a worker still holds it. The records pair a QPointer to the session with revision
 * numbers noted earlier, and the predicates named for being current compare such notes with the
 * live state before a result is applied. Sessions and views are found through hashes by id and
 * path key, which the steps share. Work that crosses threads carries its own copies of the inputs
 * and a shared atomic cancel flag.
 */
#pragma once

#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"
#include "text/qvx_text_document_session.h"
#include "text/retention_work.h"

#include "filesystem_observation/qt_delivery.h"
#include "filesystem_observation/service.h"
#include "quillpane/quillpane_item.h"
#include "text/workspace_store.h"

#include <QDateTime>
#include <QHash>
#include <QLockFile>
#include <QMetaObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QTimer>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

// What a checkpoint relied on for one session; stale once the session, its revisions or its editor move.
struct Workspace_source {
    // Holds no ownership: it turns null when the session is destroyed, so a source can outlive its
    // session without dangling.
    QPointer<QVX_text_document_session> session;
    std::uint64_t content_revision = 0;
    std::uint64_t annotation_revision = 0;
    // The braces zero all three elements, so a stamp that was not filled in holds zeros and not
    // indeterminate values.
    std::array<std::uint64_t, 3> editor_stamp{};
    // Shared ownership keeps the fence object alive for as long as a source, receipt or capture
    // refers to it.
    std::shared_ptr<Quillpane_item::Save_fence> save_fence;

    static Workspace_source of(QVX_text_document_session* session);
    // Const, so the check cannot refresh the stored numbers. A stale source has to be replaced by
    // a new one from of().
    bool is_current() const;
};

// Outlives the capture it came from, since Workspace_state keeps receipts in a table of their own.
// The sources let a later question be answered by checking the sessions again, not by trusting
// that a checkpoint once succeeded.
struct Workspace_receipt {
    quint64 serial = 0;
    QHash<QString, Workspace_source> sources;
};

// A close held until a checkpoint stores the workspace without it; an empty view id closes the document.
struct Workspace_close {
    QString document_id;
    QString view_id;

    // Compares both ids, so closing one view and closing its whole document stay different
    // entries: {"d", "v"} is not equal to {"d", ""}. List searches for an already queued close
    // rely on this.
    bool operator==(const Workspace_close&) const = default;
};

// One checkpoint, shared by its GUI-thread steps and its commit task.
struct QVX_text_document_manager::Workspace_capture {
    quint64 serial = 0;
    QList<QString> request_ids;
    QList<Workspace_close> closes;
    QJsonObject manifest;
    QHash<QString, Workspace_source> sources;
    QHash<QString, Workspace_source> closing_sources;
    // The capture's own copy of the counts. If it holds 4 for a document and an edit raises the
    // live count to 5 during the commit, only 4 may be credited as stored, and the document still
    // counts as changed.
    QHash<QString, quint64> change_counts;
    QHash<QString, qvx::text::workspace::Record> records;
    QHash<QString, QList<QByteArray>> slices;
    QList<QString> text_documents;
    // Together with text_offset this is the cursor into text_documents. It has to live in the
    // capture because the text is taken in slices over several GUI-thread turns, and a local
    // variable would be lost between them.
    int text_index = 0;
    qint64 text_offset = 0;
    bool superseded = false;
    // A flag and not a counter: it can tell that a retry took place, not how many.
    bool retried = false;
    // Filled by the commit task and needed afterwards by the finishing step, so it must not be
    // read before that task has ended.
    qvx::text::workspace::Commit_result result;
    bool bookmarks_live = false;
    QHash<QString, QVX_text_document_manager::Bookmark_entry> open_bookmarks;
    // The same map type as closed_catalogue, so taking it over is an implicitly shared copy. Later
    // edits to the live catalogue detach it and leave the captured one as it was.
    QMap<QString, QVX_text_document_manager::Bookmark_entry> closed_bookmarks;
    QHash<QString, QString> closed_identities;
    QList<QString> bookmark_documents;
    int bookmark_index = 0;
    // The bookmark cursor counts lines from 1, while bookmark_index counts documents from 0.
    // Moving on to another document has to put this back to 1, not 0.
    int bookmark_line = 1;
    QList<int> bookmark_lines;
    quint64 range_requests = 0;
    quint64 captured_bytes = 0;
    quint64 written_records = 0;
    quint64 record_bytes = 0;
};

// The manager's recovery workspace, created by the restore; lives until the manager is destroyed.
struct QVX_text_document_manager::Workspace_state {
    QString directory;
    QString error_text;
    // Destroying a QLockFile releases its lock, so the directory stays locked no longer than this
    // state exists. Replacing the pointer gives up the old lock.
    std::unique_ptr<QLockFile> lock;
    QTimer* checkpoint_timer = nullptr; // child of the manager
    bool unavailable = false;
    bool restoring = false;
    // Starts at 1, while the serials in receipts and captures default to 0, so an unfilled serial
    // stays below the live one.
    quint64 change_serial = 1;
    quint64 next_request_number = 1;
    QHash<QString, quint64> change_counts;
    // Set against change_counts to tell which documents still differ from what is stored. It may
    // only advance to counts a capture carried, never straight to the live ones, or edits made
    // during a commit would be lost from the next checkpoint.
    QHash<QString, quint64> committed_change_counts;
    QHash<QString, std::uint64_t> tracked_revisions;
    QHash<QString, QJsonObject> tracked_metadata;
    QHash<QString, QString> record_names;
    QHash<QString, QVariantMap> view_states;
    // Requests and pending_closes wait here until a capture takes them into its own lists. What
    // arrives after that belongs to a later checkpoint, because the running one did not see the
    // state it asks about.
    QList<QString> pending_requests;
    QHash<QString, Workspace_receipt> receipts;
    QList<Workspace_close> pending_closes;
    // A single slot, so one checkpoint is tracked at a time; null means none is. The commit task
    // can hold the same capture, so clearing the slot does not destroy data still in use.
    std::shared_ptr<QVX_text_document_manager::Workspace_capture> capture;
};

// A declaration is enough here, since the type is used only through references and shared_ptr,
// whose deleter is fixed where the object is created.
struct Bookmark_navigation;

struct QVX_text_document_manager_private {
    // A location taken out of use: one exact path, one directory tree and further exact paths.
    struct Text_retirement {
        QString path;
        // With directory "/w/a" the file "/w/a/b/c.txt" is covered without being listed, whereas
        // path and paths match whole paths only.
        QString directory;
        QList<QString> paths;
        QList<QString> document_ids;
    };

    // One pending open or reload.
    struct Text_acquisition {
        QString request_id;
        QString path;
        QVariantMap options;
        QVX_text_document_manager::Prepare_hook prepare_hook;
        QVX_text_document_manager::Finish_hook finish_hook;
        QVX_text_document_manager::Read_hook read_hook;
        QHash<QString, QString> loaded_document_ids;
        // QPointers, unlike the raw pointers in sessions_by_document_id: an entry whose session is
        // destroyed while the acquisition is pending reads as null.
        QHash<QString, QPointer<QVX_text_document_session>> indexed_sessions;
        QHash<QString, qint64> session_maximum_file_bytes;
        QPointer<QVX_text_document_session> session;
        QString document_id;
        QString view_id;
        QString mode;
        qint64 maximum_file_bytes = 0;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        // Untracked and not owned, so it serves for an identity comparison and cannot tell that
        // the document is gone. An address can be reused by a later object, which is why the
        // revisions beside it are needed too.
        void* document_pointer = nullptr;
        bool read_only = false;
        bool autosave = false;
        bool reload = false;
        // A plain bool, unlike the atomic flags in the save and copy records. Reading it on a
        // worker while the GUI thread sets it would be a data race.
        bool cancelled = false;
        bool retention_requested = false;
        // A Connection handle does not disconnect when it is destroyed. This one and the destroyed
        // connection have to be cut explicitly once the wait is over, or a later signal could run
        // the completion again.
        QMetaObject::Connection retention_connection;
        QMetaObject::Connection retention_destroyed_connection;
        // A copy by value, so later changes to the text_retirements table do not alter what this
        // acquisition goes by.
        QList<Text_retirement> retirements;
    };

    // What the worker hands back: the prepared document (none when preparation threw) and a result map.
    struct Acquisition_result {
        // Shared and const, so a reload that has to wait for a draft can run its completion again
        // with the same prepared document and need not read the file anew.
        std::shared_ptr<const qvx::Prepared_text_document> prepared;
        QVariantMap result;
    };

    // One close of a last view that the final-view handler took over.
    struct Final_text_view_close {
        // Kept in the shared record so that the completion can tell whether this close has already
        // been dealt with, should it be reached more than once.
        bool completed = false;
        bool view_count_changed = false;
        std::uint64_t native_content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        QMetaObject::Connection view_count_connection;
    };

    // One asynchronous save. Fixed fields are written on the GUI thread before the workers read them;
    // the workers drain the slices and read the cancel flag.
    struct Text_save_request {
        QString request_id;
        QString document_id;
        QString view_id;
        QString file_path;
        QString target_path;
        QString recovery_storage_directory;
        QStringList reserved_directories;
        QStringList reserved_paths;
        QString save_baseline_path;
        QString path_key;
        // Kept apart from path_key because knowing a key and holding the claim on it are different
        // things. Releasing by key alone could free a claim that another save holds.
        bool claimed_path_key = false;
        QPointer<QVX_text_document_session> session;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        std::shared_ptr<Quillpane_item::Save_fence> save_fence;
        void* document_pointer = nullptr;
        bool has_utf8_bom = false;
        QString newline_mode;
        bool loaded_file_exists = false;
        // Needed beside loaded_capture because an empty file also yields an empty byte array: the
        // flag separates "captured and empty" from "not captured".
        bool has_loaded_capture = false;
        QByteArray loaded_capture;
        QByteArray loaded_content_fingerprint;
        qint64 total_bytes = 0;
        qint64 captured_bytes = 0;
        // First in, first out, so the text is rebuilt in the order it was captured. Draining
        // empties the queue, so the payload can be taken from it only once.
        QQueue<QByteArray> slices;
        // The initializer runs for each new request, giving each its own flag. Copying a request
        // would share the flag, and cancelling one would then cancel both.
        std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
        QVX_text_document_manager::Save_stage_hook stage_hook;
    };

    // The editor state a save or a batch relies on.
    struct Text_save_fence {
        // Repeats the identity fields of Text_save_request without its slices and loaded bytes, so
        // a finished save or a batch can still be checked later without keeping the text in
        // memory.
        QPointer<QVX_text_document_session> session;
        QString document_id;
        QString view_id;
        QString file_path;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        std::shared_ptr<Quillpane_item::Save_fence> save_fence;
        void* document_pointer = nullptr;
        bool has_utf8_bom = false;
    };

    // What the save workers found and did.
    struct Text_save_snapshot {
        // Passed along the save's steps beside the request: the request says what was asked, this
        // says what was found on disk and done about it.
        QString path;
        QString path_key;
        QString recovery_draft_directory;
        QString file_name;
        QString error;
        QByteArray payload;
        QByteArray payload_fingerprint;
        QByteArray disk_bytes;
        QByteArray retired_baseline_bytes;
        QDateTime modified_at;
        qint64 size = 0;
        bool same_path = false;
        bool existed = false;
        bool exists = false;
        bool conflict = false;
        bool committed = false;
    };

    // One save over several documents. scan_text_save_batch gathers the single saves, and
    // settle_text_save_batches is given the result of each as it ends. The batch is complete once
    // collection is done and no request id is pending.
    struct Text_save_batch {
        QString request_id;
        // A set, so an id entered twice is still waited for once and a single removal clears it.
        QSet<QString> pending_request_ids;
        // Starts true and is turned false by a failure, so a batch that had nothing to save counts
        // as saved.
        bool saved = true;
        // Guards against settling early. If the first save ends before the second has been added,
        // pending_request_ids is empty for a moment, and without this flag the batch would look
        // complete.
        bool collection_done = false;
        bool settled = false;
        bool release_requested = false;
        bool autosave_only = false;
        bool cancelled = false;
        QString error;
        QHash<QString, Text_save_fence> fences;
    };

    // One Save Copy; the worker reads the fixed fields, the slices and the two flags.
    struct Text_copy_request {
        QString request_id;
        QString document_id;
        QString view_id;
        QString source_path;
        QString target_path;
        QStringList reserved_roots;
        QStringList reserved_files;
        QPointer<QVX_text_document_session> session;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        void* document_pointer = nullptr;
        bool utf8_bom = false;
        std::shared_ptr<std::atomic_bool> cancel = std::make_shared<std::atomic_bool>(false);
        std::shared_ptr<std::atomic_bool> durable = std::make_shared<std::atomic_bool>(false);
        // The copy's goal, with captured as its progress. For an empty document both are 0 from
        // the start, so the capture is complete without a slice.
        qint64 length = 0;
        qint64 captured = 0;
        std::deque<QByteArray> slices;
    };

    // One registration job's result; destroyed on the worker pool, which releases the subscription there.
    struct Observation_registration {
        qvx::filesystem_observation::Subscription subscription;
        QString error;
    };

    // One observed document; destroyed on the worker pool.
    struct Document_observation {
        QString path;
        QPointer<QVX_text_document_session> session;
        std::shared_ptr<qvx::filesystem_observation::Qt_delivery> delivery;
        std::shared_ptr<Observation_registration> registration;
        // Room for one delivery only. Those that arrive while a check runs or a write is awaited
        // have to be combined or replaced here, not queued.
        std::optional<qvx::filesystem_observation::Delivery> pending_delivery;
        // Handed to finish_document_observation_check as it stood when the check began. If the
        // check carries 3 and the record has reached 4, something arrived meanwhile and the result
        // may describe an older file.
        std::uint64_t delivery_count = 0;
        // Starts true because the record exists before its registration job has reported back.
        bool registration_pending = true;
        bool check_running = false;
        bool waiting_for_write = false;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };

    // The draft that keeps one document's unsaved text while it conflicts with the disk; destroyed on the
    // worker pool. The capture fields say which state of the text the slices and the draft hold.
    struct Conflict_draft_retention {
        QString document_id;
        QPointer<QVX_text_document_session> session;
        QString source_path;
        QString draft_directory;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        bool utf8_bom = false;
        bool running = false;
        // Remembers a request made while running is set, so that one run follows another and two
        // never work on the same slices.
        bool restart_requested = false;
        bool retained = false;
        bool close_verified = false;
        // The fingerprint of the draft's content, against which a close can verify that the draft
        // on disk still holds the text before the editor's copy is given up.
        QByteArray draft_fingerprint;
        QStringList close_view_ids;
        bool close_document = false;
        bool unconditional = false;
        // The close_ fields note the state a close was asked for, separate from the capture fields
        // above. The text can move on between the two, and a draft of one state does not justify
        // closing another.
        std::uint64_t close_content_revision = 0;
        std::uint64_t close_native_binding_revision = 0;
        std::uint64_t close_native_content_revision = 0;
        QString close_path;
        QString close_directory;
        bool close_utf8_bom = false;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        void* document = nullptr;
        qint64 text_length = 0;
        qint64 copied = 0;
        std::deque<QByteArray> slices;
    };
    using Retention = std::shared_ptr<Conflict_draft_retention>;

    explicit QVX_text_document_manager_private(QVX_text_document_manager* manager);

    // Tables.
    QString make_unique_document_id(const QString& key);
    void register_session(QVX_text_document_session* session);
    // Has to follow each change of a document's path. With a stale entry, opening the new path
    // would miss the open document, and opening the old one would find the wrong document.
    void update_document_path_index(const QString& document_id, const QString& path);
    void refresh_view(const QString& view_id);
    void refresh_document_views(const QString& document_id);
    void remove_view_record(const QString& view_id);
    // Belongs after remove_view_record: a session whose last view is still listed counts as used.
    void remove_session_if_unused(QVX_text_document_session* session);
    // After a synchronous save or discard took a new baseline: a settle sample of the old one is dropped,
    // the path is refiled and observed, and the rows are refreshed.
    void refile_after_disk_baseline(const QString& document_id, const QString& path);
    bool session_is_registered(const QVX_text_document_session* session, const QString& document_id) const;

    // Acquisitions.
    QVariantMap enter_acquisition(const std::shared_ptr<Text_acquisition>& acquisition);
    // Starts the worker's part. Its outcome comes back through finish_text_acquisition, which
    // checks that the acquisition is still current before apply_open or apply_reload touches a
    // session.
    void begin_text_acquisition(const std::shared_ptr<Text_acquisition>& acquisition);
    void finish_text_acquisition(const std::shared_ptr<Text_acquisition>& acquisition,
                                 std::shared_ptr<const qvx::Prepared_text_document> prepared,
                                 QVariantMap result);
    bool text_acquisition_is_current(const Text_acquisition& acquisition) const;
    bool text_open_source_is_current(const Text_acquisition& acquisition,
                                     const qvx::Prepared_text_document& prepared) const;
    bool text_open_policy_matches(const Text_acquisition& acquisition,
                                  const qvx::Prepared_text_document& prepared) const;
    // False while the reload waits for a draft of the unsaved text; the completion runs again later.
    bool apply_reload(const std::shared_ptr<Text_acquisition>& acquisition,
                      const std::shared_ptr<const qvx::Prepared_text_document>& prepared,
                      QVariantMap& result);
    void rerun_text_acquisition_later(const std::shared_ptr<Text_acquisition>& acquisition,
                                      const std::shared_ptr<const qvx::Prepared_text_document>& prepared,
                                      const QVariantMap& result);
    // Takes the acquisition by plain reference and returns nothing, since an open finishes within
    // the call. apply_reload needs the shared_ptr because it may have to be resumed later.
    void apply_open(Text_acquisition& acquisition, const qvx::Prepared_text_document& prepared,
                    QVariantMap& result);

    // Closing.
    // Whether unsaved text of a closing last view is safe; false when the close must wait or stay refused.
    bool settle_close_drafts(QVX_text_document_session* session, const QString& view_id);
    bool intercept_final_text_view_close(QVX_text_document_session* session, const QString& view_id);
    // The session comes as a QPointer because it may be destroyed before the final-view handler
    // answers. The content revision and the record's native revisions tell whether the text
    // changed while the answer was awaited.
    void complete_final_text_view_close(const QString& view_id,
                                        const std::shared_ptr<Final_text_view_close>& record,
                                        QPointer<QVX_text_document_session> session,
                                        std::uint64_t content_revision, const QVariantMap& source,
                                        bool history, bool proceed);
    void forget_final_text_view_closes();

    // Saves.
    QVX_text_document_session* session_for_request(const QString& document_id, const QString& view_id) const;
    Text_save_fence capture_text_save_fence(QVX_text_document_session* session,
                                            const Text_save_request* request) const;
    bool text_save_fence_is_current(const Text_save_fence& fence) const;
    bool text_save_source_is_current(const Text_save_request& request) const;
    // Takes the shared_ptr so that the object itself can be compared with the entry in
    // text_save_requests, which an id alone would not allow.
    bool text_save_request_is_live(const std::shared_ptr<Text_save_request>& request) const;
    bool cancel_save_request(Text_save_request& request);
    // The save runs through capture, prepare, claim, write, finish and complete, each step handing
    // the same request on. Capturing in slices returns control to the event loop between them, so
    // the source has to be checked again at every slice.
    void capture_text_save_slice(const std::shared_ptr<Text_save_request>& request);
    void prepare_text_save(const std::shared_ptr<Text_save_request>& request);
    // Stands between prepare and write because the path key is known only once the target was
    // examined, and must be held before bytes are written. Otherwise two saves reaching one file
    // by different spellings could overlap.
    void claim_text_save_path(const std::shared_ptr<Text_save_request>& request,
                              const std::shared_ptr<Text_save_snapshot>& snapshot);
    void write_text_save(const std::shared_ptr<Text_save_request>& request,
                         const std::shared_ptr<Text_save_snapshot>& snapshot);
    void finish_text_save(const std::shared_ptr<Text_save_request>& request,
                          const std::shared_ptr<Text_save_snapshot>& snapshot);
    // Session flags the finish cleared without signals, announced once the save point is acknowledged.
    struct Finish_flags {
        bool file_was_absent = false;
        bool changed_on_disk = false;
        bool autosave_blocked = false;
    };
    // The flags come by value because the finish has already cleared them on the session, so their
    // earlier values can no longer be read there when the signals are due.
    void complete_text_save(const std::shared_ptr<Text_save_request>& request,
                            const std::shared_ptr<Text_save_snapshot>& snapshot, bool acknowledged,
                            Finish_flags flags);
    void register_close_after_save(const QString& request_id, const QString& view_id,
                                   const QString& document_id);
    bool any_live_save_of(const QVX_text_document_session* session, QString* request_id) const;
    // Runs some time after the autosave was armed, so the session may be null or filed under
    // another id by then; both are passed to allow that check.
    void on_autosave_due(const QPointer<QVX_text_document_session>& session, const QString& document_id);

    // Save batches.
    void scan_text_save_batch(const std::shared_ptr<Text_save_batch>& batch,
                              const QVX_text_document_manager::Save_path_picker& picker);
    // Looks beyond one batch, since the same request id can be pending in several.
    void settle_text_save_batches(const QString& request_id, const QVariantMap& result);

    // Save Copy.
    bool text_copy_source_is_current(const Text_copy_request& request) const;
    void copy_text_document_slice(const std::shared_ptr<Text_copy_request>& request);
    void finish_text_copy(const std::shared_ptr<Text_copy_request>& request, const QString& path,
                          bool created, bool copied, const QString& error);

    // Observation of open documents.
    void remove_document_observation(const QString& document_id);
    // Compares the record as well as the id. After a document's observation is replaced, late
    // results of the old record still carry the same id and must be dropped.
    bool document_observation_is_current(const QString& document_id,
                                         const std::shared_ptr<Document_observation>& record) const;
    void handle_document_observation(const QString& document_id,
                                     const std::shared_ptr<Document_observation>& record,
                                     qvx::filesystem_observation::Delivery delivery);
    // The registration arrives as its own argument because the record may have been removed while
    // the job ran. The subscription then still has to be let go on the worker pool.
    void finish_document_observation_registration(const QString& document_id,
                                                  const std::shared_ptr<Document_observation>& record,
                                                  std::shared_ptr<Observation_registration> registration);
    // Runs one check at a time: it hands over to the worker, whose result returns through
    // finish_document_observation_check. While a save of the document is writing, the check is
    // deferred, so that the manager's own write is not taken for an external change.
    void process_document_observation(const QString& document_id,
                                      const std::shared_ptr<Document_observation>& record);
    void defer_document_observation_for_write(const QString& document_id,
                                              const std::shared_ptr<Document_observation>& record);
    void process_document_observation_on_worker(const QString& document_id,
                                                const std::shared_ptr<Document_observation>& record);
    void finish_document_observation_check(const QString& document_id,
                                           const std::shared_ptr<Document_observation>& record,
                                           const std::shared_ptr<qvx::text::Retention_snapshot>& snapshot,
                                           const QString& path,
                                           const QVX_text_document_session::disk_state_t& disk_state,
                                           const QByteArray& fingerprint, std::uint64_t binding_revision,
                                           std::uint64_t delivery_count);
    void process_external_change_settle_timer();
    int settle_external_change_sample(QVX_text_document_session* session, bool exists,
                                      const QDateTime& modified, qint64 size);
    void resume_document_observation_after_write(const QPointer<QVX_text_document_session>& session,
                                                 const QString& document_id);

    // Recovery drafts and conflict draft retention.
    bool conflict_draft_retention_is_registered(const Retention& retention) const;
    bool conflict_draft_retention_is_eligible(const Retention& retention) const;
    bool retention_guard(const Retention& retention);
    bool retention_capture_matches(const Conflict_draft_retention& retention,
                                   const QVX_text_document_session& session) const;
    // Binds the step to a shared_ptr of the retention, keeping the record alive until the step
    // runs. Steps posted this way must have exactly this signature and must check their guard
    // anew, since anything may have changed in between.
    void post_retention_step(const Retention& retention,
                             void (QVX_text_document_manager_private::*step)(const Retention&));
    void begin_conflict_draft_retention(const Retention& retention);
    void copy_conflict_draft_retention(const Retention& retention);
    void write_conflict_draft_retention(const Retention& retention);
    // The run's cancel flag is passed apart from the retention, whose own flag may belong to a
    // newer run by now. Comparing the two pointers tells a late result of an old run from the
    // current one.
    void finish_conflict_draft_copy(const Retention& retention,
                                    const std::shared_ptr<std::atomic<bool>>& cancel,
                                    const std::shared_ptr<qvx::text::Retention_snapshot>& snapshot);
    void verify_conflict_retention_close(const Retention& retention, bool unconditional_allowed);
    void
    finish_conflict_retention_verification(const Retention& retention,
                                           const std::shared_ptr<std::atomic<bool>>& cancel,
                                           const QByteArray& expected, bool unconditional_allowed,
                                           const std::shared_ptr<qvx::text::Retention_snapshot>& snapshot);
    void verify_waiting_conflict_retention_close(const Retention& retention);
    void complete_conflict_retention_close(const Retention& retention);
    void retire_conflict_draft_retention(const Retention& retention, bool notify);
    void cancel_conflict_draft_retentions();

    // Recovery workspace.
    void set_workspace_error(const QString& text);
    void mark_workspace_changed(const QString& document_id);
    void track_workspace_session(QVX_text_document_session* session);
    void workspace_session_changed(const QString& document_id);
    bool workspace_checkpoint_blocked() const;
    void
    prepare_workspace_record(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture,
                             const QString& document_id);
    // Puts the next slice off to a later turn of the event loop, so a large document does not
    // block the GUI thread for the whole capture.
    void
    schedule_workspace_slice(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture);
    void
    capture_workspace_slice(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture);
    bool
    capture_workspace_bookmarks(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture);
    void
    commit_workspace_capture(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture);
    void
    finish_workspace_checkpoint(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture);
    // With stored false the closes must not go through as if their text were kept, since the
    // workspace holds no checkpoint without them.
    void apply_workspace_closes(const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture,
                                bool stored);
    bool workspace_close_flag(const QVX_text_document_session* session) const;
    // A usable workspace stores unsaved text; an unavailable one stores nothing.
    bool workspace_keeps_text() const { return workspace && !workspace->unavailable; }
    bool fail_workspace_restore(const QString& text);
    bool lock_workspace(const QString& directory);

    // Bookmark catalogue and navigation.
    void bookmark_catalog_changed();
    void closed_bookmarks_changed();
    void cancel_bookmark_navigation();
    // Ends a running walk and outdates the reveal it may have scheduled.
    void drop_bookmark_navigation();
    void check_restored_bookmarks(QHash<QString, QVX_text_document_manager::Bookmark_entry>& open,
                                  const QHash<QString, qvx::text::workspace::Record>& records,
                                  const QHash<QString, QVX_text_document_session*>& sessions);
    void restore_session_bookmarks(QVX_text_document_session* session,
                                   const QVX_text_document_manager::Bookmark_entry& entry);
    // Carries the walk on from the position kept in the shared navigation, so a long search can be
    // split over several turns and abandoned between them.
    void continue_bookmark_navigation(const std::shared_ptr<Bookmark_navigation>& navigation);
    bool bookmark_navigation_start_valid(const Bookmark_navigation& navigation) const;
    void reveal_bookmark(const std::shared_ptr<Bookmark_navigation>& navigation,
                         QVX_text_document_session* found_session, int line, bool in_origin);

    // Document retirement.
    bool text_retirement_covers(const QString& candidate) const;
    bool session_busy_for_retirement(const QVX_text_document_session& session) const;

    QVX_text_document_manager* q;

    QHash<QString, std::shared_ptr<Text_acquisition>> text_acquisitions;
    QHash<QString, Text_retirement> text_retirements;
    bool retirement_closing = false;
    QHash<QString, Retention> conflict_draft_retentions;
    quint64 next_acquisition_serial = 1;
    bool acquisition_admission = true;
    QVX_text_document_manager::Final_view_close_handler final_text_view_close_handler;
    QHash<QString, std::shared_ptr<Final_text_view_close>> final_text_view_closes;
    // Names the one view whose close may pass the interception, so that completing a handled close
    // does not hand it to the handler a second time.
    QString final_close_bypass_view_id;
    // Raw pointers that do not notice destruction: an entry here or in sessions_by_view_id has to
    // be removed before its session is deleted.
    QHash<QString, QVX_text_document_session*> sessions_by_document_id;
    QHash<QString, QString> document_id_by_path_key;
    QHash<QString, QVX_text_document_session*> sessions_by_view_id;
    // Keeps the order that the hash sessions_by_view_id cannot give. Both must gain and lose a
    // view together.
    QStringList view_order;
    QVX_text_document_model* model = nullptr;
    std::shared_ptr<qvx::filesystem_observation::Service> observation_service;
    qvx::filesystem_observation::Configuration observation_configuration;
    QHash<QString, std::shared_ptr<Document_observation>> document_observations;
    QTimer* external_change_settle_timer = nullptr;
    QSet<QString> pending_external_change_settles;
    QHash<QString, QVX_text_document_manager::external_change_settle_sample_t> external_change_settle_samples;
    QString active_document_id_value;
    QString active_view_id_value;
    QString default_recovery_directory;
    QStringList save_copy_reserved_roots;
    QStringList save_copy_reserved_files;
    bool bookmarks_enabled = false;
    bool bookmark_catalogue_available = true;
    QMap<QString, QVX_text_document_manager::Bookmark_entry> closed_catalogue;
    quint64 bookmark_catalog_revision = 1;
    quint64 closed_bookmark_revision = 1;
    // Undefined is distinct from a JSON null, so "nothing retained" cannot be confused with a
    // retained null.
    QJsonValue retained_bookmark_capability = QJsonValue(QJsonValue::Undefined);
    QVX_text_document_manager::Bookmark_identity_resolver path_to_identity;
    QVX_text_document_manager::Bookmark_identity_resolver identity_to_path;
    std::shared_ptr<Bookmark_navigation> bookmark_navigation;
    // Outdates scheduled reveals by number. A reveal scheduled under 7 finds 8 after the walk is
    // dropped and does nothing, without having to be unscheduled.
    quint64 bookmark_navigation_generation = 0;
    QVX_text_document_manager::Bookmark_navigation_observer bookmark_navigation_observer;
    qvx::text::Bookmark_line_alignment bookmark_line_alignment;
    bool workspace_close_pending = false;
    bool applying_workspace_closes = false;
    quint64 next_untitled_serial = 1;
    quint64 next_document_serial = 1;
    quint64 next_view_serial = 1;
    // Null until a restore creates it, which is why workspace_keeps_text tests the pointer before
    // reading unavailable.
    std::shared_ptr<QVX_text_document_manager::Workspace_state> workspace;
    QVX_text_document_manager::Restore_admission restore_admission;
    QVX_text_document_manager::Checkpoint_statistics_observer checkpoint_statistics_observer;

    QHash<QString, std::shared_ptr<Text_save_request>> text_save_requests;
    // Outlives the entry in text_save_requests, so it can still be asked whether the editor holds
    // what a finished save wrote.
    QHash<QString, std::shared_ptr<Text_save_fence>> finished_text_save_fences;
    QHash<QString, std::shared_ptr<Text_save_batch>> text_save_batches;
    // A list for each key, since several views can wait to close on the same save; the document
    // table below holds one document id for each.
    QHash<QString, QStringList> close_views_after_save;
    QHash<QString, QString> close_document_after_save;
    quint64 next_text_save_id = 1;
    quint64 next_text_save_batch_id = 1;
    bool save_admission = true;
    QVX_text_document_manager::Save_stage_hook save_stage_hook;
    QHash<QString, std::shared_ptr<Text_copy_request>> text_copy_requests;
    quint64 next_copy_serial = 1;
};
