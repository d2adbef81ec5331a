/*
 * Opens, closes and styles the find panel, and hands searches to Impl::find. The style setters
 * change one field of the shared find_style and then apply the whole of it again. Opening or
 * closing the panel also moves the focus target between the search field and the editor and
 * schedules a render, because the panel is a hidden widget whose picture has to be drawn into the
 * scene again.
 */
#include "quillpane/quillpane_item_impl.h"

#include <QLineEdit>

bool Quillpane_item::findPanelVisible() const
{
    // The container is shown once in Impl's constructor, so this reflects the panel's own state
    // and not that of a hidden parent.
    return impl_->find_panel->isVisible();
}

QFont Quillpane_item::findPanelFont() const
{
    return impl_->find_style.font;
}
QColor Quillpane_item::findPanelBackgroundColor() const
{
    return impl_->find_style.background;
}
QColor Quillpane_item::findPanelForegroundColor() const
{
    return impl_->find_style.foreground;
}
QColor Quillpane_item::findPanelFieldBackgroundColor() const
{
    return impl_->find_style.field_background;
}
QColor Quillpane_item::findPanelFieldForegroundColor() const
{
    return impl_->find_style.field_foreground;
}
QColor Quillpane_item::findPanelBorderColor() const
{
    return impl_->find_style.border;
}
QColor Quillpane_item::findPanelButtonHoverColor() const
{
    return impl_->find_style.button_hover;
}
QColor Quillpane_item::findPanelDisabledForegroundColor() const
{
    return impl_->find_style.disabled_foreground;
}
QColor Quillpane_item::findPanelSelectionBackgroundColor() const
{
    return impl_->find_style.selection_background;
}
QColor Quillpane_item::findPanelSelectionForegroundColor() const
{
    return impl_->find_style.selection_foreground;
}

// apply_find_style passes the style to the panel, schedules a render and emits
// findPanelStyleChanged. Equal values are not filtered out, and the setters below work the same
// way.
void Quillpane_item::setFindPanelFont(const QFont& font)
{
    impl_->find_style.font = font;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelBackgroundColor(const QColor& c)
{
    impl_->find_style.background = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelForegroundColor(const QColor& c)
{
    impl_->find_style.foreground = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelFieldBackgroundColor(const QColor& c)
{
    impl_->find_style.field_background = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelFieldForegroundColor(const QColor& c)
{
    impl_->find_style.field_foreground = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelBorderColor(const QColor& c)
{
    impl_->find_style.border = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelButtonHoverColor(const QColor& c)
{
    impl_->find_style.button_hover = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelDisabledForegroundColor(const QColor& c)
{
    impl_->find_style.disabled_foreground = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelSelectionBackgroundColor(const QColor& c)
{
    impl_->find_style.selection_background = c;
    impl_->apply_find_style();
}
void Quillpane_item::setFindPanelSelectionForegroundColor(const QColor& c)
{
    impl_->find_style.selection_foreground = c;
    impl_->apply_find_style();
}

void Quillpane_item::showFind()
{
    auto& d = *impl_;
    // Read before open, so that showing a panel that is already visible emits no change signal.
    const bool was_visible = d.find_panel->isVisible();
    QString selected;
    const sptr_t start = send(SCI_GETSELECTIONSTART);
    const sptr_t end = send(SCI_GETSELECTIONEND);
    // Only a selection within one line is offered as the search text; an empty one or one across
    // lines leaves the string empty.
    if (end > start && send(SCI_LINEFROMPOSITION, static_cast<uptr_t>(start)) ==
                           send(SCI_LINEFROMPOSITION, static_cast<uptr_t>(end))) {
        // One byte more than the selection, for the NUL that ends it: selecting 4 to 9 needs 6
        // bytes.
        QByteArray bytes(end - start + 1, '\0');
        send(SCI_GETSELTEXT, 0, reinterpret_cast<sptr_t>(bytes.data()));
        selected = QString::fromUtf8(bytes.constData());
    }
    d.find_panel->open(false, selected);
    d.set_focus_target(d.find_panel->find_field());
    d.schedule_render();
    if (!was_visible)
        Q_EMIT findPanelVisibleChanged();
}

void Quillpane_item::showFindReplace()
{
    auto& d = *impl_;
    showFind();
    // showFind has already passed on the selection and set the focus, so this second call only
    // asks for the replace part, and not even that for read-only text.
    d.find_panel->open(!readonly(), QString());
    d.schedule_render();
}

bool Quillpane_item::findNext()
{
    return impl_->find(true);
}

bool Quillpane_item::findPrevious()
{
    return impl_->find(false);
}

void Quillpane_item::hideFindPanel()
{
    auto& d = *impl_;
    if (!d.find_panel->isVisible())
        return;
    d.find_panel->hide();
    // The focus target goes back to the editor, so that keys do not go to a hidden search field.
    d.set_focus_target(d.editor);
    d.schedule_render();
    Q_EMIT findPanelVisibleChanged();
}

bool Quillpane_item::hasFindSelection() const
{
    const auto& d = *impl_;
    // replace_one relies on this test so that it never overwrites a selection the user has made
    // since the last search. Without a match found_start is -1, which fails at once.
    return d.found_start >= 0 && send(SCI_GETSELECTIONSTART) == d.found_start &&
           send(SCI_GETSELECTIONEND) == d.found_end && d.found_end > d.found_start;
}
