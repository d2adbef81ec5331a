/*
 * Forms the outer layer of the diff view as a Qt Quick item: the state lives in Impl, and the
 * methods here read it, change it or pass the call on. Setters with logic of their own mostly
 * compare first, store the value, refresh what depends on it and emit the signal last, so that
 * handlers meet an updated view. The side texts are built from the model on demand and cached. The
 * item's lifecycle hooks tell Impl when to build its chrome, lay out the panes and follow a change
 * of scene.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QTimer>

#include <cmath>

namespace qvx_merge {
namespace {

// Maps NaN, infinities and negative values to 0, so that a bad binding cannot upset the layout.
double toolbar_margin(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

}

// The view is the timer's context object, so the call is dropped if the view is destroyed first.
// Items made in QML get this call as well as the one from componentComplete, so ensure_chrome has
// to cope with being called twice.
QVX_MergeDiffView::QVX_MergeDiffView(QQuickItem* parent)
    : QQuickItem(parent), impl_(std::make_unique<Impl>(*this))
{
    // Items made in code get no componentComplete; they get their chrome on the next turn.
    QTimer::singleShot(0, this, [this] { impl_->ensure_chrome(); });
}

// Defined here, where Impl is a complete type, because the smart pointer needs that to delete it.
QVX_MergeDiffView::~QVX_MergeDiffView() = default;

QString QVX_MergeDiffView::unified_diff() const
{
    return impl_->unified_diff;
}

// Setting the same diff again does nothing, whereas load_unified_diff passes every call on. The
// result of the load is dropped here; a caller that needs it should use that method.
void QVX_MergeDiffView::set_unified_diff(const QString& diff)
{
    if (diff == impl_->unified_diff)
        return;
    impl_->load_unified_diff(diff);
}

bool QVX_MergeDiffView::loaded() const
{
    return impl_->loaded;
}

QVariantMap QVX_MergeDiffView::load_error() const
{
    return impl_->load_error;
}

QString QVX_MergeDiffView::edit_error() const
{
    return impl_->edit_error;
}

QString QVX_MergeDiffView::left_text() const
{
    // A const method can fill the cache because the constness of the view does not extend to what
    // impl_ points to.
    auto& d = *impl_;
    if (!d.loaded)
        return QString();
    // Code that changes the model's left side must clear this flag, or the old text is returned.
    if (!d.left_text_cache_valid) {
        d.left_text_cache = source_text_from_merge_model(d.model, MergeSide::left);
        d.left_text_cache_valid = true;
    }
    return d.left_text_cache;
}

QString QVX_MergeDiffView::right_text() const
{
    auto& d = *impl_;
    if (!d.loaded)
        return QString();
    // The right side has a flag of its own, so an edit there need not throw away the left text.
    if (!d.right_text_cache_valid) {
        d.right_text_cache = source_text_from_merge_model(d.model, MergeSide::right);
        d.right_text_cache_valid = true;
    }
    return d.right_text_cache;
}

// Also false while nothing is loaded, so read it together with loaded().
bool QVX_MergeDiffView::left_text_had_final_newline() const
{
    return impl_->loaded && impl_->model.left_had_final_newline;
}

bool QVX_MergeDiffView::right_text_had_final_newline() const
{
    return impl_->loaded && impl_->model.right_had_final_newline;
}

bool QVX_MergeDiffView::modified() const
{
    return impl_->modified;
}

bool QVX_MergeDiffView::viewer_mode() const
{
    return impl_->viewer_mode;
}

void QVX_MergeDiffView::set_viewer_mode(bool viewer_mode)
{
    auto& d = *impl_;
    if (d.viewer_mode == viewer_mode)
        return;
    // Stored before the three refresh calls, so that they work with the new mode.
    d.viewer_mode = viewer_mode;
    d.apply_style_to_controls();
    d.update_pane_editability();
    d.update_hunk_controls();
    Q_EMIT viewer_mode_changed();
}

bool QVX_MergeDiffView::left_merge_enabled() const
{
    return impl_->left_merge_enabled;
}

// Shares its signal with the right-hand setter, so a handler has to read both properties to learn
// which one changed.
void QVX_MergeDiffView::set_left_merge_enabled(bool enabled)
{
    auto& d = *impl_;
    if (d.left_merge_enabled == enabled)
        return;
    d.left_merge_enabled = enabled;
    d.apply_style_to_controls();
    d.update_hunk_controls();
    Q_EMIT merge_enabled_changed();
}

bool QVX_MergeDiffView::right_merge_enabled() const
{
    return impl_->right_merge_enabled;
}

void QVX_MergeDiffView::set_right_merge_enabled(bool enabled)
{
    auto& d = *impl_;
    if (d.right_merge_enabled == enabled)
        return;
    d.right_merge_enabled = enabled;
    d.apply_style_to_controls();
    // The left setter has no such step: here a change also updates whether the panes can be
    // edited.
    d.update_pane_editability();
    d.update_hunk_controls();
    Q_EMIT merge_enabled_changed();
}

QFont QVX_MergeDiffView::editor_font() const
{
    return impl_->options.style.editor_font;
}

void QVX_MergeDiffView::set_editor_font(const QFont& font)
{
    impl_->set_editor_font(font);
}

QFont QVX_MergeDiffView::menu_font() const
{
    return impl_->options.menu_font;
}

void QVX_MergeDiffView::set_menu_font(const QFont& font)
{
    impl_->set_menu_font(font);
}

QFont QVX_MergeDiffView::find_panel_font() const
{
    return impl_->options.find_panel.font;
}

void QVX_MergeDiffView::set_find_panel_font(const QFont& font)
{
    impl_->set_find_panel_font(font);
}

// Defines the getter and setter of one colour. Passing a pointer to member lets a single Impl
// method serve every find panel colour. The style macro further down works alike, but uses one
// name for property and member and adds a flag that is true for the editor, margin and selection
// colours and false for the menu ones.
#define QVX_MERGE_FIND_PANEL_COLOUR(property, member)                                                        \
    QColor QVX_MergeDiffView::property() const                                                               \
    {                                                                                                        \
        return opaque_colour(impl_->options.find_panel.member);                                              \
    }                                                                                                        \
    void QVX_MergeDiffView::set_##property(const QColor& colour)                                             \
    {                                                                                                        \
        impl_->set_find_panel_color(&Find_panel_style::member, colour);                                      \
    }

// Each line expands to two member functions, so a new colour also needs its declarations in the
// class.
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_background, background)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_foreground, foreground)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_field_background, field_background)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_field_foreground, field_foreground)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_border, border)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_button_hover, button_hover)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_disabled_foreground, disabled_foreground)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_selection_background, selection_background)
QVX_MERGE_FIND_PANEL_COLOUR(find_panel_selection_foreground, selection_foreground)
#undef QVX_MERGE_FIND_PANEL_COLOUR

#define QVX_MERGE_STYLE_COLOUR(property, editor_group)                                                       \
    QColor QVX_MergeDiffView::property() const                                                               \
    {                                                                                                        \
        return opaque_colour(impl_->options.style.property);                                                 \
    }                                                                                                        \
    void QVX_MergeDiffView::set_##property(const QColor& colour)                                             \
    {                                                                                                        \
        impl_->set_style_color(&DiffWidgetStyle::property, colour, editor_group);                            \
    }

QVX_MERGE_STYLE_COLOUR(editor_foreground, true)
QVX_MERGE_STYLE_COLOUR(editor_background, true)
QVX_MERGE_STYLE_COLOUR(margin_foreground, true)
QVX_MERGE_STYLE_COLOUR(margin_background, true)
QVX_MERGE_STYLE_COLOUR(selection_background, true)
QVX_MERGE_STYLE_COLOUR(menu_background, false)
QVX_MERGE_STYLE_COLOUR(menu_foreground, false)
QVX_MERGE_STYLE_COLOUR(menu_hover_background, false)
QVX_MERGE_STYLE_COLOUR(menu_hover_foreground, false)
#undef QVX_MERGE_STYLE_COLOUR

bool QVX_MergeDiffView::dark_mode() const
{
    return impl_->dark_mode;
}

void QVX_MergeDiffView::set_dark_mode(bool dark)
{
    impl_->set_dark_mode(dark);
}

double QVX_MergeDiffView::toolbar_button_top_margin() const
{
    return impl_->options.toolbar_button_top_margin;
}

void QVX_MergeDiffView::set_toolbar_button_top_margin(double margin)
{
    auto& d = *impl_;
    // Cleaned up before the comparison, so setting -5 while the margin is 0 changes nothing.
    const double value = toolbar_margin(margin);
    // The tolerance ignores rounding noise: 4.0005 against 4 causes no new layout and no signal.
    if (std::abs(value - d.options.toolbar_button_top_margin) <= 0.001)
        return;
    d.options.toolbar_button_top_margin = value;
    d.apply_toolbar_layout_options();
    d.layout_panes();
    Q_EMIT toolbar_layout_changed();
}

double QVX_MergeDiffView::toolbar_button_bottom_margin() const
{
    return impl_->options.toolbar_button_bottom_margin;
}

void QVX_MergeDiffView::set_toolbar_button_bottom_margin(double margin)
{
    auto& d = *impl_;
    const double value = toolbar_margin(margin);
    if (std::abs(value - d.options.toolbar_button_bottom_margin) <= 0.001)
        return;
    d.options.toolbar_button_bottom_margin = value;
    // The option has to be stored by now; it is applied to the toolbar first, and then the panes
    // are laid out around it.
    d.apply_toolbar_layout_options();
    d.layout_panes();
    // Top and bottom margin share this signal.
    Q_EMIT toolbar_layout_changed();
}

QString QVX_MergeDiffView::save_status_text() const
{
    return impl_->save_status_text;
}

void QVX_MergeDiffView::set_save_status_text(const QString& text)
{
    auto& d = *impl_;
    // Empty text means the default label, so clearing the text while "Saved" is shown is no change
    // and emits nothing.
    const QString value = text.isEmpty() ? QStringLiteral("Saved") : text;
    if (value == d.save_status_text)
        return;
    d.save_status_text = value;
    d.update_hunk_controls();
    Q_EMIT save_status_text_changed();
}

QVariant QVX_MergeDiffView::host_context_actions() const
{
    return impl_->host_context_actions;
}

void QVX_MergeDiffView::set_host_context_actions(const QVariant& actions)
{
    // Stored as given and signalled on every call, even for an equal value; the conversion into
    // entries is left to parse_host_context_actions.
    impl_->host_context_actions = actions;
    Q_EMIT host_context_actions_changed();
}

bool QVX_MergeDiffView::load_unified_diff(const QString& diff)
{
    return impl_->load_unified_diff(diff);
}

bool QVX_MergeDiffView::load_texts(const QString& left_text, bool left_had_final_newline,
                                   const QString& right_text, bool right_had_final_newline,
                                   const QString& syntax_path)
{
    return impl_->load_texts(left_text, left_had_final_newline, right_text, right_had_final_newline,
                             syntax_path);
}

void QVX_MergeDiffView::set_syntax_configurator(Syntax_configurator configurator)
{
    auto& d = *impl_;
    // Detaches the current lexer from both panes before the configurator is replaced, so that
    // neither keeps one set up by the old configurator while the style is applied anew.
    d.left_pane.send(SCI_SETILEXER, 0, 0);
    d.right_pane.send(SCI_SETILEXER, 0, 0);
    d.syntax_configurator = std::move(configurator);
    d.syntax_configurator_complete = false;
    d.apply_editor_style(true);
}

// Takes the same steps as set_syntax_configurator and differs in the flag alone, which has to be
// set before apply_editor_style runs.
void QVX_MergeDiffView::set_complete_syntax_configurator(Syntax_configurator configurator)
{
    auto& d = *impl_;
    d.left_pane.send(SCI_SETILEXER, 0, 0);
    d.right_pane.send(SCI_SETILEXER, 0, 0);
    d.syntax_configurator = std::move(configurator);
    d.syntax_configurator_complete = true;
    d.apply_editor_style(true);
}

void QVX_MergeDiffView::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    // Qt reports this change on leaving a scene as well as on entering one, so the callee must
    // expect to find no window.
    if (change == ItemSceneChange)
        impl_->watch_display_metrics();
    // While the first reveal is still pending, entering a scene or changing visibility asks for
    // another polish pass, which Qt Quick runs before the next frame.
    if ((change == ItemSceneChange || change == ItemVisibleHasChanged) && impl_->initial_reveal_pending)
        polish();
}

// Runs for moves as well as size changes. The panes are placed first, and the hunk boundaries are
// updated after that.
void QVX_MergeDiffView::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    impl_->layout_panes();
    impl_->update_active_hunk_boundaries();
}

void QVX_MergeDiffView::classBegin()
{
    QQuickItem::classBegin();
    // Stays set while the QML engine assigns the initial properties, until componentComplete
    // clears it.
    impl_->component_building = true;
}

void QVX_MergeDiffView::componentComplete()
{
    QQuickItem::componentComplete();
    // Cleared before ensure_chrome, so that the chrome is built for a finished item with its
    // initial properties in place.
    impl_->component_building = false;
    impl_->ensure_chrome();
}

}
