/*
 * Holds the state of one text document session, which the session's source files share through the
 * d pointer, along with helpers that work on it. The fields fall into groups for identity, save
 * and lock state, the loaded baseline, recovery, bookmarks and source attribution. Several groups
 * pair a value with a revision or stamp, and the value may be used only while the stamp matches.
 * Helpers that must emit a signal or find the manager go through q.
 */
#pragma once

#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_session.h"
#include "text/source_attribution.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

class QVX_text_document_manager;

struct QVX_text_document_session_private {
    // The three save-state values, compared before and after a change.
    struct Save_state {
        bool can_save = false;
        bool can_attempt = false;
        QString reason;
        bool operator==(const Save_state&) const = default;
    };

    explicit QVX_text_document_session_private(QVX_text_document_session* session, QString id);

    Save_state save_state() const;
    // Fences first, so that a save prepared before the change cannot complete; then the revision.
    void content_relevant_change();
    void start_autosave_timer();
    bool autosave_may_arm() const;
    void on_content_changed();
    void on_modify_attempt();
    void apply_buffer_lock();
    bool format_differs_from_baseline() const;
    QVX_text_document_manager* owner() const;
    bool owner_registers_session() const;

    // The editor's line, marker and binding revisions, which stamp a bookmark snapshot.
    struct Bookmark_stamp {
        std::uint64_t line = 0;
        std::uint64_t marker = 0;
        std::uint64_t binding = 0;
        bool operator==(const Bookmark_stamp&) const = default;
    };
    Bookmark_stamp bookmark_stamp() const;
    void publish_bookmark_snapshot(const QVariantList& lines);
    void invalidate_bookmark_projection();

    // Source attribution.
    void initialize_source_attribution();
    bool source_attribution_wanted() const;
    void populate_source_attribution_margin();
    void set_source_attribution_failed(bool failed);
    bool disk_state_changed_from_baseline(const QVX_text_document_session::disk_state_t& present) const;

    // The public session. owner() finds the manager through its QObject parent, so a session
    // without such a parent has no owner and bookmark changes are refused.
    QVX_text_document_session* q;

    QString document_id;
    QString file_path;
    QString suggested_file_name;
    QString title;
    bool title_is_explicit = false;
    QString mode = QStringLiteral("editable");
    bool render_markdown = true;
    bool external_reload_auto_required = false;

    bool read_only_requested = false;
    bool write_pending = false;
    bool workspace_close_pending = false;
    bool read_only_before_lock = false;
    bool changed_on_disk = false;
    bool file_exists = false;
    bool external_file_present = false;
    // Reports a changed file even when time and size match the baseline. Stamping a load or
    // adopting a written baseline clears it.
    bool same_path_save_fingerprint_conflict = false;

    bool dirty = false;
    // Pending bookmark reveals remember this number and lapse when it changes, for instance on a
    // move to another path.
    std::uint64_t content_revision = 0;
    bool loading_text = false;
    bool dirty_comparison_valid = false;
    std::uint64_t dirty_comparison_content_stamp = 0;
    std::uint64_t dirty_comparison_binding_stamp = 0;
    text_document_mismatch_t dirty_mismatch;
    bool has_utf8_bom = false;
    QString newline_mode = QStringLiteral("lf");

    bool autosave = false;
    bool autosave_blocked = false;

    qint64 maximum_file_bytes = 0;
    // State of the file when the baseline was taken, not its present state; a fresh stat is
    // compared with it.
    QVX_text_document_session::disk_state_t loaded_disk_state;
    QString save_baseline_path;
    // The file's raw bytes, including a BOM if it had one. They may be empty for an empty file, so
    // test has_loaded_capture to learn whether there is a capture.
    QByteArray loaded_capture;
    bool has_loaded_capture = false;
    // Belongs to the baseline, whereas has_utf8_bom belongs to the document as it is now; the two
    // can differ until the next load or save.
    bool loaded_has_utf8_bom = false;
    // A newline mode other than the one on disk is a change that a save would write.
    QString loaded_newline_mode = QStringLiteral("lf");
    QByteArray loaded_content_fingerprint;

    QString operation_error_text;
    QString operation_error_path;
    QString observation_error_text;

    QStringList view_ids;
    QString active_view_id;
    QStringList reload_confirmation_view_ids;

    std::uint64_t recovery_generation = 0;
    QString recovery_draft_path;
    bool recovery_draft_pending = false;
    QString recovery_draft_directory;
    QString recovery_storage_directory;
    QString recovery_error_text;
    QString copy_error_text;

    // The bookmark code uses this without a null check, so it must be set before any of those
    // methods run.
    QVX_text_document_buffer* buffer = nullptr;
    QTimer* autosave_timer = nullptr;

    bool bookmarks_enabled = false;
    bool bookmarks_adopted = false;
    QString bookmark_identity;
    // Lets scans be skipped when false. It can be true with no bookmark left, but it is set before
    // a marker is added so that none is overlooked.
    bool has_bookmarks = false;
    // Ascending 1-based lines without duplicates. Searches and patches stop at the first line that
    // fits, so they depend on this order.
    QVariantList bookmark_snapshot;
    bool snapshot_published = true;
    Bookmark_stamp snapshot_stamp;
    // Line revision at the last content change looked at, used to tell edits that move lines from
    // edits within a line.
    std::uint64_t seen_line_revision = 0;
    bool bookmark_mutating = false;
    // Starts at 1 and only rises; reveals and queries compare it to find out whether bookmarks
    // changed.
    std::uint64_t annotation_revision = 1;
    QTimer* bookmark_refresh_timer = nullptr;
    QList<int> projection_scan_lines;
    // Number of lines already scanned by an unfinished refresh, with 0 for no scan under way. The
    // lines found so far are valid only for projection_scan_stamp.
    int projection_scan_line = 0;
    Bookmark_stamp projection_scan_stamp;
    // An empty id means that no reveal is pending. The two revisions below tell whether the stored
    // line still fits the document.
    QString reveal_view_id;
    int reveal_line = 0;
    std::uint64_t reveal_content_revision = 0;
    std::uint64_t reveal_annotation_revision = 0;
    // Stays null when bookmarks are disabled, so readers have to test it.
    Quillpane_occurrences* occurrence_source = nullptr;

    bool source_attribution_enabled = false;
    QSet<QObject*> attribution_requesting_views;
    QSet<QObject*> attribution_deferring_views;
    std::uint64_t attribution_generation = 1;
    qvx::text::Source_snapshot attribution_snapshot;
    qvx::text::Source_attribution attribution;
    bool attribution_presented = false;
    bool attribution_population_pending = false;
    bool attribution_settled_empty = false;
    bool attribution_loading = false;
    bool attribution_failed = false;
    QTimer* attribution_population_timer = nullptr;
    int attribution_cursor = 0;
    int attribution_native_extent = 0;
    int attribution_last_labelled_row = 0;
    std::uint64_t attribution_extent_binding = 0;
    std::uint64_t attribution_extent_line = 0;
};
