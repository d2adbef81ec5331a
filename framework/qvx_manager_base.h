#pragma once

#include "filesystem_observation/configuration.h"
#include "text/qvx_file_picker_result.h"
#include "framework/qvx_property_provider.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVX_log_ui_coordinator;
class QVX_qml_utils;
class QVX_text_document_manager;

namespace qvx::filesystem_observation {
class Service;
}

// The root manager that QML sees: the interface-state store, the persisted editor and log-view
// preferences, and the text-document operations that QML may call, forwarded to the text document
// manager it owns. The concrete manager starts in bootstrap_impl and stops its work in prepare_for_exit.
// GUI thread only.
class QVX_manager_base : public QVX_property_provider {
    Q_OBJECT
    Q_PROPERTY(bool dark_mode READ dark_mode WRITE set_dark_mode NOTIFY dark_mode_changed)
    Q_PROPERTY(QAbstractItemModel* log_proxy READ log_proxy CONSTANT)
    Q_PROPERTY(QAbstractItemModel* log_stream_model READ log_stream_model CONSTANT)
    Q_PROPERTY(bool text_line_wrap_enabled READ text_line_wrap_enabled WRITE set_text_line_wrap_enabled NOTIFY
                   text_line_wrap_enabled_changed)
    Q_PROPERTY(QString editor_keybindings READ editor_keybindings WRITE set_editor_keybindings NOTIFY
                   editor_keybindings_changed)
    Q_PROPERTY(bool text_auto_reload_default_enabled READ text_auto_reload_default_enabled WRITE
                   set_text_auto_reload_default_enabled NOTIFY text_auto_reload_default_enabled_changed)
    Q_PROPERTY(bool text_scroller_detailed_view READ text_scroller_detailed_view WRITE
                   set_text_scroller_detailed_view NOTIFY text_scroller_detailed_view_changed)
    Q_PROPERTY(QAbstractItemModel* text_document_model READ text_document_model CONSTANT)
    Q_PROPERTY(QString current_text_document_id READ current_text_document_id NOTIFY
                   current_text_document_id_changed)
    Q_PROPERTY(QString current_text_view_id READ current_text_view_id NOTIFY current_text_view_id_changed)
    Q_PROPERTY(
        bool has_dirty_text_documents READ has_dirty_text_documents NOTIFY dirty_text_documents_changed)
    Q_PROPERTY(
        int dirty_text_document_count READ dirty_text_document_count NOTIFY dirty_text_documents_changed)
    Q_PROPERTY(bool all_dirty_text_documents_directly_saveable READ all_dirty_text_documents_directly_saveable
                   NOTIFY dirty_text_documents_changed)
    Q_PROPERTY(QVariantList dirty_text_document_close_entries READ dirty_text_document_close_entries NOTIFY
                   dirty_text_documents_changed)
    Q_PROPERTY(int current_log_stream_index READ current_log_stream_index WRITE set_current_log_stream_index
                   NOTIFY current_log_stream_index_changed)
    Q_PROPERTY(int max_message_log_lines READ max_message_log_lines WRITE set_max_message_log_lines NOTIFY
                   max_message_log_lines_changed)
    Q_PROPERTY(
        QString application_close_error READ application_close_error NOTIFY application_close_error_changed)
    Q_PROPERTY(bool text_workspace_enabled READ text_workspace_enabled NOTIFY text_workspace_enabled_changed)
    Q_PROPERTY(QString text_workspace_error READ text_workspace_error NOTIFY text_workspace_error_changed)

public:
    explicit QVX_manager_base(QObject* parent = nullptr);
    ~QVX_manager_base() override;

    bool dark_mode() const;
    // The setters that QML calls as functions, besides writing their properties.
    Q_INVOKABLE void set_dark_mode(bool dark_mode);
    QAbstractItemModel* log_proxy() const;
    QAbstractItemModel* log_stream_model() const;

    bool text_line_wrap_enabled() const;
    Q_INVOKABLE void set_text_line_wrap_enabled(bool enabled);
    // A stored value that is not a known key scheme reads as "default".
    QString editor_keybindings() const;
    void set_editor_keybindings(const QString& scheme);
    bool text_auto_reload_default_enabled() const;
    void set_text_auto_reload_default_enabled(bool enabled);
    bool text_scroller_detailed_view() const;
    Q_INVOKABLE void set_text_scroller_detailed_view(bool enabled);

    QAbstractItemModel* text_document_model() const;
    QString current_text_document_id() const;
    QString current_text_view_id() const;
    bool has_dirty_text_documents() const;
    int dirty_text_document_count() const;
    bool all_dirty_text_documents_directly_saveable() const;
    QVariantList dirty_text_document_close_entries() const;

    int current_log_stream_index() const;
    Q_INVOKABLE void set_current_log_stream_index(int index);
    int max_message_log_lines() const;
    // At least 100.
    void set_max_message_log_lines(int lines);

    Q_INVOKABLE QVariantMap request_text_document_open(const QString& path, const QVariantMap& options = {});
    Q_INVOKABLE bool cancel_text_acquisition(const QString& request_id);
    Q_INVOKABLE QString open_text_document_from_text(const QString& text, const QVariantMap& options = {});
    Q_INVOKABLE QVariantMap request_text_log_open(const QString& path, const QVariantMap& options = {});
    Q_INVOKABLE QString open_text_view(const QString& document_id, const QVariantMap& options = {});
    Q_INVOKABLE bool close_text_document(const QString& document_id);
    Q_INVOKABLE bool close_text_view(const QString& view_id);
    Q_INVOKABLE bool activate_text_document(const QString& document_id);
    Q_INVOKABLE bool activate_text_view(const QString& view_id);
    Q_INVOKABLE bool save_text_document(const QString& document_id);
    Q_INVOKABLE bool save_text_view(const QString& view_id);
    Q_INVOKABLE QVariantMap request_text_view_save(const QString& view_id, const QString& path = {});
    // The save path comes from pick_text_document_save_path.
    Q_INVOKABLE QVariantMap request_text_view_save_as(const QString& view_id);
    Q_INVOKABLE bool cancel_text_view_save(const QString& request_id);
    Q_INVOKABLE bool text_view_save_is_current(const QString& request_id) const;
    Q_INVOKABLE QVariantMap request_text_autosave_flush();
    // Untitled documents get their paths from pick_text_document_save_path.
    Q_INVOKABLE QVariantMap request_save_all_text_documents();
    Q_INVOKABLE bool cancel_text_save_batch(const QString& request_id);
    Q_INVOKABLE bool text_save_batch_is_current(const QString& request_id) const;
    Q_INVOKABLE void release_text_save_batch(const QString& request_id);
    Q_INVOKABLE QVariantMap request_text_workspace_checkpoint();
    Q_INVOKABLE bool text_workspace_checkpoint_is_current(const QString& request_id) const;
    Q_INVOKABLE void release_text_workspace_checkpoint(const QString& request_id);
    Q_INVOKABLE void set_text_save_admission(bool enabled);
    Q_INVOKABLE bool text_save_admission() const;
    Q_INVOKABLE QVariantMap request_text_view_copy(const QString& view_id, const QString& path);
    Q_INVOKABLE bool cancel_text_view_copy(const QString& request_id);
    Q_INVOKABLE QVariantMap request_text_view_recovery_draft_open(const QString& view_id);
    Q_INVOKABLE QVariantMap request_text_view_reload(const QString& view_id);
    Q_INVOKABLE QVariantMap request_text_view_reload(const QString& view_id,
                                                     const QVariantMap& expected_source);
    Q_INVOKABLE QVariantMap text_view_source_revision(const QString& view_id);
    Q_INVOKABLE bool save_all_text_documents();
    Q_INVOKABLE bool discard_all_text_documents();
    Q_INVOKABLE bool flush_pending_text_autosaves();
    Q_INVOKABLE bool discard_text_document(const QString& document_id);
    Q_INVOKABLE QObject* text_document_session(const QString& view_id) const;
    // The editor state a text panel leaves behind for its view (caret, anchor, scroll), kept with the workspace.
    Q_INVOKABLE QVariantMap text_view_state(const QString& view_id) const;
    Q_INVOKABLE void set_text_view_state(const QString& view_id, const QVariantMap& state);
    // "main_config.json" in the persistent storage directory.
    Q_INVOKABLE QVariantMap request_configuration_document_open();
    Q_INVOKABLE void bootstrap();

    QString application_close_error() const;
    bool text_workspace_enabled() const;
    QString text_workspace_error() const;

    QVX_qml_utils* utils() const;
    // Other hosts may bring their own utilities; the previous object is deleted.
    void set_utils(QVX_qml_utils* utils);
    QVX_text_document_manager* text_document_manager() const;
    QVX_log_ui_coordinator* log_ui_coordinator() const;
    bool is_bootstrapped() const;
    bool bind_document_observation(std::shared_ptr<qvx::filesystem_observation::Service> service,
                                   qvx::filesystem_observation::Configuration configuration);
    // Reads the observation configuration from the profile's settings, starts a service on the application's
    // budgets and binds it, with drafts kept in recovery_directory. False with the reason of a failed start;
    // a refused binding gives no reason.
    bool start_document_observation(const QSettings& settings, const QString& recovery_directory,
                                    QString* reason);
    bool restore_text_workspace(const QString& directory);
    void set_text_workspace_close_pending(bool pending);
    bool has_pending_text_acquisitions() const;
    void set_text_acquisition_admission(bool admitted);
    bool text_acquisition_admission() const;
    bool has_unwritten_text_documents() const;
    void refuse_text_application_close(const QString& reason);
    // The request id of a request the close started; a refused request ends the close with its error.
    QString close_request_id(const QVariantMap& answer);
    void finish_text_application_close();

public Q_SLOTS:
    // The log file of the selected log stream, read-only.
    virtual QVariantMap request_current_log_document_open();
    // Stops new saves and acquisitions, waits for pending acquisitions, saves what autosave would, stores a
    // checkpoint when a recovery workspace keeps the documents, then answers application_close_ready, or
    // application_close_cancelled with everything usable again.
    virtual void begin_application_close();
    virtual void prepare_for_exit() = 0;

protected:
    virtual void bootstrap_impl() = 0;
    virtual QVX_File_picker_result pick_text_document_save_path(const QString& suggested);

Q_SIGNALS:
    void dark_mode_changed();
    void text_line_wrap_enabled_changed();
    void editor_keybindings_changed();
    void text_auto_reload_default_enabled_changed();
    void text_scroller_detailed_view_changed();
    void current_text_document_id_changed();
    void current_text_view_id_changed();
    void dirty_text_documents_changed();
    void current_log_stream_index_changed();
    void max_message_log_lines_changed();
    void log_batch_appended();
    void text_view_presentation_requested(QString view_id);
    void text_view_copy_ready(QString request_id, QVariantMap result);
    void text_view_save_ready(QString request_id, QVariantMap result);
    void text_document_open_ready(QString request_id, QVariantMap result);
    void text_view_reload_ready(QString request_id, QVariantMap result);
    void text_save_batch_ready(QString request_id, QVariantMap result);
    void text_workspace_checkpoint_ready(QString request_id, QVariantMap result);
    void text_workspace_enabled_changed();
    void text_workspace_error_changed();
    void text_acquisitions_changed();
    void application_close_ready();
    void application_close_cancelled();
    void application_close_error_changed();

private:
    void continue_close_after_batch(const QString& request_id, const QVariantMap& result);
    void continue_close_after_checkpoint(const QString& request_id, const QVariantMap& result);
    bool application_close_settled() const;
    void set_application_close_error(const QString& text);
    bool stored_flag(const char* key, int default_value) const;
    bool store_flag(const char* key, int default_value, bool enabled);
    std::function<QVX_File_picker_result(const QString&)> save_path_picker();

    struct Impl;
    std::unique_ptr<Impl> d;
};
