#pragma once

#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_session.h"

#include <QPointer>
#include <QTimer>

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
    bool disk_state_changed_from_baseline(const QVX_text_document_session::disk_state_t& present) const;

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
    bool same_path_save_fingerprint_conflict = false;

    bool dirty = false;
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
    QVX_text_document_session::disk_state_t loaded_disk_state;
    QString save_baseline_path;
    QByteArray loaded_capture;
    bool has_loaded_capture = false;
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

    QVX_text_document_buffer* buffer = nullptr;
    QTimer* autosave_timer = nullptr;
};
