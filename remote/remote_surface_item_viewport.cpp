/*
 * Turns the item's size, scene position and pixel ratio into resize, scale and cadence messages
 * for the bound session. Changes to geometry, ancestors, scene or window run
 * sync_pixel_precise_viewport, which takes a snapshot, updates the local mapping under the mutex,
 * then sends what differs from the values last sent. Those changes also post a second sync, so
 * that a burst ends in one pass over the settled layout. A plain translation in the scene takes
 * the pixel precise path, other transforms the default resize path. After a send the code tests a
 * QPointer to the item and stops if it is gone.
 */
#include "logging/qt_dispatch.h"
#include "remote/remote_surface_item_private.h"
#include "remote/surface_viewport.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

namespace {

// The first limit bounds a frame side in pixels, the second a side before scaling. The second also
// caps the render scale and the window ratio that a default resize accepts.
constexpr int frame_extent_limit = 8192;
constexpr int logical_extent_limit = 16384;
constexpr double transform_tolerance = 1e-6;

bool near(double a, double b)
{
    return std::abs(a - b) <= transform_tolerance;
}

// The largest logical extent whose frame at this ratio stays within the frame limit.
int capped_logical_extent(int logical, double ratio)
{
    // Empty or negative sizes count as 1, so the frame extent derived from them never drops to
    // zero.
    if (logical <= 0)
        return 1;
    // At ratio 1.5 this is floor(5461.33) = 5461, and ceil(1.5 * 5461) = 8192 just fits, so a
    // logical 6000 is cut to 5461.
    const double floor_extent = std::floor(frame_extent_limit / ratio);
    double n = 0;
    if (!std::isfinite(floor_extent))
        n = logical_extent_limit;
    else if (floor_extent < 1)
        n = 1;
    else
        n = std::min(floor_extent, double(logical_extent_limit));
    // The ceiling of the product can still land above the limit, so n steps down until it fits or
    // reaches 1.
    while (n >= 2 && (!std::isfinite(std::ceil(ratio * n)) || std::ceil(ratio * n) > frame_extent_limit))
        --n;
    return std::min(int(n), logical);
}

int requested_frame_extent(double ratio, int capped)
{
    // Partial pixels round up: 801 at ratio 1.25 is 1001.25 and asks for 1002.
    const double product = std::ceil(ratio * capped);
    // Converting a non-finite double to int is undefined, so this case is settled before the
    // clamp.
    if (!std::isfinite(product))
        return std::isfinite(ratio) && ratio > 0 ? frame_extent_limit : 1;
    return int(std::clamp(product, 1.0, double(frame_extent_limit)));
}

}

float QVX_Remote_surface_item_private::current_window_scale_factor() const
{
    return item.window() ? window_ratio(*item.window()) : 1.0f;
}

// Maps the origin and two unit points to the scene and accepts only a pure translation. With a
// scale of 2 the x axis maps to (2, 0) and is refused. The position is written even for a refused
// transform, but stays untouched when a mapped point is not finite.
bool QVX_Remote_surface_item_private::pixel_precise_transform_supported(QPointF* scene_position) const
{
    const QPointF origin = item.mapToScene(QPointF(0, 0));
    const QPointF x_axis = item.mapToScene(QPointF(1, 0));
    const QPointF y_axis = item.mapToScene(QPointF(0, 1));
    for (const QPointF& point : {origin, x_axis, y_axis}) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return false;
    }
    if (scene_position)
        *scene_position = origin;
    const QPointF dx = x_axis - origin;
    const QPointF dy = y_axis - origin;
    return near(dx.x(), 1) && near(dx.y(), 0) && near(dy.x(), 0) && near(dy.y(), 1);
}

// Expects the mutex to be held. The mapping depends on the frame size as well as the snapshot, so
// without a frame it is cleared rather than left over from earlier geometry.
void QVX_Remote_surface_item_private::update_pixel_precise_mapping_locked(const Pixel_precise_snapshot& taken)
{
    if (!taken.transform_supported || !presentation.has_frame()) {
        presentation.clear_explicit_mapping();
        return;
    }
    const Pixel_aligned_displayed_viewport viewport = compute_pixel_aligned_displayed_viewport(
        QSizeF(taken.width, taken.height), QPointF(taken.scene_x, taken.scene_y), taken.ratio,
        presentation.frame_width(), presentation.frame_height(), Surface_row_order::top_first);
    if (viewport.empty)
        presentation.clear_explicit_mapping();
    else
        presentation.set_explicit_mapping({viewport.target_rect, viewport.source_rect, viewport.texture_source_rect});
}

// With send_to_session false only the snapshot and mapping are refreshed. force repeats values the
// session already has; scale_changed matters only on the default resize path, which keeps no
// record of the scale it sent.
void QVX_Remote_surface_item_private::sync_pixel_precise_viewport(bool send_to_session, bool scale_changed,
                                                                  bool force)
{
    Pixel_precise_snapshot taken;
    taken.width = item.width();
    taken.height = item.height();
    taken.ratio = current_window_scale_factor();
    // With session resize off the transform stays marked unsupported, which clears the explicit
    // mapping below and resets the precise send records at the end.
    if (session_resize_enabled) {
        QPointF position;
        taken.transform_supported = pixel_precise_transform_supported(&position);
        taken.scene_x = position.x();
        taken.scene_y = position.y();
    }
    {
        // The lock ends before anything is sent, because the senders take this same non-recursive
        // mutex and would deadlock.
        std::lock_guard lock(mutex);
        snapshot = taken;
        snapshot_valid = true;
        update_pixel_precise_mapping_locked(taken);
    }
    QPointer<QVX_Remote_surface_item> self(&item);
    if (send_to_session) {
        if (!session_resize_enabled) {
            send_render_scale_factor_state(force);
        } else {
            const bool visible = item.isVisible();
            send_render_scale_factor_state(force);
            if (!self)
                return;
            // A hidden item with a supported transform sends nothing here and keeps its records.
            if (taken.transform_supported && visible) {
                send_pixel_precise_request(taken, force);
            } else if (!taken.transform_supported) {
                // Forgetting what the precise path sent makes it send both scale and size again
                // once the transform is a translation again.
                logical_request_sent = false;
                scale_sent = false;
                if (visible) {
                    send_default_resize_state(!force);
                    if (!self)
                        return;
                    if ((scale_changed || force) && session && session_visible)
                        send_scale_factor(current_window_scale_factor());
                }
            }
        }
        if (!self)
            return;
    }
    // Repeats the reset for calls that skipped the branch above, such as those with session resize
    // off or without sending.
    if (!taken.transform_supported) {
        logical_request_sent = false;
        scale_sent = false;
    }
    item.update();
}

// Dereferences the session unchecked, so callers test it first. The last hover message went out
// under the former scale and no longer counts as current.
void QVX_Remote_surface_item_private::send_scale_factor(float ratio)
{
    hover_message_current = false;
    session->send_scale_factor(ratio);
}

// Records the expected frame and logical size even while the session is not told visible, and
// sends only after that. Scale goes before size, and each is skipped when it equals the last one
// sent unless forced.
void QVX_Remote_surface_item_private::send_pixel_precise_request(const Pixel_precise_snapshot& taken, bool force)
{
    if (!session || !taken.transform_supported)
        return;
    const Pixel_aligned_requested_viewport request = compute_pixel_aligned_requested_viewport(
        QSizeF(taken.width, taken.height), QPointF(taken.scene_x, taken.scene_y), taken.ratio, frame_extent_limit,
        frame_extent_limit);
    set_requested_frame_size(request.pixel_width, request.pixel_height);
    {
        std::lock_guard lock(mutex);
        presentation.set_requested_logical_size(request.logical_width, request.logical_height);
    }
    if (!session_visible)
        return;
    const bool scale_needed = force || !scale_sent || last_scale != taken.ratio;
    const bool resize_needed = force || !logical_request_sent || last_logical_width != request.logical_width ||
                               last_logical_height != request.logical_height;
    QPointer<QVX_Remote_surface_item> self(&item);
    if (scale_needed) {
        send_scale_factor(taken.ratio);
        if (!self)
            return;
        scale_sent = true;
        last_scale = taken.ratio;
    }
    if (resize_needed) {
        // Tested again because sending the scale may have led to the session being dropped or
        // resizing being switched off.
        if (session && session_resize_enabled) {
            session->send_resize(request.logical_width, request.logical_height);
            if (!self)
                return;
            // These records are shared with the default path: after 800 by 600 goes out here, an
            // unforced default resize to 800 by 600 is skipped.
            resize_sent = true;
            last_resize_width = request.logical_width;
            last_resize_height = request.logical_height;
            hover_message_current = false;
            Q_EMIT item.session_resize_dispatched(request.logical_width, request.logical_height);
        }
        logical_request_sent = true;
        last_logical_width = request.logical_width;
        last_logical_height = request.logical_height;
    }
}

// Sends the item's size rounded up and works out the frame size to expect from it. A width of
// 640.5 at ratio 1.5 sends 641 and expects ceil(961.5) = 962 pixels. Only the expected frame is
// capped: a width of 6000 at that ratio is sent as 6000 while 8192 pixels are expected.
void QVX_Remote_surface_item_private::send_default_resize_state(bool skip_if_unchanged)
{
    const double w = item.width();
    const double h = item.height();
    const float window_ratio = current_window_scale_factor();
    {
        std::lock_guard lock(mutex);
        presentation.set_requested_logical_size(w, h);
    }
    const int logical_width = int(std::ceil(w));
    const int logical_height = int(std::ceil(h));
    // A ratio that is not finite, not positive or above the limit is replaced by 1.0, which keeps
    // the divisions and products below well defined.
    const double ratio =
        std::isfinite(window_ratio) && window_ratio > 0 && window_ratio <= logical_extent_limit ? window_ratio : 1.0;
    set_requested_frame_size(requested_frame_extent(ratio, capped_logical_extent(logical_width, ratio)),
                             requested_frame_extent(ratio, capped_logical_extent(logical_height, ratio)));
    const bool changed = !resize_sent || logical_width != last_resize_width || logical_height != last_resize_height;
    if (session_visible && (!skip_if_unchanged || changed) && session && session_resize_enabled) {
        QPointer<QVX_Remote_surface_item> self(&item);
        hover_message_current = false;
        session->send_resize(logical_width, logical_height);
        if (!self)
            return;
        resize_sent = true;
        last_resize_width = logical_width;
        last_resize_height = logical_height;
        Q_EMIT item.session_resize_dispatched(logical_width, logical_height);
    }
}

// Ignores sizes of zero or less, so the last valid request stands. The generation grows only when
// the size really changes; an equal request returns early and leaves readiness alone.
void QVX_Remote_surface_item_private::set_requested_frame_size(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    bool before = false;
    {
        std::lock_guard lock(mutex);
        if (requested_frame_size_set && requested_frame_width == width && requested_frame_height == height)
            return;
        // Readiness is read under the same lock as the change, so the comparison after unlocking
        // covers exactly this change.
        before = viewport_frame_ready_locked();
        requested_frame_size_set = true;
        requested_frame_width = width;
        requested_frame_height = height;
        ++request_generation;
    }
    notify_if_readiness_changed(before);
}

// While session resize is on, scale and extent both go out as 0. While it is off, the scale is the
// item's scene scale times the window ratio, so a scene scale of 0.5 at ratio 2 gives 1.0, and
// input uses a fixed extent.
void QVX_Remote_surface_item_private::send_render_scale_factor_state(bool force)
{
    if (!session || !session_visible || !item.isVisible())
        return;
    float scale = 0;
    int extent = 0;
    if (!session_resize_enabled) {
        const QPointF origin = item.mapToScene(QPointF(0, 0));
        const QPointF dx = item.mapToScene(QPointF(1, 0)) - origin;
        const QPointF dy = item.mapToScene(QPointF(0, 1)) - origin;
        // Vector lengths make the scale independent of rotation, and the larger axis wins: an item
        // stretched 2 by 1 yields 2.
        const double scene_scale = std::max(std::hypot(dx.x(), dx.y()), std::hypot(dy.x(), dy.y()));
        if (!std::isfinite(scene_scale) || scene_scale <= 0 || item.width() <= 0 || item.height() <= 0)
            return;
        scale = float(std::min(scene_scale * current_window_scale_factor(), double(logical_extent_limit)));
        extent = logical_extent_limit;
    }
    int current_extent = 0;
    {
        std::lock_guard lock(mutex);
        // Width and height of the input extent are set to the same value wherever they change
        // here, so comparing one is enough.
        current_extent = input_extent_width;
    }
    const bool extent_changed = extent != current_extent;
    if (!force && render_scale_sent && scale == last_render_scale && !extent_changed)
        return;
    // Coordinates of a press or gesture in flight must keep their space until it ends.
    if (extent_changed && (forwarded_buttons != 0 || touch_gesture_id != 0))
        return;
    QPointer<QVX_Remote_surface_item> self(&item);
    // The records below change only when the session reports success, so a refused new value still
    // counts as unsent.
    if (!session->send_render_scale_factor(scale, extent, extent) || !self)
        return;
    hover_message_current = false;
    render_scale_sent = true;
    last_render_scale = scale;
    std::lock_guard lock(mutex);
    input_extent_width = extent;
    input_extent_height = extent;
}

// When support appears, the state is sent by force. When it is gone, the extents return to 0 and
// the record is dropped, so that the next send is not skipped as unchanged.
void QVX_Remote_surface_item_private::on_render_scale_supported_changed()
{
    if (session && session->render_scale_supported()) {
        send_render_scale_factor_state(true);
        return;
    }
    render_scale_sent = false;
    std::lock_guard lock(mutex);
    input_extent_width = input_extent_height = 0;
}

void QVX_Remote_surface_item::set_session_resize_enabled(bool enabled)
{
    if (enabled == d->session_resize_enabled)
        return;
    QPointer<QVX_Remote_surface_item> self(this);
    // Buttons and touch are cancelled before the switch because the render scale sender refuses to
    // change the input extent while either is in flight.
    d->cancel_forwarded_mouse_buttons();
    if (!self)
        return;
    d->cancel_forwarded_touch();
    if (!self)
        return;
    bool before = false;
    {
        std::lock_guard lock(d->mutex);
        before = d->viewport_frame_ready_locked();
        d->session_resize_enabled = enabled;
        // Without session resize the logical size follows the source's own size if that is
        // positive; otherwise the earlier request is cleared.
        if (!enabled) {
            if (d->source_logical_size.width() > 0 && d->source_logical_size.height() > 0)
                d->presentation.set_requested_logical_size(d->source_logical_size.width(),
                                                           d->source_logical_size.height());
            else
                d->presentation.clear_requested_logical_size();
        }
    }
    // The session must get its full state under the new mode, so nothing sent under the old one
    // may count as already sent.
    d->logical_request_sent = false;
    d->scale_sent = false;
    d->resize_sent = false;
    d->render_scale_sent = false;
    Q_EMIT session_resize_enabled_changed();
    d->notify_if_readiness_changed(before);
    if (!enabled) {
        d->sync_pixel_precise_viewport(true, false, false);
        return;
    }
    // Enabling syncs from a posted call, which checks the flag again because it may have been
    // switched back by then.
    qt::post(this, qt::detail::qt_warning_reporter, [this] {
        if (d->session_resize_enabled)
            d->sync_pixel_precise_viewport(true, true, true);
    });
}

// Merges requests until the posted call runs. Three requests with window_changed false, true and
// false lead to one sync with it set to true.
void QVX_Remote_surface_item_private::schedule_pixel_precise_viewport_resync(bool window_changed)
{
    if (!session)
        return;
    resync_window_changed = resync_window_changed || window_changed;
    if (resync_scheduled)
        return;
    resync_scheduled = true;
    // The call is tied to the session bound now; if another is bound by the time it runs, the sync
    // is dropped.
    QPointer<QVX_Remote_surface_session> bound = session;
    const qt::Post_result result = qt::post(&item, qt::detail::qt_warning_reporter, [this, bound] {
        // Both flags are reset before the sync, so a change raised during it can schedule another
        // pass.
        const bool changed = resync_window_changed;
        resync_scheduled = false;
        resync_window_changed = false;
        if (bound && session == bound)
            sync_pixel_precise_viewport(true, changed, false);
    });
    // Had the flag stayed set after a failed post, every later request would return early.
    if (result != qt::Post_result::posted)
        resync_scheduled = false;
}

void QVX_Remote_surface_item_private::clear_pixel_precise_scene_observers()
{
    for (const QMetaObject::Connection& connection : scene_observers)
        QObject::disconnect(connection);
    scene_observers.clear();
}

// The scene position depends on the whole parent chain, so each ancestor is watched, not just the
// direct parent. The old connections go first, as otherwise each rebuild would add duplicates.
void QVX_Remote_surface_item_private::refresh_pixel_precise_scene_observers()
{
    clear_pixel_precise_scene_observers();
    item.setFlag(QQuickItem::ItemObservesViewport, true);
    const auto moved = [this] {
        sync_pixel_precise_viewport(true, false, false);
        schedule_pixel_precise_viewport_resync(false);
    };
    scene_observers.push_back(QObject::connect(&item, &QQuickItem::scaleChanged, &item, moved));
    scene_observers.push_back(QObject::connect(&item, &QQuickItem::rotationChanged, &item, moved));
    for (QQuickItem* ancestor = item.parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                            &QQuickItem::heightChanged, &QQuickItem::scaleChanged, &QQuickItem::rotationChanged})
            scene_observers.push_back(QObject::connect(ancestor, signal, &item, moved));
        // A new parent anywhere in the chain changes which ancestors matter, so the whole list is
        // rebuilt before the sync.
        scene_observers.push_back(QObject::connect(ancestor, &QQuickItem::parentChanged, &item, [this] {
            refresh_pixel_precise_scene_observers();
            sync_pixel_precise_viewport(true, false, false);
            schedule_pixel_precise_viewport_resync(false);
        }));
    }
}

void QVX_Remote_surface_item::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry == old_geometry)
        return;
    d->sync_pixel_precise_viewport(true, false, false);
    d->schedule_pixel_precise_viewport_resync(false);
}

void QVX_Remote_surface_item::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemRotationHasChanged:
    case ItemDevicePixelRatioHasChanged: {
        // Only a new pixel ratio counts as a scale change; a rotation alters the transform but not
        // the ratio.
        const bool ratio_changed = change == ItemDevicePixelRatioHasChanged;
        d->sync_pixel_precise_viewport(true, ratio_changed, false);
        d->schedule_pixel_precise_viewport_resync(ratio_changed);
        break;
    }
    case ItemSceneChange:
    case ItemParentHasChanged:
        d->refresh_pixel_precise_scene_observers();
        d->sync_pixel_precise_viewport(true, false, false);
        d->schedule_pixel_precise_viewport_resync(false);
        break;
    case ItemVisibleHasChanged:
        d->update_foreground_ui_process_group();
        break;
    default:
        break;
    }
}

void QVX_Remote_surface_item::on_window_changed(QQuickWindow*)
{
    d->update_foreground_ui_process_group();
    // A pending catch-up belongs to the former window's queue. Left set, it would make
    // sync_session_visibility return early and the item would never be queued for the new window;
    // the old queue drops its entry because the window differs.
    d->catch_up_pending = false;
    d->sync_session_visibility();
    d->sync_pixel_precise_viewport(true, true, false);
    d->schedule_pixel_precise_viewport_resync(true);
    update();
    d->refresh_presentation_screen_observers();
}

void QVX_Remote_surface_item_private::refresh_presentation_screen_observers()
{
    QObject::disconnect(window_screen_connection);
    QQuickWindow* window = item.window();
    if (window)
        window_screen_connection = QObject::connect(window, &QWindow::screenChanged, &item,
                                                    [this](QScreen* screen) { observe_presentation_screen(screen); });
    // Without a window the screen is null, which makes the cadence 0.
    observe_presentation_screen(window ? window->screen() : nullptr);
}

// Moves the refresh rate connection to the new screen. The send is forced, so the session hears
// the rate even if both screens share it.
void QVX_Remote_surface_item_private::observe_presentation_screen(QScreen* screen)
{
    QObject::disconnect(refresh_rate_connection);
    presentation_screen = screen;
    if (screen)
        refresh_rate_connection = QObject::connect(screen, &QScreen::refreshRateChanged, &item,
                                                   [this] { send_presentation_cadence_state(false); });
    send_presentation_cadence_state(true);
}

// Sends the refresh rate, or 0 when the cadence is disabled, the session is not told visible,
// there is no screen or the rate is unusable. cadence_sent remembers whether the last message went
// out while enabled, so disabling sends one final 0 and later calls return early.
void QVX_Remote_surface_item_private::send_presentation_cadence_state(bool force)
{
    if (!session)
        return;
    if (!presentation_cadence_enabled && !cadence_sent)
        return;
    float value = 0;
    if (presentation_cadence_enabled && session_visible && presentation_screen) {
        const double rate = refresh_rate(*presentation_screen);
        if (std::isfinite(rate) && rate > 0)
            value = float(rate);
    }
    if (!force && cadence_message_sent && value == last_cadence)
        return;
    cadence_message_sent = true;
    cadence_sent = presentation_cadence_enabled;
    last_cadence = value;
    session->send_presentation_cadence(value);
}

void QVX_Remote_surface_item::set_presentation_cadence_enabled(bool enabled)
{
    if (enabled == d->presentation_cadence_enabled)
        return;
    d->presentation_cadence_enabled = enabled;
    Q_EMIT presentation_cadence_enabled_changed();
    d->send_presentation_cadence_state(true);
}

}
