/*
 * Declares the editor item that QML places in a tab to show and edit a text session. Setting the
 * session decides what the view displays, and most document properties are read through to that
 * session, with plain fallbacks when there is none. Saving and reloading leave the item as request
 * signals, so the code that handles them does the file work. The remaining state sits behind a
 * private pointer shared with the helper types.
 */
#pragma once

#include "quillpane/quillpane_item.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <cstdint>

#include <memory>

class QVX_text_document_session;
class QVX_text_editor_input;
// The session is only forward declared here, but the meta-object code needs the complete type for
// the session property, so the include is handed to moc.
Q_MOC_INCLUDE("text/qvx_text_document_session.h")
struct QVX_text_document_item_private;

// One view of a text document session in an editor tab. All views of a session show the session's one
// editor document; without a session the item shows an empty document of its own, read-only.
// QML handlers of the item's signals may rebind, unbind or destroy the item: every operation that calls out
// stops silently once its binding is no longer the current one. GUI thread only.
class QVX_text_document_item : public Quillpane_item {
    Q_OBJECT
    Q_PROPERTY(QVX_text_document_session* session READ session WRITE set_session NOTIFY session_changed)
    Q_PROPERTY(QString view_id READ view_id WRITE set_view_id NOTIFY view_id_changed)
    Q_PROPERTY(QString document_path READ document_path NOTIFY document_path_changed)
    Q_PROPERTY(bool document_read_only READ document_read_only NOTIFY document_read_only_changed)
    Q_PROPERTY(bool modified READ modified NOTIFY modified_changed)
    Q_PROPERTY(bool clear_focus_on_outside_click READ clear_focus_on_outside_click CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY title_changed)
    Q_PROPERTY(QString error_text READ error_text NOTIFY error_text_changed)
    Q_PROPERTY(bool dark_mode READ dark_mode WRITE set_dark_mode NOTIFY dark_mode_changed)
    Q_PROPERTY(
        QColor bookmark_color READ bookmark_color WRITE set_bookmark_color NOTIFY bookmark_color_changed)
    Q_PROPERTY(QColor occurrence_color READ occurrence_color WRITE set_occurrence_color NOTIFY
                   occurrence_color_changed)
    Q_PROPERTY(bool line_wrap_enabled READ line_wrap_enabled WRITE set_line_wrap_enabled NOTIFY
                   line_wrap_enabled_changed)
    Q_PROPERTY(QString editor_keybindings READ editor_keybindings WRITE set_editor_keybindings NOTIFY
                   editor_keybindings_changed)
    Q_PROPERTY(bool editor_claims_escape READ editor_claims_escape NOTIFY editor_keybindings_changed)
    Q_PROPERTY(bool line_copy_clipboard_enabled READ line_copy_clipboard_enabled WRITE
                   set_line_copy_clipboard_enabled NOTIFY line_copy_clipboard_enabled_changed)
    Q_PROPERTY(bool source_attribution_enabled READ source_attribution_enabled WRITE
                   set_source_attribution_enabled NOTIFY source_attribution_enabled_changed)
    Q_PROPERTY(int source_attribution_margin_width READ source_attribution_margin_width NOTIFY
                   source_attribution_margin_width_changed)

public:
    explicit QVX_text_document_item(QQuickItem* parent = nullptr);
    // Must be defined in the source file, where the private struct is complete; otherwise the
    // unique_ptr member could not delete it.
    ~QVX_text_document_item() override;

    QVX_text_document_session* session() const;
    // The item does not own the session. Passing null returns the view to its own empty document.
    // If the session is destroyed while bound, the last text stays visible and read-only. Setting
    // the current session again does nothing.
    void set_session(QVX_text_document_session* session);
    QString view_id() const;
    // Outer blanks are trimmed before the id is compared and stored.
    void set_view_id(const QString& view_id);
    QString document_path() const;
    // A cached value, refreshed when the session changes or reports a new state, and true once a
    // bound session has been destroyed.
    bool document_read_only() const;
    bool modified() const;
    bool clear_focus_on_outside_click() const { return true; }
    // Reads "Document" while no session is bound.
    QString title() const;
    QString error_text() const;
    bool dark_mode() const;
    void set_dark_mode(bool dark);
    QColor bookmark_color() const;
    void set_bookmark_color(const QColor& colour);
    QColor occurrence_color() const;
    void set_occurrence_color(const QColor& colour);
    bool line_wrap_enabled() const;
    void set_line_wrap_enabled(bool enabled);
    QString editor_keybindings() const;
    void set_editor_keybindings(const QString& scheme);
    // Has no signal of its own: the property shares editor_keybindings_changed, so a change in the
    // answer without a change of scheme is not announced by it.
    bool editor_claims_escape() const;
    bool line_copy_clipboard_enabled() const;
    void set_line_copy_clipboard_enabled(bool enabled);
    bool source_attribution_enabled() const;
    void set_source_attribution_enabled(bool enabled);
    int source_attribution_margin_width() const;

    // False means that no session is bound and nothing was requested. True means that
    // reload_requested was raised, whatever its handler did; save() follows the same rule.
    Q_INVOKABLE bool reload();
    Q_INVOKABLE bool save();
    Q_INVOKABLE void select_all();
    Q_INVOKABLE QVariantMap editor_view_state() const;
    // Takes a map made by editor_view_state(). An empty map changes nothing, and positions past
    // the end of the text are pulled back to it.
    Q_INVOKABLE void restore_editor_view_state(const QVariantMap& state);
    Q_INVOKABLE QString editor_context_menu_text(int command_id, const QString& native_text) const;

    // Input and navigation.
    Q_INVOKABLE QVariantMap symbol_navigation_context_at(QPointF global_position) const;
    Q_INVOKABLE bool symbol_navigation_context_is_current(const QVariantMap& context) const;
    Q_INVOKABLE bool reveal_match(int line_number, int byte_column, int byte_length);
    Q_INVOKABLE bool reveal_line(int line_number);
    Q_INVOKABLE bool scroll_to_line(int line_number);
    Q_INVOKABLE bool is_bookmark_key(int key, int modifiers) const;
    void cancel_editor_action();
    // Walks to the next or previous bookmark from the caret line, across the open documents.
    void navigate_bookmark(bool forward);

    // Raised with every binding change and every change of the view id.
    std::uint64_t view_revision() const;
    // The reference is good for as long as the item lives: the layer is created in the constructor
    // and dropped in the destructor.
    QVX_text_editor_input& keyboard_layer() const;

    bool event(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

Q_SIGNALS:
    // Follows the signals for path, modified state, title, error and read-only state, so a handler
    // can read the new values of all of these.
    void session_changed();
    void view_id_changed();
    void document_path_changed();
    void document_read_only_changed();
    void modified_changed();
    void title_changed();
    void error_text_changed();
    void dark_mode_changed();
    void bookmark_color_changed();
    void occurrence_color_changed();
    void line_wrap_enabled_changed();
    void line_copy_clipboard_enabled_changed();
    void source_attribution_enabled_changed();
    void source_attribution_margin_width_changed();
    void editor_keybindings_changed();
    // Relayed from the editor's updateUi, so it can arrive often, for example while the caret
    // moves or the view scrolls.
    void editor_view_state_changed();
    // Raised by save(). A handler may rebind or destroy the item; the refresh that follows is then
    // skipped.
    void save_requested();
    void save_as_requested();
    void reload_requested();
    void close_requested();
    void command_line_requested();
    void save_and_close_requested();
    void discard_and_close_requested();

protected:
    bool margin_text_for_row(const text_margin_row_t& row, QByteArray& text, int& style) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend struct QVX_text_document_item_private;
    // The guard reads the binding generation and the session through d, which is private.
    friend struct Session_guard;
    std::unique_ptr<QVX_text_document_item_private> d;
};
