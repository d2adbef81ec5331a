/*
 * Declares the editor item as a Qt Quick type whose state sits behind a private Impl. Events enter
 * through the QQuickItem handlers, commands through the virtual send, and changes come back as
 * signals, properties and revision counters. A save uses three steps in order: capture a fence,
 * write the text, then acknowledge the fence, which sets the save point only if no change came in
 * between. Drawing is requested through Qt's polish and update cycle, which ends in updatePolish
 * and updatePaintNode.
 */
#pragma once

// Quillpane: a Qt Quick editor item on the Scintilla engine (hidden ScintillaEditBase, drawn
// into the scene). What the application relies on:
// - send(message, wParam, lParam) / sends(message, wParam, text): every public SCI_ message;
//   SCI_CHANGESELECTIONMODE, SCI_SETMOVEEXTENDSSELECTION, SCI_GETUNDOTENTATIVE are emulated.
// - Properties: font, text, readonly; vertical_/horizontal_scroll_max/_page/_value;
//   findPanelVisible; findPanelFont and nine findPanel...Color properties.
// - Input handlers a subclass or its key layer calls: event, keyPressEvent, focusOutEvent,
//   inputMethodEvent, inputMethodQuery, mouseMoveEvent (and the other QQuickItem handlers).
// - Text margins: margin_text_for_row (virtual), text_margin_row_at, update_margin_text_cursor;
//   request_scene_graph_update; set_auto_line_number_margin.
// - reveal_match, scrollVertical, scrollHorizontal, cmdContextMenu, set_text_deferred_styling,
//   set_edit_handler (Quillpane_edit_transaction / Quillpane_edit_result).
// - Find panel: showFind, showFindReplace, findNext, findPrevious, hideFindPanel, hasFindSelection.
// - Line-copy switch: line_copy_enabled / set_line_copy_enabled.
// - Input method: composing, cancel_input_method_composition.
// - Revisions (unsigned 64-bit): native_content_revision, native_binding_revision,
//   line_revision, marker_revision.
// - Save fences: capture_save_fence, acknowledge_save_point, invalidate_save_fences, Save_fence
//   with its atomic state word (changed 1, cancelled 2, commit 4).
// - scan_exclusive_marker_lines.
// - Signals: textChanged, modifyAttemptReadOnly, savePointChanged, updateUi, doubleClick,
//   marginClicked, fontChanged, zoom, aboutToCopy (synchronous, before the clipboard),
//   keyPressed, buttonPressed, buttonReleased, horizontal/verticalRangeChanged,
//   horizontal/verticalScrolled, clearContextMenu, addToContextMenu, showContextMenu.
// Quillpane_occurrences and Quillpane_source_preview have headers of their own.

#include "quillpane/quillpane_edit_transaction.h"
#include "quillpane/quillpane_messages.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>

#include <ScintillaTypes.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
// The moc output needs the complete type for the pointer argument of aboutToCopy, while users of
// this header get by with the forward declaration.
Q_MOC_INCLUDE(<QMimeData>)

class Quillpane_item : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY fontChanged)
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
    Q_PROPERTY(bool readonly READ readonly WRITE set_readonly NOTIFY readonlyChanged)
    Q_PROPERTY(int vertical_scroll_max READ vertical_scroll_max NOTIFY vertical_scroll_max_changed)
    Q_PROPERTY(int vertical_scroll_page READ vertical_scroll_page NOTIFY vertical_scroll_page_changed)
    Q_PROPERTY(int vertical_scroll_value READ vertical_scroll_value NOTIFY vertical_scroll_value_changed)
    Q_PROPERTY(int horizontal_scroll_max READ horizontal_scroll_max NOTIFY horizontal_scroll_max_changed)
    Q_PROPERTY(int horizontal_scroll_page READ horizontal_scroll_page NOTIFY horizontal_scroll_page_changed)
    Q_PROPERTY(
        int horizontal_scroll_value READ horizontal_scroll_value NOTIFY horizontal_scroll_value_changed)
    Q_PROPERTY(bool findPanelVisible READ findPanelVisible NOTIFY findPanelVisibleChanged)
    Q_PROPERTY(QFont findPanelFont READ findPanelFont WRITE setFindPanelFont NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelBackgroundColor READ findPanelBackgroundColor WRITE setFindPanelBackgroundColor
                   NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelForegroundColor READ findPanelForegroundColor WRITE setFindPanelForegroundColor
                   NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelFieldBackgroundColor READ findPanelFieldBackgroundColor WRITE
                   setFindPanelFieldBackgroundColor NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelFieldForegroundColor READ findPanelFieldForegroundColor WRITE
                   setFindPanelFieldForegroundColor NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelBorderColor READ findPanelBorderColor WRITE setFindPanelBorderColor NOTIFY
                   findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelButtonHoverColor READ findPanelButtonHoverColor WRITE
                   setFindPanelButtonHoverColor NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelDisabledForegroundColor READ findPanelDisabledForegroundColor WRITE
                   setFindPanelDisabledForegroundColor NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelSelectionBackgroundColor READ findPanelSelectionBackgroundColor WRITE
                   setFindPanelSelectionBackgroundColor NOTIFY findPanelStyleChanged)
    Q_PROPERTY(QColor findPanelSelectionForegroundColor READ findPanelSelectionForegroundColor WRITE
                   setFindPanelSelectionForegroundColor NOTIFY findPanelStyleChanged)

public:
    // The changed bit is set by the item; cancelled and commit belong to the saver.
    struct Save_fence {
        // Set when text is inserted or deleted, the document is swapped or the fences are
        // invalidated. The item then forgets the fence, so the next save needs a new one.
        static constexpr std::uint32_t changed_bit = 1;
        // Neither this bit nor the commit bit affects acknowledge_save_point; a saver that cancels
        // has to check for that itself.
        static constexpr std::uint32_t cancelled_bit = 2;
        static constexpr std::uint32_t commit_bit = 4;
        // Atomic, so that a saver on another thread can work with it while the item sets its bit.
        // Change it with fetch_or or a similar step, since a plain store could wipe out a changed
        // bit set a moment before.
        std::atomic<std::uint32_t> state{0};
    };

    // Names one row of a text margin. Painting and hit testing both take these from the same list
    // of visible rows, so a row found under the pointer is one that margin_text_for_row was
    // offered.
    struct text_margin_row_t {
        int margin = 0;
        int line = 0;
        int sub_line = 0;
        bool top_row = false;
    };

    // The result of one bounded scan, with all it takes to resume it.
    struct Marker_scan {
        std::vector<int> lines;
        // Where the next call should begin, or -1 if the range is finished or the arguments were
        // not valid.
        int next_line = -1;
        // Includes the lines the engine jumped over and never exceeds the budget of the call.
        int examined = 0;
    };

    using Edit_handler = std::function<Quillpane_edit_result(const Quillpane_edit_transaction&)>;

    explicit Quillpane_item(QQuickItem* parent = nullptr);
    ~Quillpane_item() override;

    // Overriding this also catches the messages that the item's own methods send, but not those
    // that Impl gives straight to the engine, such as the selection made by a search.
    virtual sptr_t send(unsigned int message, uptr_t wParam = 0, sptr_t lParam = 0) const;
    virtual sptr_t sends(unsigned int message, uptr_t wParam, const char* text) const;

    QFont font() const;
    void set_font(const QFont& font);
    QString text() const;
    void set_text(const QString& text);
    bool readonly() const;
    void set_readonly(bool readonly);
    // Like set_text, but it first turns on styling during idle time, which suits large texts
    // because the call does not wait for all of the text to be lexed.
    void set_text_deferred_styling(const QString& text);

    int vertical_scroll_max() const;
    int vertical_scroll_page() const;
    int vertical_scroll_value() const;
    int horizontal_scroll_max() const;
    int horizontal_scroll_page() const;
    int horizontal_scroll_value() const;

    // Called for each visible text margin row on each render, so it should be quick. The text
    // comes in empty and the style as STYLE_DEFAULT; both are used only if true is returned.
    virtual bool margin_text_for_row(const text_margin_row_t& row, QByteArray& text, int& style);
    std::optional<text_margin_row_t> text_margin_row_at(QPointF point) const;
    // Passing false for interactive brings the editor's own cursor back wherever the point is.
    void update_margin_text_cursor(QPointF point, bool interactive);
    void request_scene_graph_update(bool content, bool margins, bool immediate);
    // Keeps the margin wide enough for the highest line number, but never narrower than the
    // minimum in pixels. A negative margin turns this off.
    void set_auto_line_number_margin(int margin, int minimum_width);
    // Returns false, with view and selection untouched, if the line, column or length falls
    // outside the document.
    bool reveal_match(int line, int byte_column, int byte_length);

    bool line_copy_enabled() const;
    void set_line_copy_enabled(bool enabled);

    bool composing() const;
    void cancel_input_method_composition();

    // Meant to be compared for equality with a value kept earlier. This one rises with each
    // insertion or deletion, but not when another document is bound; native_binding_revision
    // covers that.
    std::uint64_t native_content_revision() const;
    std::uint64_t native_binding_revision() const;
    // Rises when an edit adds or removes lines and when the document is swapped; typing within a
    // line leaves it alone.
    std::uint64_t line_revision() const;
    std::uint64_t marker_revision() const;

    // Capture before reading the text to be saved, so that an edit made during the save is
    // noticed. The item keeps only a weak pointer; the caller has to hold the fence until it is
    // acknowledged.
    std::shared_ptr<Save_fence> capture_save_fence();
    void acknowledge_save_point(std::shared_ptr<Save_fence> fence, std::function<void(bool)> done);
    void invalidate_save_fences();

    // To cover a long range, pass next_line back as first_line until it is -1. One call stops at
    // the budget, at the limit on matches or at the last line, whichever comes first.
    Marker_scan scan_exclusive_marker_lines(int marker, int first_line, int last_line, int scan_budget,
                                            int limit) const;

    void set_edit_handler(Edit_handler handler);

    bool findPanelVisible() const;
    QFont findPanelFont() const;
    // The panel's style setters share one signal, findPanelStyleChanged, so bindings to all of
    // these properties are evaluated again when one of them is set, even to the value it already
    // had.
    void setFindPanelFont(const QFont& font);
    QColor findPanelBackgroundColor() const;
    void setFindPanelBackgroundColor(const QColor& colour);
    QColor findPanelForegroundColor() const;
    void setFindPanelForegroundColor(const QColor& colour);
    QColor findPanelFieldBackgroundColor() const;
    void setFindPanelFieldBackgroundColor(const QColor& colour);
    QColor findPanelFieldForegroundColor() const;
    void setFindPanelFieldForegroundColor(const QColor& colour);
    QColor findPanelBorderColor() const;
    void setFindPanelBorderColor(const QColor& colour);
    QColor findPanelButtonHoverColor() const;
    void setFindPanelButtonHoverColor(const QColor& colour);
    QColor findPanelDisabledForegroundColor() const;
    void setFindPanelDisabledForegroundColor(const QColor& colour);
    QColor findPanelSelectionBackgroundColor() const;
    void setFindPanelSelectionBackgroundColor(const QColor& colour);
    QColor findPanelSelectionForegroundColor() const;
    void setFindPanelSelectionForegroundColor(const QColor& colour);

    Q_INVOKABLE void showFind();
    Q_INVOKABLE void showFindReplace();
    // Returns false if there is no match; the remembered match is then cleared, so
    // hasFindSelection is false as well.
    Q_INVOKABLE bool findNext();
    Q_INVOKABLE bool findPrevious();
    Q_INVOKABLE void hideFindPanel();
    // True only while the selection is exactly the last match found. Moving the caret or editing
    // the text ends this.
    Q_INVOKABLE bool hasFindSelection() const;
    Q_INVOKABLE void scrollVertical(int first_line);
    Q_INVOKABLE void scrollHorizontal(int x_offset);
    // Expects an id received through addToContextMenu and ignores others.
    Q_INVOKABLE void cmdContextMenu(int command);

Q_SIGNALS:
    // Emitted for each insertion and each deletion, so replacing a range normally gives two, and
    // once more when the document is swapped.
    void textChanged();
    void readonlyChanged();
    void modifyAttemptReadOnly();
    void savePointChanged(bool dirty);
    void updateUi(Scintilla::Update updated);
    void doubleClick(Scintilla::Position position, Scintilla::Position line);
    void marginClicked(Scintilla::Position position, Scintilla::KeyMod modifiers, int margin);
    void fontChanged();
    void zoom(int zoom);
    void aboutToCopy(QMimeData* data);
    void keyPressed(QKeyEvent* event);
    void buttonPressed(QMouseEvent* event);
    void buttonReleased(QMouseEvent* event);
    void horizontalRangeChanged(int max, int page);
    // The max is passed on as the engine reports it, whereas vertical_scroll_max is held at zero
    // or above.
    void verticalRangeChanged(int max, int page);
    void horizontalScrolled(int value);
    void verticalScrolled(int value);
    void vertical_scroll_max_changed();
    void vertical_scroll_page_changed();
    void vertical_scroll_value_changed();
    void horizontal_scroll_max_changed();
    void horizontal_scroll_page_changed();
    void horizontal_scroll_value_changed();
    void findPanelVisibleChanged();
    void findPanelStyleChanged();
    // The item shows no menu of its own. It emits this signal first, then addToContextMenu for
    // each entry, and last showContextMenu with a global position; the application builds the menu
    // and answers with cmdContextMenu.
    void clearContextMenu();
    void addToContextMenu(int menu_id, const QString& text, bool enabled);
    void showContextMenu(QPoint pos);

public:
    // Public, so that a key layer of a subclass can hand events to the editor itself.
    bool event(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // Runs on the GUI thread before the frame is synchronised, so widgets may be touched here.
    // With a threaded render loop updatePaintNode runs on the render thread while the GUI thread
    // waits.
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

private:
    struct Impl;
    // The only owner of the hidden widgets and of the item's state; the incomplete type keeps the
    // widget headers out of this one.
    std::unique_ptr<Impl> impl_;
};
