/*
 * Declares the state and operations of one text document: buffer access, disk baseline, saving,
 * autosave, recovery drafts, bookmarks and source attribution, with properties for QML bindings.
 * The data sits in a private object, and several properties share one change signal, so a setter
 * must emit the signal named in the property declaration and not one guessed from the property's
 * name. Loading installs text and baseline together; later edits are compared with that baseline
 * to find the dirty flag. A running save or workspace close turns several setters into silent
 * no-ops, so callers should read the value back where it matters.
 */
#pragma once

#include "text/qvx_text_document_view_descriptor.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

// Declarations are enough here, because these types appear only behind pointers and in the private
// pointer; code that uses their members includes the full headers.
class QVX_text_document_buffer;
class Quillpane_occurrences;
struct QVX_text_document_session_private;

namespace qvx {
struct Prepared_text_document;
}

namespace qvx::text {
// Also used as return and by-value parameter types, which a function declaration allows while they
// are incomplete. A caller needs the full definitions.
struct Attribution_entry;
struct Source_attribution;
struct Source_snapshot;
}

// One open text document, a file or an untitled text, shown in any number of views. GUI thread only.
// Operations that emit several signals stop silently when a slot deleted the session.
class QVX_text_document_session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString document_id READ document_id CONSTANT)
    Q_PROPERTY(QString file_path READ file_path NOTIFY file_path_changed)
    Q_PROPERTY(QString suggested_file_name READ suggested_file_name CONSTANT)
    Q_PROPERTY(bool markdown READ markdown NOTIFY file_path_changed)
    Q_PROPERTY(
        bool render_markdown READ render_markdown WRITE set_render_markdown NOTIFY render_markdown_changed)
    Q_PROPERTY(
        QString external_reload_auto_conf_key READ external_reload_auto_conf_key NOTIFY file_path_changed)
    Q_PROPERTY(bool external_reload_auto_required READ external_reload_auto_required NOTIFY
                   external_reload_auto_required_changed)
    Q_PROPERTY(QString title READ title WRITE set_title NOTIFY title_changed)
    Q_PROPERTY(QString display_title READ display_title NOTIFY display_title_changed)
    Q_PROPERTY(QString mode READ mode WRITE set_mode NOTIFY mode_changed)
    Q_PROPERTY(bool dirty READ dirty WRITE set_dirty NOTIFY dirty_changed)
    Q_PROPERTY(bool read_only READ read_only WRITE set_read_only NOTIFY read_only_changed)
    Q_PROPERTY(bool write_pending READ write_pending NOTIFY write_pending_changed)
    Q_PROPERTY(bool workspace_close_pending READ workspace_close_pending NOTIFY read_only_changed)
    Q_PROPERTY(bool autosave READ autosave NOTIFY autosave_changed)
    Q_PROPERTY(bool file_exists READ file_exists NOTIFY file_state_changed)
    Q_PROPERTY(bool external_file_present READ external_file_present NOTIFY external_file_present_changed)
    Q_PROPERTY(bool changed_on_disk READ changed_on_disk NOTIFY changed_on_disk_changed)
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)
    Q_PROPERTY(QString error_text READ error_text WRITE set_error_text NOTIFY error_text_changed)
    Q_PROPERTY(QStringList error_paths READ error_paths NOTIFY error_text_changed)
    Q_PROPERTY(QString newline_mode READ newline_mode WRITE set_newline_mode NOTIFY newline_mode_changed)
    Q_PROPERTY(
        QString active_view_id READ active_view_id WRITE set_active_view_id NOTIFY active_view_id_changed)
    Q_PROPERTY(int view_count READ view_count NOTIFY view_count_changed)
    Q_PROPERTY(bool can_save_in_place READ can_save_in_place NOTIFY save_state_changed)
    Q_PROPERTY(bool can_attempt_save_in_place READ can_attempt_save_in_place NOTIFY save_state_changed)
    Q_PROPERTY(QString save_block_reason READ save_block_reason NOTIFY save_state_changed)
    Q_PROPERTY(QString recovery_draft_path READ recovery_draft_path NOTIFY recovery_draft_changed)
    Q_PROPERTY(bool recovery_draft_pending READ recovery_draft_pending NOTIFY recovery_draft_changed)
    Q_PROPERTY(QString recovery_error_text READ recovery_error_text NOTIFY recovery_draft_changed)
    Q_PROPERTY(QStringList recovery_paths READ recovery_paths NOTIFY recovery_draft_changed)
    Q_PROPERTY(QString copy_error_text READ copy_error_text NOTIFY copy_error_text_changed)
    Q_PROPERTY(bool bookmarks_enabled READ bookmarks_enabled CONSTANT)
    Q_PROPERTY(QVariantMap bookmark_projection READ bookmark_projection NOTIFY bookmarks_changed)
    Q_PROPERTY(QObject* occurrence_source READ occurrence_source_object CONSTANT)
    Q_PROPERTY(QByteArray occurrence_rows READ occurrence_rows NOTIFY occurrence_rows_changed)
    Q_PROPERTY(bool source_attribution_enabled READ source_attribution_enabled WRITE
                   set_source_attribution_enabled NOTIFY source_attribution_enabled_changed)
    Q_PROPERTY(bool source_attribution_loading READ source_attribution_loading NOTIFY
                   source_attribution_presentation_changed)

public:
    struct disk_state_t {
        // The defaults describe a missing file: not there, an invalid time and size 0.
        bool exists = false;
        QDateTime modified_time;
        qint64 size = 0;
    };

    // What a save compares the disk with: the file as last loaded or saved.
    struct Save_baseline {
        QString path;
        bool file_existed = false;
        // Tells an empty captured file from no capture at all, since both have empty capture
        // bytes.
        bool has_capture = false;
        QByteArray capture;
        QByteArray fingerprint;
    };

    // The id has no setter and its property is CONSTANT, so it is fixed here. retire_autosave
    // looks for the manager in parent(), so the parent matters for more than ownership.
    QVX_text_document_session(QString document_id, QObject* parent = nullptr);
    ~QVX_text_document_session() override;

    // Identity, path and titles.
    QString document_id() const;
    QString file_path() const;
    // Unlike set_mode, this does not refuse while a save or close is pending. Passing the present
    // path does nothing, whatever carry_bookmarks says.
    void set_file_path(const QString& path, bool carry_bookmarks);
    // The property is CONSTANT, so a binding does not notice a later change; initialize_from_text
    // should run before one reads it.
    QString suggested_file_name() const;
    QString title() const;
    // Pins the title: later derived titles are ignored. Refused during a workspace close.
    void set_title(const QString& title);
    // Changes the title without pinning it, so a later derived title can still replace it.
    void apply_title(const QString& title);
    void set_derived_title(const QString& title);
    // Depends on title, dirty flag, autosave and its block, so the setters of all four emit
    // display_title_changed.
    QString display_title() const;
    static QString make_display_title(const QString& title, bool marked);
    // Its property notifies through file_path_changed, so bindings read it again only when the
    // path changes.
    bool markdown() const;
    bool render_markdown() const;
    void set_render_markdown(bool render);
    QString external_reload_auto_conf_key() const;
    bool external_reload_auto_required() const;
    // Has a signal of its own, while the configuration key above is announced with
    // file_path_changed.
    void set_external_reload_auto_required(bool required);

    // Mode, write protection and the save state.
    QString mode() const;
    // A blank mode becomes "editable". Ignored during a save or workspace close.
    void set_mode(const QString& mode);
    bool read_only() const;
    // Only the flag set through set_read_only; read_only is also true during a save or workspace
    // close.
    bool read_only_requested() const;
    void set_read_only(bool read_only);
    bool write_pending() const;
    // Locks the buffer and stops the autosave timer when set, then announces write_pending,
    // read_only and the save state in that order. Setting the same value again does nothing.
    void set_write_pending(bool pending);
    bool workspace_close_pending() const;
    // The buffer's read-only state from before the running save or workspace close locked it.
    bool read_only_before_lock() const;
    // The property for this flag notifies through read_only_changed, so there is no separate
    // signal to wait for.
    void set_workspace_close_pending(bool pending);
    // can_attempt_save_in_place plus the condition that the file has not changed on disk.
    bool can_save_in_place() const;
    bool can_attempt_save_in_place() const;
    QString save_block_reason() const;
    // Meant to be compared for equality with a value kept earlier. A difference does not prove
    // that the text differs, because a new path or mode raises it too.
    std::uint64_t content_revision() const;
    void invalidate_pending_saves();

    // Dirty state and autosave.
    bool dirty() const;
    // Sets the flag without looking at the text, so the next real comparison in
    // refresh_dirty_from_content may overwrite it.
    void set_dirty(bool dirty);
    bool has_unresolved_changes() const;
    // Call this after replacing the baseline; it does not compare by itself, so the flag changes
    // only at the next refresh.
    void invalidate_dirty_comparison();
    // Does nothing during a load. It can emit dirty_changed, so the session may be gone
    // afterwards.
    void refresh_dirty_from_content();
    bool autosave() const;
    // Ignored during a workspace close.
    void set_autosave(bool autosave);
    bool autosave_blocked() const;
    void set_autosave_blocked(bool blocked);
    // Turns autosave off and forgets the recovery draft's directory, path, pending flag and error
    // in one step.
    void retire_autosave();
    bool has_pending_reload_confirmation() const;
    // Holds autosave back while at least one view waits for an answer. Setting it for a view the
    // session does not have is ignored, and so is clearing one that was not waiting.
    Q_INVOKABLE void set_reload_confirmation_pending(const QString& view_id, bool pending);

    // Errors.
    QString error_text() const;
    // Files the message under the current file path; an empty text clears the operation error but
    // not an observation error.
    void set_error_text(const QString& text);
    // For an operation aimed at a path that may differ from file_path, so that error_paths names
    // the right one.
    void set_operation_error_text(const QString& text, const QString& path);
    QStringList error_paths() const;
    // Kept apart from the operation error, so that clearing one does not hide the other.
    void set_observation_error_text(const QString& text);

    // Line ends and text.
    QString newline_mode() const;
    // Sets the mode for the buffer and may make the document dirty without an edit. Ignored during
    // a save or workspace close.
    void set_newline_mode(const QString& mode);
    // Trims and lowers the name, then returns "cr", "crlf" or, for anything else, "lf".
    static QString normalized_newline_mode(const QString& mode);
    static QString detect_newline_mode(const QByteArray& bytes);
    QString text() const;
    QString document_text() const;
    // Ignored during a save or workspace close and when the text is the same.
    void set_text(const QString& text);
    // Does not check the locks or whether the text differs; set_text makes both checks before
    // calling it.
    void replace_document_text(const QString& text);
    // The text with the BOM put back in front if the document has one.
    QByteArray encoded_document_bytes() const;
    QByteArray document_bytes() const;
    // Owned by the session as a QObject child, so callers must not delete it or keep it longer
    // than the session.
    QVX_text_document_buffer* document_buffer() const;
    bool has_undo_or_redo_history() const;
    void initialize_from_text(const QString& text, const QString& suggested_file_name);
    // If bytes is given, the buffer is filled from it and text is not used. Without it, text is
    // used and bookmarks are not relocated. prepared may be null. Undo history is dropped and a
    // block on autosave is lifted.
    void set_loaded_text(const QString& text, bool file_exists, const QString& newline_mode,
                         bool has_utf8_bom, const std::optional<QByteArray>& bytes,
                         const qvx::Prepared_text_document* prepared);
    bool has_utf8_bom() const;
    // A loaded capture of the file exists: the disk baseline that reloads and re-opens compare with.
    bool source_available() const;
    // Set while loaded or adopted content is being installed.
    bool content_load_guard() const;

    // Views.
    QString active_view_id() const;
    void set_active_view_id(const QString& view_id);
    QStringList view_ids() const;
    int view_count() const;
    bool has_view(const QString& view_id) const;
    void add_view(const QString& view_id);
    bool remove_view(const QString& view_id);
    Q_INVOKABLE bool close_requires_confirmation(const QString& view_id) const;
    QVX_text_document_view_descriptor make_view_descriptor(const QString& view_id);
    Q_INVOKABLE QVariantMap to_map() const;
    Q_INVOKABLE QVariantMap diff_snapshot() const;

    // Disk baseline, loading and adoption.
    static disk_state_t stat_disk_state(const QString& path);
    static bool same_disk_state(const disk_state_t& a, const disk_state_t& b);
    static bool read_disk_bytes(const QString& path, QByteArray* bytes, QString* error);
    static QByteArray content_fingerprint(const QByteArray& bytes);
    disk_state_t loaded_disk_state() const;
    QByteArray loaded_content_fingerprint() const;
    bool same_path_save_fingerprint_conflict() const;
    qint64 maximum_file_bytes() const;
    void set_maximum_file_bytes(qint64 bytes);
    bool file_exists() const;
    bool external_file_present() const;
    void set_external_file_present(bool present);
    bool changed_on_disk() const;
    void set_changed_on_disk(bool changed);
    void refresh_disk_state();
    // set_loaded_text calls this once the buffer is filled and before the dirty check; the bytes
    // are missing if the load had none.
    void stamp_loaded_disk_state(const std::optional<QByteArray>& loaded_bytes,
                                 const qvx::Prepared_text_document* prepared);
    bool load_from_path(const QString& path, QString* error_code);
    Save_baseline save_baseline() const;
    // The asynchronous save moves the session onto the written file before any signal can run;
    // the previous capture is handed back so that it is freed off the GUI thread.
    QByteArray adopt_written_baseline(const QByteArray& written, const QByteArray& fingerprint,
                                      const disk_state_t& written_state, const QString& baseline_path,
                                      bool written_utf8_bom);
    void set_same_path_save_conflict(bool conflict);
    // Save As: the new path and draft home, set without signals; the caller announces them.
    void move_to_saved_path(const QString& path, const QString& recovery_draft_directory);
    bool adopt_prepared_document(const qvx::Prepared_text_document& prepared, QString* error_code);

    // Saving, recovery drafts and discarding.
    bool save();
    bool save_to_path(const QString& target);
    bool target_is_current_file_path(const QString& target) const;
    bool verify_same_path_save_target(const QString& target);
    void mark_saved_state(const QByteArray& written);
    bool retain_recovery_draft();
    bool retain_recovery_draft_before_discard();
    bool discard_changes();
    QString recovery_draft_path() const;
    bool recovery_draft_pending() const;
    QString recovery_error_text() const;
    QStringList recovery_paths() const;
    QString copy_error_text() const;
    void set_recovery_error_text(const QString& text);
    // Separate from error_text, with a property and signal of its own.
    void set_copy_error_text(const QString& text);
    QString recovery_draft_directory() const;
    void set_recovery_draft_directory(const QString& directory);
    QString recovery_storage_directory() const;
    void set_recovery_storage_directory(const QString& directory);
    // set_file_path and retire_autosave raise it too, so a number kept from before either call no
    // longer matches.
    std::uint64_t recovery_generation() const;
    // Written by the manager's draft work, which announces the change itself.
    void set_recovery_draft_pending(bool pending);
    void set_recovery_draft_path(const QString& path);
    std::uint64_t advance_recovery_generation();

    // Bookmarks: markers of marker 0 in the editor document, published as a snapshot of 1-based lines.
    void initialize_bookmarks(bool enabled);
    // The property is CONSTANT, so bookmarks have to be initialized before a binding reads it.
    bool bookmarks_enabled() const;
    bool bookmarks_adopted() const;
    void set_bookmarks_adopted(bool adopted);
    QString bookmark_identity() const;
    void set_bookmark_identity(const QString& identity);
    // Set while the session changes its own bookmark markers.
    bool bookmark_mutating() const;
    QVariantMap bookmark_projection() const;
    bool bookmark_snapshot_current() const;
    // At least one bookmark marker is set.
    bool has_bookmarks() const;
    bool loaded_has_utf8_bom() const;
    std::uint64_t annotation_revision() const;
    // A load calls this if the document had bookmarks before it or has some after it.
    void advance_annotation_revision();
    // Carries a stored revision over; never lowers it.
    void raise_annotation_revision(std::uint64_t revision);
    QVariantMap set_bookmark(int line, bool on);
    bool toggle_bookmark(int line);
    bool has_bookmark(int line);
    // next_line is 0 afterwards when the range is exhausted.
    QList<int> scan_bookmarks(int& next_line, int last_line, int scan_budget, int limit,
                              int* scanned_lines = nullptr);
    QVariantMap query_bookmarks(int first_line, int last_line, int limit, int scan_budget);
    // A load calls this first, then relocated_bookmarks, then replaces the text and finally calls
    // adopt_bookmarks.
    QList<int> capture_bookmarks();
    void adopt_bookmarks(const QList<int>& lines);
    QList<int> relocated_bookmarks(QByteArrayView new_bytes, const QList<int>& old_lines) const;
    // Called for each content change, before the dirty check. The caller checks afterwards whether
    // the session still exists.
    void bookmark_content_changed();
    // Also the target of a single-shot timer, so it can run some time after the edit that made it
    // necessary.
    void refresh_bookmark_projection();
    void invalidate_bookmark_projection();
    int adjacent_snapshot_bookmark(int from_line, int limit_line) const;
    // A navigation that lands here leaves the line for one view to reveal.
    void request_bookmark_reveal(const QString& view_id, int line);
    // Records the reveal without announcing it.
    void set_bookmark_reveal(const QString& view_id, int line);
    QString pending_bookmark_view_id() const;
    void clear_bookmark_reveal();
    Q_INVOKABLE int pending_bookmark_line(const QString& view_id) const;
    Q_INVOKABLE void acknowledge_bookmark_reveal(const QString& view_id, int line_number);
    bool bookmark_mutation_allowed() const;
    bool navigate_bookmark(const QString& view_id, int line, bool forward);
    bool occurrences_allowed() const;
    // Can be null, so check it first, as loading does before clearing the occurrences.
    Quillpane_occurrences* occurrence_source() const;
    // The occurrence_source property has the type QObject*, which this getter matches.
    QObject* occurrence_source_object() const;
    QByteArray occurrence_rows() const;

    // The recovery workspace record: metadata, then a validated restore into a fresh session.
    QJsonObject workspace_metadata() const;
    bool restore_workspace_record(const QJsonObject& metadata, const QByteArray& current_bytes,
                                  const QByteArray& loaded_bytes, QString* error);

    // Source attribution: labels per block of lines in a text margin, computed elsewhere on a snapshot.
    bool source_attribution_enabled() const;
    void set_source_attribution_enabled(bool enabled);
    void set_source_attribution_view(QObject* view, bool visible, bool deferred);
    bool source_attribution_requested() const;
    bool source_attribution_deferred() const;
    bool source_attribution_loading() const;
    void set_source_attribution_loading(bool loading);
    std::optional<qvx::text::Source_snapshot> capture_source_snapshot(qint64 byte_limit,
                                                                      int line_limit) const;
    qvx::text::Source_snapshot source_attribution_identity() const;
    bool source_snapshot_current(const qvx::text::Source_snapshot& snapshot) const;
    // Takes the result by value, so a caller that no longer needs it can move it in.
    bool apply_source_attribution(const qvx::text::Source_snapshot& snapshot,
                                  qvx::text::Source_attribution attribution);
    void set_source_attribution_status(const QString& status);
    void invalidate_source_attribution();
    // The first step after the revision rises on a content change; it may end with the session
    // deleted, which the caller checks.
    void source_attribution_source_changed();
    void refresh_source_attribution_native_extent();
    const qvx::text::Attribution_entry* source_attribution_entry(int line) const;
    QByteArray source_attribution_label(int line) const;
    void activate_source_attribution(int line);
    // The labels of the applied result are all in the margin.
    bool source_attribution_applied() const;
    // The result delivered for the present source was refused.
    bool source_attribution_failed() const;
    // One entry index per line of the applied result, -1 for none.
    const QList<int>& source_attribution_line_entries() const;

Q_SIGNALS:
    void file_path_changed();
    void render_markdown_changed();
    void external_reload_auto_required_changed();
    void title_changed();
    void display_title_changed();
    void mode_changed();
    void dirty_changed();
    // Also sent when a save or workspace close starts or ends, even if the effective value stays
    // the same because the document was read-only anyway.
    void read_only_changed();
    void write_pending_changed();
    void autosave_changed();
    // Sent at the end of each load, even if file_exists has the same value as before.
    void file_state_changed();
    void external_file_present_changed();
    void changed_on_disk_changed();
    // Sent after edits, and once more by a load when the new baseline and dirty flag are in place.
    void text_changed();
    // Covers error_text and error_paths, so it may come with the text unchanged and only the path
    // new.
    void error_text_changed();
    void newline_mode_changed();
    void active_view_id_changed();
    void view_count_changed();
    // Covers can_save_in_place, can_attempt_save_in_place and save_block_reason together.
    void save_state_changed();
    // Covers the draft path, the pending flag, the recovery error and the recovery paths.
    void recovery_draft_changed();
    void copy_error_text_changed();
    void bookmarks_changed();
    void annotation_revision_changed();
    void occurrence_rows_changed();
    void bookmark_reveal_requested();
    void source_attribution_enabled_changed();
    void source_attribution_demand_changed();
    void source_attribution_presentation_changed();
    void source_attribution_activated(QString identity, qulonglong request_id);
    // Comes from the autosave timer, which is stopped when the document turns clean, a lock begins
    // or a view starts waiting for a reload answer.
    void autosave_due();

private:
    friend struct QVX_text_document_session_private;
    // The type is incomplete here, so the destructor has to be defined where it is complete.
    std::unique_ptr<QVX_text_document_session_private> d;
};
