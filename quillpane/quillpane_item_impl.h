/*
 * Holds the state and helpers behind Quillpane_item, which shows a widget-based Scintilla editor
 * and its find panel inside a Qt Quick scene. Qt Quick events enter through the item, are mapped
 * and forwarded to a widget inside container, and the resulting picture travels back through
 * image. Input that may change text goes through as_user_input, which lets an installed edit
 * handler decide about the change instead of leaving it in the document.
 */
#pragma once

// The private part of Quillpane_item, shared by the files that implement the item.

#include "quillpane/edit_recorder.h"
#include "quillpane/find_panel.h"
#include "quillpane/paint_gate.h"
#include "quillpane/quillpane_item.h"
#include "quillpane/scintilla_engine.h"

#include <QImage>
#include <QPointer>

namespace quillpane {

// Scintilla's own context menu commands.
enum Menu_command {
    // The values count up from 10 in declaration order, so menu_cut is 12 and menu_select_all is
    // 16. They must equal the engine's own command numbers, so inserting or reordering a name
    // changes what the later ones do.
    menu_undo = 10,
    menu_redo,
    menu_cut,
    menu_copy,
    menu_paste,
    menu_delete,
    menu_select_all
};

} // namespace quillpane

struct Quillpane_item::Impl {
    explicit Impl(Quillpane_item& owner);
    ~Impl();

    Quillpane_item& q;
    bool rendering = false;
    std::unique_ptr<QWidget> container;
    ScintillaEditBase* editor;
    quillpane::Find_panel* find_panel;
    std::unique_ptr<quillpane::Paint_gate> gate;
    QImage image;
    // Tells updatePaintNode that image needs a new texture; it is cleared there after the upload.
    bool image_changed = false;
    // Both targets are QPointers, so a widget that is destroyed between two events reads as null
    // instead of dangling.
    QPointer<QWidget> press_target;
    QPointer<QWidget> focus_target;
    QFont font;
    quillpane::Find_panel_style find_style;
    int vertical_max = 0, vertical_page = 0, vertical_value = 0;
    int horizontal_max = 0, horizontal_page = 0, horizontal_value = 0;
    std::uint64_t content_revision = 0, binding_revision = 0, lines_revision = 0, markers_revision = 0;
    std::vector<std::weak_ptr<Save_fence>> fences;
    // True while the editor shows pre-edit text that has not been committed.
    bool composing = false;
    bool line_copy = false;
    int auto_margin = -1;
    int auto_margin_minimum = 0;
    Edit_handler edit_handler;
    quillpane::Edit_recorder recorder;
    std::uint64_t transaction_id = 0;
    // While set, mouse and hover moves leave the item's cursor as it is instead of taking the
    // target widget's.
    bool margin_cursor = false;
    sptr_t found_start = -1, found_end = -1;
    QMetaObject::Connection window_moves[2];

    sptr_t engine(unsigned int message, uptr_t wParam = 0, sptr_t lParam = 0) const
    {
        return editor->send(message, wParam, lParam);
    }
    void schedule_render();
    void render();
    void on_notify(Scintilla::NotificationData* data);
    void refresh_scroll_values();
    void refresh_auto_margin();
    void invalidate_fences();
    template <class Input> void as_user_input(Input&& input);
    void forward(QWidget* target, QEvent* event);
    QWidget* widget_at(QPointF point) const;
    void set_focus_target(QWidget* target);
    QPointF map_to(QWidget* target, QPointF point) const;
    void forward_mouse(QMouseEvent* event, QWidget* target);
    void open_context_menu(QPointF position);
    bool find(bool forward);
    void replace_one();
    void replace_all();
    void apply_find_style();
    void follow_window();
};

// Runs one user input; with an edit handler, its changes are taken back and offered as a transaction.
template <class Input> void Quillpane_item::Impl::as_user_input(Input&& input)
{
    // Without a handler the input acts on the document directly and nothing is recorded.
    if (!edit_handler) {
        input();
        return;
    }
    const sptr_t anchor = engine(SCI_GETANCHOR);
    const sptr_t caret = engine(SCI_GETCURRENTPOS);
    recorder.begin();
    input();
    const auto changes = recorder.finish();
    // Input that changed no text, such as moving the caret, keeps its effect and uses up no
    // transaction id.
    if (changes.empty())
        return;
    // The text must be reverted before the selection is restored, because the saved positions
    // refer to the text as it was before the input.
    recorder.revert(*editor, changes);
    engine(SCI_SETSEL, static_cast<uptr_t>(anchor), caret);
    const Quillpane_edit_transaction transaction{++transaction_id, quillpane::replacements_of(changes)};
    // The handler runs from a copy, so it may replace edit_handler during the call without
    // destroying the function being executed.
    const auto handler = edit_handler;
    auto result = handler(transaction);
    if (result.kind == Quillpane_edit_result::taken_over && result.continuation)
        result.continuation(q);
}
