/*
 * Declares a Qt Quick item that is driven from QML or C++ through properties, invokable methods
 * and slots. Content enters either as a unified diff or as two whole texts, and the outcome is
 * read back from the read-only properties and their change signals. Several properties share one
 * signal, so a handler on such a signal learns that something in the group changed but not which
 * value. All data sits behind a pointer to Impl, which keeps the item's state out of this header.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// A forward declaration is enough because this header names the pane only by reference, in
// Syntax_configurator. Code that supplies a configurator and touches the pane must include the
// full type itself.
class Quillpane_item;

namespace qvx_merge {

// One file's differences side by side: the old text left, the new text right, aligned row by row, with a
// toolbar, scroll bars and active-hunk boundaries made from the chrome QML files.
class QVX_MergeDiffView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString unified_diff READ unified_diff WRITE set_unified_diff NOTIFY unified_diff_changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loaded_changed)
    Q_PROPERTY(QVariantMap load_error READ load_error NOTIFY load_error_changed)
    Q_PROPERTY(QString edit_error READ edit_error NOTIFY edit_error_changed)
    Q_PROPERTY(QString left_text READ left_text NOTIFY left_text_changed)
    Q_PROPERTY(QString right_text READ right_text NOTIFY right_text_changed)
    Q_PROPERTY(bool left_text_had_final_newline READ left_text_had_final_newline NOTIFY text_changed)
    Q_PROPERTY(bool right_text_had_final_newline READ right_text_had_final_newline NOTIFY text_changed)
    Q_PROPERTY(bool modified READ modified NOTIFY modified_changed)
    Q_PROPERTY(bool viewer_mode READ viewer_mode WRITE set_viewer_mode NOTIFY viewer_mode_changed)
    Q_PROPERTY(bool left_merge_enabled READ left_merge_enabled WRITE set_left_merge_enabled NOTIFY
                   merge_enabled_changed)
    Q_PROPERTY(bool right_merge_enabled READ right_merge_enabled WRITE set_right_merge_enabled NOTIFY
                   merge_enabled_changed)
    Q_PROPERTY(QFont editor_font READ editor_font WRITE set_editor_font NOTIFY editor_font_changed)
    Q_PROPERTY(QFont menu_font READ menu_font WRITE set_menu_font NOTIFY menu_font_changed)
    Q_PROPERTY(
        QFont find_panel_font READ find_panel_font WRITE set_find_panel_font NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_background READ find_panel_background WRITE set_find_panel_background NOTIFY
                   find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_foreground READ find_panel_foreground WRITE set_find_panel_foreground NOTIFY
                   find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_field_background READ find_panel_field_background WRITE
                   set_find_panel_field_background NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_field_foreground READ find_panel_field_foreground WRITE
                   set_find_panel_field_foreground NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_border READ find_panel_border WRITE set_find_panel_border NOTIFY
                   find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_button_hover READ find_panel_button_hover WRITE set_find_panel_button_hover
                   NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_disabled_foreground READ find_panel_disabled_foreground WRITE
                   set_find_panel_disabled_foreground NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_selection_background READ find_panel_selection_background WRITE
                   set_find_panel_selection_background NOTIFY find_panel_style_changed)
    Q_PROPERTY(QColor find_panel_selection_foreground READ find_panel_selection_foreground WRITE
                   set_find_panel_selection_foreground NOTIFY find_panel_style_changed)
    Q_PROPERTY(
        QColor editor_foreground READ editor_foreground WRITE set_editor_foreground NOTIFY style_changed)
    Q_PROPERTY(
        QColor editor_background READ editor_background WRITE set_editor_background NOTIFY style_changed)
    Q_PROPERTY(
        QColor margin_foreground READ margin_foreground WRITE set_margin_foreground NOTIFY style_changed)
    Q_PROPERTY(
        QColor margin_background READ margin_background WRITE set_margin_background NOTIFY style_changed)
    Q_PROPERTY(QColor selection_background READ selection_background WRITE set_selection_background NOTIFY
                   style_changed)
    Q_PROPERTY(bool dark_mode READ dark_mode WRITE set_dark_mode NOTIFY dark_mode_changed)
    Q_PROPERTY(QColor menu_background READ menu_background WRITE set_menu_background NOTIFY style_changed)
    Q_PROPERTY(QColor menu_foreground READ menu_foreground WRITE set_menu_foreground NOTIFY style_changed)
    Q_PROPERTY(QColor menu_hover_background READ menu_hover_background WRITE set_menu_hover_background NOTIFY
                   style_changed)
    Q_PROPERTY(QColor menu_hover_foreground READ menu_hover_foreground WRITE set_menu_hover_foreground NOTIFY
                   style_changed)
    Q_PROPERTY(double toolbar_button_top_margin READ toolbar_button_top_margin WRITE
                   set_toolbar_button_top_margin NOTIFY toolbar_layout_changed)
    Q_PROPERTY(double toolbar_button_bottom_margin READ toolbar_button_bottom_margin WRITE
                   set_toolbar_button_bottom_margin NOTIFY toolbar_layout_changed)
    Q_PROPERTY(QString save_status_text READ save_status_text WRITE set_save_status_text NOTIFY
                   save_status_text_changed)
    Q_PROPERTY(QVariant host_context_actions READ host_context_actions WRITE set_host_context_actions NOTIFY
                   host_context_actions_changed)

public:
    using Syntax_configurator = std::function<void(Quillpane_item&, const QString&, bool)>;

    // The default null parent lets the QML engine or C++ code create the view first and place it
    // in a scene afterwards.
    explicit QVX_MergeDiffView(QQuickItem* parent = nullptr);
    // The destructor has to be defined where Impl is a complete type. A defaulted one here would
    // make unique_ptr delete an incomplete type, which does not compile.
    ~QVX_MergeDiffView() override;

    QString unified_diff() const;
    // As a property setter this returns nothing. A caller that needs the outcome at once can use
    // load_unified_diff, which returns a bool, or watch loaded and load_error.
    void set_unified_diff(const QString& diff);
    bool loaded() const;
    // A QVariantMap reaches QML as a JavaScript object, so its keys are read there as plain
    // properties. Renaming a key breaks such readers at run time without a compile error.
    QVariantMap load_error() const;
    QString edit_error() const;
    // Both texts are read-only properties, so QML cannot assign one side alone; load_texts takes
    // the two together.
    QString left_text() const;
    QString right_text() const;
    // Whether a side ended in a newline is kept apart from its text. Both flags notify through
    // text_changed and not through left_text_changed or right_text_changed, so a binding on a flag
    // goes stale if a flag changes without text_changed being emitted, even when the string itself
    // stays the same.
    bool left_text_had_final_newline() const;
    bool right_text_had_final_newline() const;
    bool modified() const;
    bool viewer_mode() const;
    void set_viewer_mode(bool viewer_mode);
    bool left_merge_enabled() const;
    // Both merge directions notify through merge_enabled_changed, so a handler has to read both
    // flags to learn which one moved.
    void set_left_merge_enabled(bool enabled);
    bool right_merge_enabled() const;
    void set_right_merge_enabled(bool enabled);
    QFont editor_font() const;
    void set_editor_font(const QFont& font);
    QFont menu_font() const;
    void set_menu_font(const QFont& font);
    QFont find_panel_font() const;
    // The find panel's font and colours share find_panel_style_changed and are separate from
    // style_changed. A new find panel property needs the same signal if existing listeners are to
    // pick it up.
    void set_find_panel_font(const QFont& font);
    QColor find_panel_background() const;
    void set_find_panel_background(const QColor& colour);
    QColor find_panel_foreground() const;
    void set_find_panel_foreground(const QColor& colour);
    QColor find_panel_field_background() const;
    void set_find_panel_field_background(const QColor& colour);
    QColor find_panel_field_foreground() const;
    void set_find_panel_field_foreground(const QColor& colour);
    QColor find_panel_border() const;
    void set_find_panel_border(const QColor& colour);
    QColor find_panel_button_hover() const;
    void set_find_panel_button_hover(const QColor& colour);
    QColor find_panel_disabled_foreground() const;
    void set_find_panel_disabled_foreground(const QColor& colour);
    QColor find_panel_selection_background() const;
    void set_find_panel_selection_background(const QColor& colour);
    QColor find_panel_selection_foreground() const;
    void set_find_panel_selection_foreground(const QColor& colour);
    QColor editor_foreground() const;
    // The editor, margin, selection and menu colours share style_changed, while dark_mode has a
    // signal of its own. Code that depends on both has to listen to both.
    void set_editor_foreground(const QColor& colour);
    QColor editor_background() const;
    void set_editor_background(const QColor& colour);
    QColor margin_foreground() const;
    void set_margin_foreground(const QColor& colour);
    QColor margin_background() const;
    void set_margin_background(const QColor& colour);
    QColor selection_background() const;
    void set_selection_background(const QColor& colour);
    bool dark_mode() const;
    void set_dark_mode(bool dark);
    QColor menu_background() const;
    void set_menu_background(const QColor& colour);
    QColor menu_foreground() const;
    void set_menu_foreground(const QColor& colour);
    QColor menu_hover_background() const;
    void set_menu_hover_background(const QColor& colour);
    QColor menu_hover_foreground() const;
    void set_menu_hover_foreground(const QColor& colour);
    double toolbar_button_top_margin() const;
    void set_toolbar_button_top_margin(double margin);
    double toolbar_button_bottom_margin() const;
    void set_toolbar_button_bottom_margin(double margin);
    QString save_status_text() const;
    void set_save_status_text(const QString& text);
    QVariant host_context_actions() const;
    // The list is a QVariant, so QML can hand over a JavaScript array without a registered C++
    // type. Its shape is therefore not checked by the compiler.
    void set_host_context_actions(const QVariant& actions);

    Q_INVOKABLE bool load_unified_diff(const QString& diff);
    // Each flag says what its string alone cannot. The row comparison, for example, takes an empty
    // text without a final newline as no lines, but an empty text with one as a single empty line.
    Q_INVOKABLE bool load_texts(const QString& left_text, bool left_had_final_newline,
                                const QString& right_text, bool right_had_final_newline,
                                const QString& syntax_path);
    Q_INVOKABLE void go_to_next_hunk();
    Q_INVOKABLE void go_to_previous_hunk();
    // Saving is split into two calls so that the writing can take place between them, outside the
    // view. The id passed to finish_save tells which request a result belongs to, and success
    // carries the outcome back.
    Q_INVOKABLE QString begin_save();
    Q_INVOKABLE bool finish_save(const QString& request_id, bool success);
    // Column and length count bytes, whereas a QString index counts UTF-16 units. The letter é is
    // one unit but two bytes in UTF-8, so a caller that holds QString offsets has to convert them
    // first.
    Q_INVOKABLE bool reveal_right_match(int line_number, int byte_column, int byte_length);
    Q_INVOKABLE bool set_right_final_newline(bool had_final_newline);
    Q_INVOKABLE bool remove_right_final_newline();
    Q_INVOKABLE void rebuild_host_context_menu();
    Q_INVOKABLE void clear_host_context_menu();
    // The coordinates are QVariant so that QML may pass any value, undefined included; turning
    // them into numbers is left to the method.
    Q_INVOKABLE void open_host_context_menu(const QVariant& x, const QVariant& y);

    // The configurator colours a pane for a file name in place of the default syntax set-up. A complete one
    // styles the whole text itself, so the panes may style their text lazily.
    void set_syntax_configurator(Syntax_configurator configurator);
    // Both setters take the same function type, so the choice of setter is all that marks a
    // configurator as complete. One that styles only part of the text belongs in
    // set_syntax_configurator, because lazy styling relies on the whole text having been styled.
    void set_complete_syntax_configurator(Syntax_configurator configurator);

public Q_SLOTS:
    // QML looks up these slots by name, so renaming one or changing its parameters breaks a QML
    // caller when it runs and not when this is compiled.
    void handle_next_hunk_button_clicked();
    void handle_previous_hunk_button_clicked();
    void handle_undo_button_clicked();
    void handle_redo_button_clicked();
    void handle_save_button_clicked();
    void handle_copy_left_to_right_button_clicked();
    void handle_copy_right_to_left_button_clicked();
    // The action is a plain int, so its numbering is a contract with the caller and has to change
    // on both sides together.
    void handle_context_menu_action(int action);
    void handle_host_context_action(int index);

Q_SIGNALS:
    void unified_diff_changed();
    void loaded_changed();
    void load_error_changed();
    void edit_error_changed();
    void left_text_changed();
    void right_text_changed();
    // The two final-newline properties name this as their notify signal; the text properties have
    // their own.
    void text_changed();
    void modified_changed();
    void viewer_mode_changed();
    void merge_enabled_changed();
    void editor_font_changed();
    void menu_font_changed();
    void find_panel_style_changed();
    void dark_mode_changed();
    void style_changed();
    void toolbar_layout_changed();
    void save_status_text_changed();
    void host_context_actions_changed();
    // Only a position is sent, so the receiver has to map it back to the entry itself.
    void host_context_action_triggered(int index);
    // Carries no data; a receiver takes what it needs from the view's properties and methods.
    void save_requested();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    // The base implementation must be called from the override, since it is what emits the width
    // and height changes and updates anchored items.
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    // The QML engine calls classBegin before it assigns the initial properties and
    // componentComplete after them. Work that needs the final property values belongs in the
    // latter. An item made in C++ with new gets neither call from an engine.
    void classBegin() override;
    void componentComplete() override;
    // Qt Quick calls this on the GUI thread before a frame is synchronised, after polish() has
    // been requested. Several requests before one frame lead to a single call, which makes it the
    // place for work to be done once after many changes.
    void updatePolish() override;

private:
    // Tests reach the private part through this.
    friend struct Diff_view_internals;

    struct Impl;
    // Sole owner of the view's state. Fields added to Impl leave the size and layout of this class
    // unchanged.
    std::unique_ptr<Impl> impl_;
};

}
