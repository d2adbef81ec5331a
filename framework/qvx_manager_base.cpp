/*
 * Gives the UI one object through which it reaches settings, logs and text documents, and runs the
 * staged application close. Document and log calls go on to the two child managers, whose change
 * signals are repeated as this class's own; stored settings go through the configuration calls. A
 * close begins in begin_application_close, waits for pending acquisitions, flushes autosaves, then
 * takes a workspace checkpoint if a workspace is configured, and ends in either
 * application_close_ready or application_close_cancelled. The stages are linked by request ids
 * held in Impl, so an answer to an older request is dropped.
 */
#include "framework/qvx_manager_base.h"

#include "filesystem_observation/service.h"
#include "framework/qvx_qml_utils.h"
#include "framework/runtime_paths.h"
#include "logging/log_filter_proxy.h"
#include "logging/log_stream.h"
#include "logging/log_stream_model.h"
#include "logging/log_ui_coordinator.h"
#include "logging/qvx_logger.h"
#include "text/qvx_text_document_manager.h"
#include "text/text_keybindings.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

// These keys name entries in the stored configuration: renaming one makes the saved value
// unreachable, and the setting falls back to its default.
const char* const line_wrap_key = "text_document_line_wrap_enabled";
const char* const keybindings_key = "text_document/editor_keybindings";
const char* const auto_reload_key = "text_document_external_reload_auto_default";
const char* const scroller_detailed_view_key = "text_document/scroller_detailed_view";
const QString default_keybindings = QStringLiteral("default");
constexpr int default_max_message_log_lines = 10000;
constexpr int smallest_max_message_log_lines = 100;

}

// The QObject pointers here do not own: each object is created with the manager as parent, or
// reparented to it by set_utils, and Qt deletes it with the manager.
struct QVX_manager_base::Impl {
    QVX_qml_utils* utils = nullptr;
    QVX_log_ui_coordinator* log_ui_coordinator = nullptr;
    QString application_close_error;
    QVX_text_document_manager* text_document_manager = nullptr;
    // Non-empty from the accepted autosave flush until the close finishes or is refused, so it
    // doubles as the mark that a close is under way.
    QString close_save_batch_id;
    // Set only in the workspace case, after the save batch has succeeded.
    QString close_checkpoint_id;
    // The two admission values in force before the close began, put back if it is refused.
    bool saved_text_save_admission = true;
    bool saved_text_acquisition_admission = true;
    // True while a close has begun but has to wait for acquisitions to end before it can flush.
    bool awaiting_text_acquisitions = false;
    bool dark_mode = true;
    bool bootstrapped = false;
    int max_message_log_lines = default_max_message_log_lines;
};

QVX_manager_base::QVX_manager_base(QObject* parent)
    : QVX_property_provider(parent), d(std::make_unique<Impl>())
{
    d->utils = new QVX_qml_utils(this);
    d->text_document_manager = new QVX_text_document_manager(this);
    d->log_ui_coordinator = new QVX_log_ui_coordinator(this);
    QVX_log_ui_coordinator* coordinator = d->log_ui_coordinator;
    QVX_text_document_manager* manager = d->text_document_manager;
    // The setters of this class emit only on a change, so the starting values are handed over
    // here; the coordinator would otherwise not learn them until the first change.
    coordinator->set_dark_mode(true);
    coordinator->set_max_rows(default_max_message_log_lines);

    connect(coordinator, &QVX_log_ui_coordinator::current_stream_index_changed, this,
            &QVX_manager_base::current_log_stream_index_changed);
    connect(coordinator, &QVX_log_ui_coordinator::log_batch_appended, this,
            &QVX_manager_base::log_batch_appended);
    // The coordinator follows this class's own signals, so a setter has only to store the value
    // and emit.
    connect(this, &QVX_manager_base::max_message_log_lines_changed, this,
            [this] { d->log_ui_coordinator->set_max_rows(d->max_message_log_lines); });
    connect(this, &QVX_manager_base::dark_mode_changed, this,
            [this] { d->log_ui_coordinator->set_dark_mode(d->dark_mode); });
    connect(manager, &QVX_text_document_manager::active_document_id_changed, this,
            &QVX_manager_base::current_text_document_id_changed);
    connect(manager, &QVX_text_document_manager::active_view_id_changed, this,
            &QVX_manager_base::current_text_view_id_changed);
    connect(manager, &QVX_text_document_manager::text_view_copy_ready, this,
            &QVX_manager_base::text_view_copy_ready);
    connect(manager, &QVX_text_document_manager::text_view_presentation_requested, this,
            &QVX_manager_base::text_view_presentation_requested);
    connect(manager, &QVX_text_document_manager::text_view_save_ready, this,
            &QVX_manager_base::text_view_save_ready);
    connect(manager, &QVX_text_document_manager::text_document_open_ready, this,
            &QVX_manager_base::text_document_open_ready);
    connect(manager, &QVX_text_document_manager::text_view_reload_ready, this,
            &QVX_manager_base::text_view_reload_ready);
    connect(manager, &QVX_text_document_manager::text_acquisitions_changed, this,
            &QVX_manager_base::text_acquisitions_changed);
    connect(manager, &QVX_text_document_manager::text_save_batch_ready, this,
            &QVX_manager_base::text_save_batch_ready);
    connect(manager, &QVX_text_document_manager::workspace_configured_changed, this,
            &QVX_manager_base::text_workspace_enabled_changed);
    connect(manager, &QVX_text_document_manager::workspace_error_text_changed, this,
            &QVX_manager_base::text_workspace_error_changed);
    connect(manager, &QVX_text_document_manager::text_workspace_checkpoint_ready, this,
            &QVX_manager_base::text_workspace_checkpoint_ready);
    connect(manager, &QVX_text_document_manager::dirty_documents_changed, this,
            &QVX_manager_base::dirty_text_documents_changed);
    // Close continuations run on a later turn, after the signal's other receivers.
    connect(manager, &QVX_text_document_manager::text_acquisitions_changed, this, [this] {
        if (d->awaiting_text_acquisitions && !has_pending_text_acquisitions())
            QTimer::singleShot(0, this, [this] {
                // Checked again because several changes in one turn can queue several calls: the
                // first one that finds nothing pending starts the flush and clears the flag, and
                // the rest then do nothing.
                if (d->awaiting_text_acquisitions)
                    begin_application_close();
            });
    });
    connect(manager, &QVX_text_document_manager::text_save_batch_ready, this,
            [this](const QString& request_id, const QVariantMap& result) {
                // An empty id is refused first, because close_save_batch_id is itself empty when
                // no close runs and would match it. Batches the close did not start fail the
                // comparison.
                if (request_id.isEmpty() || request_id != d->close_save_batch_id)
                    return;
                QTimer::singleShot(
                    0, this, [this, request_id, result] { continue_close_after_batch(request_id, result); });
            });
    connect(manager, &QVX_text_document_manager::text_workspace_checkpoint_ready, this,
            [this](const QString& request_id, const QVariantMap& result) {
                // Same empty-id rule as for batches: close_checkpoint_id is empty until the close
                // reaches its checkpoint.
                if (request_id.isEmpty() || request_id != d->close_checkpoint_id)
                    return;
                QTimer::singleShot(0, this, [this, request_id, result] {
                    continue_close_after_checkpoint(request_id, result);
                });
            });
}

QVX_manager_base::~QVX_manager_base() = default;

bool QVX_manager_base::dark_mode() const
{
    return d->dark_mode;
}

// The emit reaches the log coordinator through the constructor's handler, and the early return
// stops a binding that writes back the same value from looping.
void QVX_manager_base::set_dark_mode(bool dark_mode)
{
    if (d->dark_mode == dark_mode)
        return;
    d->dark_mode = dark_mode;
    Q_EMIT dark_mode_changed();
}

QAbstractItemModel* QVX_manager_base::log_proxy() const
{
    return d->log_ui_coordinator->proxy_model();
}

QAbstractItemModel* QVX_manager_base::log_stream_model() const
{
    return d->log_ui_coordinator->stream_model();
}

// Booleans are stored as 0 or 1; any other stored number reads as true.
bool QVX_manager_base::stored_flag(const char* key, int default_value) const
{
    return conf_get_int(QString::fromLatin1(key), default_value) != 0;
}

// Compares what the setting means, not the stored number, and returns whether listeners need a
// signal. With a default of 0 and nothing stored, disabling writes nothing; with a stored 5,
// enabling leaves the 5, as it already reads as true.
bool QVX_manager_base::store_flag(const char* key, int default_value, bool enabled)
{
    if (stored_flag(key, default_value) == enabled)
        return false;
    conf_set_int(QString::fromLatin1(key), enabled ? 1 : 0);
    return true;
}

bool QVX_manager_base::text_line_wrap_enabled() const
{
    return stored_flag(line_wrap_key, 0);
}

void QVX_manager_base::set_text_line_wrap_enabled(bool enabled)
{
    if (store_flag(line_wrap_key, 0, enabled))
        Q_EMIT text_line_wrap_enabled_changed();
}

// An unknown stored scheme reads as default but is left in the configuration, where
// set_editor_keybindings can replace it.
QString QVX_manager_base::editor_keybindings() const
{
    const QString stored = conf_get_string(QString::fromLatin1(keybindings_key), default_keybindings);
    return qvx::text_keybindings::scheme_from_id(stored) ? stored : default_keybindings;
}

void QVX_manager_base::set_editor_keybindings(const QString& scheme)
{
    if (!qvx::text_keybindings::scheme_from_id(scheme))
        return;
    // Compared with the raw stored text, so a valid set replaces a hand-written unknown value.
    if (conf_get_string(QString::fromLatin1(keybindings_key), default_keybindings) == scheme)
        return;
    conf_set_string(QString::fromLatin1(keybindings_key), scheme);
    Q_EMIT editor_keybindings_changed();
}

bool QVX_manager_base::text_auto_reload_default_enabled() const
{
    return stored_flag(auto_reload_key, 0);
}

void QVX_manager_base::set_text_auto_reload_default_enabled(bool enabled)
{
    if (store_flag(auto_reload_key, 0, enabled))
        Q_EMIT text_auto_reload_default_enabled_changed();
}

// The only flag here that is on when nothing is stored. Getter and setter must pass the same
// default, or a change would be missed.
bool QVX_manager_base::text_scroller_detailed_view() const
{
    return stored_flag(scroller_detailed_view_key, 1);
}

void QVX_manager_base::set_text_scroller_detailed_view(bool enabled)
{
    if (store_flag(scroller_detailed_view_key, 1, enabled))
        Q_EMIT text_scroller_detailed_view_changed();
}

QAbstractItemModel* QVX_manager_base::text_document_model() const
{
    return d->text_document_manager->model();
}

QString QVX_manager_base::current_text_document_id() const
{
    return d->text_document_manager->active_document_id();
}

QString QVX_manager_base::current_text_view_id() const
{
    return d->text_document_manager->active_view_id();
}

bool QVX_manager_base::has_dirty_text_documents() const
{
    return d->text_document_manager->has_dirty_documents();
}

int QVX_manager_base::dirty_text_document_count() const
{
    return d->text_document_manager->dirty_document_count();
}

bool QVX_manager_base::all_dirty_text_documents_directly_saveable() const
{
    return d->text_document_manager->all_dirty_documents_directly_saveable();
}

QVariantList QVX_manager_base::dirty_text_document_close_entries() const
{
    return d->text_document_manager->dirty_text_document_close_entries();
}

int QVX_manager_base::current_log_stream_index() const
{
    return d->log_ui_coordinator->current_stream_index();
}

void QVX_manager_base::set_current_log_stream_index(int index)
{
    d->log_ui_coordinator->set_current_stream_index(index);
}

int QVX_manager_base::max_message_log_lines() const
{
    return d->max_message_log_lines;
}

void QVX_manager_base::set_max_message_log_lines(int lines)
{
    // Raised before the comparison, so asking for 50 stores 100, and asking for 50 again changes
    // nothing and emits nothing.
    const int limit = std::max(lines, smallest_max_message_log_lines);
    if (d->max_message_log_lines == limit)
        return;
    d->max_message_log_lines = limit;
    Q_EMIT max_message_log_lines_changed();
}

// A plain pass-on: document, view and request ids belong to the document manager, and this class
// keeps only the two request ids its close waits for.
QVariantMap QVX_manager_base::request_text_document_open(const QString& path, const QVariantMap& options)
{
    return d->text_document_manager->request_text_document_open(path, options);
}

bool QVX_manager_base::cancel_text_acquisition(const QString& request_id)
{
    return d->text_document_manager->cancel_text_acquisition(request_id);
}

QString QVX_manager_base::open_text_document_from_text(const QString& text, const QVariantMap& options)
{
    return d->text_document_manager->open_text_document_from_text(text, options);
}

QVariantMap QVX_manager_base::request_text_log_open(const QString& path, const QVariantMap& options)
{
    return d->text_document_manager->request_text_log_open(path, options);
}

QString QVX_manager_base::open_text_view(const QString& document_id, const QVariantMap& options)
{
    return d->text_document_manager->open_text_view(document_id, options);
}

bool QVX_manager_base::close_text_document(const QString& document_id)
{
    return d->text_document_manager->close_text_document(document_id);
}

bool QVX_manager_base::close_text_view(const QString& view_id)
{
    return d->text_document_manager->close_text_view(view_id);
}

bool QVX_manager_base::activate_text_document(const QString& document_id)
{
    return d->text_document_manager->activate_text_document(document_id);
}

bool QVX_manager_base::activate_text_view(const QString& view_id)
{
    return d->text_document_manager->activate_text_view(view_id);
}

bool QVX_manager_base::save_text_document(const QString& document_id)
{
    return d->text_document_manager->save_text_document(document_id);
}

bool QVX_manager_base::save_text_view(const QString& view_id)
{
    return d->text_document_manager->save_text_view(view_id);
}

QVariantMap QVX_manager_base::request_text_view_save(const QString& view_id, const QString& path)
{
    return d->text_document_manager->request_text_view_save(view_id, path);
}

QVariantMap QVX_manager_base::request_text_view_save_as(const QString& view_id)
{
    // The document manager gets the picker as a callback, so it decides whether and when a dialog
    // opens.
    return d->text_document_manager->request_text_view_save_as(view_id, save_path_picker());
}

bool QVX_manager_base::cancel_text_view_save(const QString& request_id)
{
    return d->text_document_manager->cancel_text_view_save(request_id);
}

bool QVX_manager_base::text_view_save_is_current(const QString& request_id) const
{
    return d->text_document_manager->text_view_save_is_current(request_id);
}

QVariantMap QVX_manager_base::request_text_autosave_flush()
{
    return d->text_document_manager->request_text_autosave_flush();
}

QVariantMap QVX_manager_base::request_save_all_text_documents()
{
    return d->text_document_manager->request_save_all_text_documents(save_path_picker());
}

bool QVX_manager_base::cancel_text_save_batch(const QString& request_id)
{
    return d->text_document_manager->cancel_text_save_batch(request_id);
}

bool QVX_manager_base::text_save_batch_is_current(const QString& request_id) const
{
    return d->text_document_manager->text_save_batch_is_current(request_id);
}

void QVX_manager_base::release_text_save_batch(const QString& request_id)
{
    d->text_document_manager->release_text_save_batch(request_id);
}

QVariantMap QVX_manager_base::request_text_workspace_checkpoint()
{
    return d->text_document_manager->request_text_workspace_checkpoint();
}

bool QVX_manager_base::text_workspace_checkpoint_is_current(const QString& request_id) const
{
    return d->text_document_manager->text_workspace_checkpoint_is_current(request_id);
}

void QVX_manager_base::release_text_workspace_checkpoint(const QString& request_id)
{
    d->text_document_manager->release_text_workspace_checkpoint(request_id);
}

// The close switches this off and puts back the value it found, so a change made while a close is
// running is lost if the close is refused.
void QVX_manager_base::set_text_save_admission(bool enabled)
{
    d->text_document_manager->set_text_save_admission(enabled);
}

bool QVX_manager_base::text_save_admission() const
{
    return d->text_document_manager->text_save_admission();
}

QVariantMap QVX_manager_base::request_text_view_copy(const QString& view_id, const QString& path)
{
    return d->text_document_manager->request_text_view_copy(view_id, path);
}

bool QVX_manager_base::cancel_text_view_copy(const QString& request_id)
{
    return d->text_document_manager->cancel_text_view_copy(request_id);
}

QVariantMap QVX_manager_base::request_text_view_recovery_draft_open(const QString& view_id)
{
    return d->text_document_manager->request_text_view_recovery_draft_open(view_id);
}

QVariantMap QVX_manager_base::request_text_view_reload(const QString& view_id)
{
    return d->text_document_manager->request_text_view_reload(view_id);
}

QVariantMap QVX_manager_base::request_text_view_reload(const QString& view_id,
                                                       const QVariantMap& expected_source)
{
    return d->text_document_manager->request_text_view_reload(view_id, expected_source);
}

QVariantMap QVX_manager_base::text_view_source_revision(const QString& view_id)
{
    return d->text_document_manager->text_view_source_revision(view_id);
}

bool QVX_manager_base::save_all_text_documents()
{
    return d->text_document_manager->save_all_text_documents();
}

bool QVX_manager_base::discard_all_text_documents()
{
    return d->text_document_manager->discard_all_text_documents();
}

bool QVX_manager_base::flush_pending_text_autosaves()
{
    return d->text_document_manager->flush_pending_autosaves();
}

bool QVX_manager_base::discard_text_document(const QString& document_id)
{
    return d->text_document_manager->discard_text_document(document_id);
}

QObject* QVX_manager_base::text_document_session(const QString& view_id) const
{
    return d->text_document_manager->text_document_session(view_id);
}

QVariantMap QVX_manager_base::text_view_state(const QString& view_id) const
{
    return d->text_document_manager->text_view_state(view_id);
}

void QVX_manager_base::set_text_view_state(const QString& view_id, const QVariantMap& state)
{
    d->text_document_manager->set_text_view_state(view_id, state);
}

QVariantMap QVX_manager_base::request_configuration_document_open()
{
    QString path = d->utils->configuration_file_path();
    // Falls back to main_config.json in the persistent directory when the utils object names no
    // file. Without that directory nothing is opened, and the empty map carries no accepted entry,
    // which reads as not accepted.
    if (path.trimmed().isEmpty()) {
        const QString directory = get_persistent_directory_path();
        if (directory.isEmpty()) {
            qz_error() << "Unable to locate configuration file because the persistent storage directory is "
                          "unavailable.";
            return {};
        }
        path = QDir(directory).filePath(QStringLiteral("main_config.json"));
    }
    Log_stream(Log_entry::info, true, std::string(), 0) << "Opening configuration document."
                                                        << " path=" << path;
    return d->text_document_manager->request_configuration_document_open(path, {});
}

QVariantMap QVX_manager_base::request_current_log_document_open()
{
    const QString path = d->log_ui_coordinator->current_stream_file_path();
    // Copied now, so a later message still goes to the stream the request was made for even if the
    // user has switched streams meanwhile.
    const unsigned long long stream_id = d->log_ui_coordinator->proxy_model()->stream_filter_id();
    const auto report_no_log_file = [stream_id] {
        Log_stream(Log_entry::info, true, std::string(), stream_id) << "No log file is available.";
    };
    if (path.isEmpty()) {
        report_no_log_file();
        return {};
    }
    const QVariantMap options{{QStringLiteral("preferred_mode"), QStringLiteral("large_read_only")},
                              {QStringLiteral("read_only"), true}};
    // The file may vanish between the request and its reading.
    const auto adjust_result = [report_no_log_file](const qvx::Prepared_text_document& prepared,
                                                    QVariantMap result) {
        // Only a missing file is rewritten, into the same message as the missing path above; other
        // failures and successes pass through unchanged.
        if (prepared.error_code != QStringLiteral("missing_file"))
            return result;
        report_no_log_file();
        result.insert(QStringLiteral("presentation"), QStringLiteral("rejected"));
        result.insert(QStringLiteral("error"), QStringLiteral("No log file is available."));
        return result;
    };
    return d->text_document_manager->request_text_document_open(path, options, {}, adjust_result, {});
}

void QVX_manager_base::bootstrap()
{
    if (d->bootstrapped)
        return;
    // Set before the call, so that a bootstrap_impl which comes back here does not run twice.
    d->bootstrapped = true;
    bootstrap_impl();
}

// Blocks in a modal dialog with its own event loop, so timers and signals still run and documents
// can change before it returns. The three outcomes let a caller tell a user's refusal from a
// dialog that failed.
QVX_File_picker_result QVX_manager_base::pick_text_document_save_path(const QString& suggested)
{
    QFileDialog dialog(nullptr, QStringLiteral("Save As"), QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    dialog.setModal(true);
    // Forces the native window into being; before that windowHandle() is null and the transient
    // parent, which keeps the dialog above the focused window, could not be set.
    dialog.winId();
    if (QWindow* handle = dialog.windowHandle())
        handle->setTransientParent(QGuiApplication::focusWindow());
    if (dialog.exec() != QDialog::Accepted)
        return {QVX_File_picker_result::cancelled, QString()};
    const QStringList selected = dialog.selectedFiles();
    const QString path = selected.isEmpty() ? QString() : selected.first();
    if (path.isEmpty()) {
        qz_debug_warning() << "The Qt save-file picker accepted without a selected path.";
        return {QVX_File_picker_result::failed, QString()};
    }
    return {QVX_File_picker_result::chosen, path};
}

// Goes through the virtual picker so that a subclass's picker serves Save As and Save All alike.
std::function<QVX_File_picker_result(const QString&)> QVX_manager_base::save_path_picker()
{
    // The callback holds a bare this and must not be called after the manager is gone.
    return [this](const QString& suggested) { return pick_text_document_save_path(suggested); };
}

QString QVX_manager_base::application_close_error() const
{
    return d->application_close_error;
}

void QVX_manager_base::set_application_close_error(const QString& text)
{
    if (d->application_close_error == text)
        return;
    d->application_close_error = text;
    if (!text.isEmpty())
        qz_warning() << "Application close cancelled:" << text;
    Q_EMIT application_close_error_changed();
}

// Entry to the close, and also its resume point once acquisitions end. The outcome comes as a
// signal, and a flush that is not accepted cancels before this call returns.
void QVX_manager_base::begin_application_close()
{
    // The id stays set through the checkpoint stage, so a second close request at any point after
    // the flush was accepted is ignored.
    if (!d->close_save_batch_id.isEmpty())
        return;
    // Skipped on resume: both admissions are already off then, and saving them again would record
    // false, so a refusal would leave them off.
    if (!d->awaiting_text_acquisitions) {
        d->saved_text_save_admission = text_save_admission();
        d->saved_text_acquisition_admission = text_acquisition_admission();
        set_text_save_admission(false);
        set_text_acquisition_admission(false);
    }
    // Looked at only after both admissions are off, so that the wait is for work already begun.
    d->awaiting_text_acquisitions = has_pending_text_acquisitions();
    if (d->awaiting_text_acquisitions)
        return;
    set_application_close_error(QString());
    // If the flush is refused, close_request_id has already undone the close, and its empty string
    // leaves no close marked as running.
    d->close_save_batch_id = close_request_id(request_text_autosave_flush());
}

// Turns a request's answer into the id to wait for. An answer that is not accepted, or accepted
// without an id, could not be matched to a result signal, so the close is refused on the spot.
QString QVX_manager_base::close_request_id(const QVariantMap& answer)
{
    const QString request_id = answer.value(QStringLiteral("request_id")).toString();
    if (!answer.value(QStringLiteral("accepted")).toBool() || request_id.isEmpty()) {
        refuse_text_application_close(answer.value(QStringLiteral("error")).toString());
        return QString();
    }
    return request_id;
}

void QVX_manager_base::continue_close_after_batch(const QString& request_id, const QVariantMap& result)
{
    // The call was posted, so the close may have been refused or begun anew since; only the batch
    // still waited for counts.
    if (request_id != d->close_save_batch_id)
        return;
    const QString error = result.value(QStringLiteral("error")).toString();
    const bool workspace = d->text_document_manager->workspace_configured();
    // Any one of these ends the close: the batch failed, it was cancelled, text is still dirty
    // with no workspace to hold it, or the batch is no longer current. With a workspace dirty text
    // is allowed, because the checkpoint that follows is to keep it.
    if (!result.value(QStringLiteral("saved")).toBool() ||
        result.value(QStringLiteral("cancelled")).toBool() ||
        (!workspace && has_unwritten_text_documents()) ||
        !text_save_batch_is_current(d->close_save_batch_id)) {
        refuse_text_application_close(error);
        return;
    }
    if (!workspace) {
        finish_text_application_close();
        return;
    }
    // The workspace keeps unsaved text: every document turns read-only until a checkpoint holds it.
    set_text_workspace_close_pending(true);
    d->close_checkpoint_id = close_request_id(request_text_workspace_checkpoint());
}

void QVX_manager_base::continue_close_after_checkpoint(const QString& request_id, const QVariantMap& result)
{
    if (request_id != d->close_checkpoint_id)
        return;
    if (!result.value(QStringLiteral("checkpointed")).toBool() ||
        result.value(QStringLiteral("cancelled")).toBool()) {
        refuse_text_application_close(result.value(QStringLiteral("error")).toString());
        return;
    }
    finish_text_application_close();
}

// Asks whether the stored results still cover the documents as they are now. The batch has to be
// current in both cases; beyond that a workspace needs a current checkpoint, and without a
// workspace no document may be dirty.
bool QVX_manager_base::application_close_settled() const
{
    if (!text_save_batch_is_current(d->close_save_batch_id))
        return false;
    if (d->text_document_manager->workspace_configured())
        return text_workspace_checkpoint_is_current(d->close_checkpoint_id);
    return !has_unwritten_text_documents();
}

void QVX_manager_base::finish_text_application_close()
{
    const QString changed = tr("Documents changed while closing. Please try closing again.");
    // Tested before the exit work as well as after it: prepare_for_exit should not start for a
    // close that is already stale, and documents may change while it runs.
    if (!application_close_settled()) {
        refuse_text_application_close(changed);
        return;
    }
    // If prepare_for_exit leads to the deletion of this object, not even d may be touched
    // afterwards.
    const QPointer<QVX_manager_base> alive(this);
    prepare_for_exit();
    if (!alive)
        return;
    if (!application_close_settled()) {
        refuse_text_application_close(changed);
        return;
    }
    // The ids are needed for the release and are cleared after it. Admissions and a workspace's
    // read-only state are not restored on this path, unlike after a refusal.
    release_text_save_batch(d->close_save_batch_id);
    release_text_workspace_checkpoint(d->close_checkpoint_id);
    d->close_save_batch_id.clear();
    d->close_checkpoint_id.clear();
    // Emitted last, with the close state already cleared, so nothing here touches the object after
    // its receivers have run.
    Q_EMIT application_close_ready();
}

// Without a workspace the reason is not shown: the dirty documents speak for themselves.
void QVX_manager_base::refuse_text_application_close(const QString& reason)
{
    if (d->text_document_manager->workspace_configured())
        set_application_close_error(
            reason.isEmpty() ? tr("Open documents could not be preserved. Please try closing again.")
                             : reason);
    // Either id can be empty here, for instance when the flush itself was not accepted, so the
    // release calls must take an empty id.
    release_text_save_batch(d->close_save_batch_id);
    release_text_workspace_checkpoint(d->close_checkpoint_id);
    d->close_save_batch_id.clear();
    d->close_checkpoint_id.clear();
    // Undoes the start of the close: the read-only state is lifted, then both admissions return to
    // their earlier values. If saving was already off before the close, it stays off.
    set_text_workspace_close_pending(false);
    set_text_save_admission(d->saved_text_save_admission);
    set_text_acquisition_admission(d->saved_text_acquisition_admission);
    // Comes after the restore, so receivers find the admissions from before the close.
    Q_EMIT application_close_cancelled();
}

QVX_qml_utils* QVX_manager_base::utils() const
{
    return d->utils;
}

// Takes ownership of the new object and deletes the old one at once, so pointers from utils() kept
// elsewhere go stale.
void QVX_manager_base::set_utils(QVX_qml_utils* utils)
{
    if (!utils) {
        qz_warning() << "QVX_manager_base::set_utils ignored null pointer.";
        return;
    }
    // Setting the current object again must stop here, or the delete below would destroy the very
    // object being kept.
    if (utils == d->utils)
        return;
    if (utils->parent() != this)
        utils->setParent(this);
    delete d->utils;
    d->utils = utils;
}

QVX_text_document_manager* QVX_manager_base::text_document_manager() const
{
    return d->text_document_manager;
}

QVX_log_ui_coordinator* QVX_manager_base::log_ui_coordinator() const
{
    return d->log_ui_coordinator;
}

bool QVX_manager_base::is_bootstrapped() const
{
    return d->bootstrapped;
}

// Returns false either when the settings or the service cannot be used, with the exception's text
// in reason, or when the binding returns false, in which case reason is not written.
bool QVX_manager_base::start_document_observation(const QSettings& settings,
                                                  const QString& recovery_directory, QString* reason)
{
    // The application's own observation budgets.
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    std::shared_ptr<qvx::filesystem_observation::Service> service;
    qvx::filesystem_observation::Configuration configuration;
    // Nothing on the document manager has been changed yet, so an exception from the settings or
    // the service leaves it as it was.
    try {
        configuration = qvx::filesystem_observation::Configuration::from_settings(settings);
        configuration.validate();
        service = std::make_shared<qvx::filesystem_observation::Service>(limits);
    } catch (const std::exception& failure) {
        if (reason)
            *reason = QString::fromUtf8(failure.what());
        return false;
    }
    text_document_manager()->set_default_recovery_directory(recovery_directory);
    return bind_document_observation(std::move(service), std::move(configuration));
}

bool QVX_manager_base::bind_document_observation(
    std::shared_ptr<qvx::filesystem_observation::Service> service,
    qvx::filesystem_observation::Configuration configuration)
{
    return d->text_document_manager->bind_document_observation(std::move(service), std::move(configuration));
}

bool QVX_manager_base::text_workspace_enabled() const
{
    return d->text_document_manager->workspace_configured();
}

QString QVX_manager_base::text_workspace_error() const
{
    return d->text_document_manager->workspace_error_text();
}

bool QVX_manager_base::restore_text_workspace(const QString& directory)
{
    return d->text_document_manager->restore_workspace(directory);
}

// Switched on by the close before its checkpoint, and off again only when that close is refused.
void QVX_manager_base::set_text_workspace_close_pending(bool pending)
{
    d->text_document_manager->set_text_workspace_close_pending(pending);
}

bool QVX_manager_base::has_pending_text_acquisitions() const
{
    return d->text_document_manager->has_pending_text_acquisitions();
}

void QVX_manager_base::set_text_acquisition_admission(bool admitted)
{
    d->text_document_manager->set_text_acquisition_admission(admitted);
}

bool QVX_manager_base::text_acquisition_admission() const
{
    return d->text_document_manager->text_acquisition_admission();
}

// Unwritten means dirty in the document manager. The close uses this only without a workspace,
// where no checkpoint would hold such text.
bool QVX_manager_base::has_unwritten_text_documents() const
{
    return !d->text_document_manager->dirty_text_document_ids().isEmpty();
}
