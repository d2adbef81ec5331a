/*
 * Brings frames from a framebuffer file into the item's texture and draws them in the Qt Quick
 * scene. A frame-ready signal reopens the reader when the session's path or store generation no
 * longer matches it, then requests a repaint. The paint pass reads the newest slot, validates it,
 * passes the pixels on whole or by damage rectangles, and returns the node to draw. Reader,
 * sequence numbers, present flags and presentation are shared under one mutex, which the functions
 * ending in _locked expect their caller to hold. Readiness is sampled before a change, and its
 * notification follows once the mutex is released.
 */
#include "logging/log_stream.h"
#include "remote/damage_driven_texture.h"
#include "remote/framebuffer_frame_validation.h"
#include "remote/remote_surface_item_private.h"

#include <QQuickWindow>

namespace qvx {

namespace {

constexpr std::uint32_t unchanged_flag = 2u;
constexpr std::uint32_t whole_upload_flag = 4u;
// Selects the upper sixteen bits: 0x00010002 and 0x00010004 compare equal under it, since both
// give 0x00010000.
constexpr std::uint32_t present_flag_mask = 0xFFFF0000u;

}

bool QVX_Remote_surface_item_private::viewport_frame_ready_locked() const
{
    if (state != State::active || !frame_uploaded)
        return false;
    if (!session_resize_enabled)
        return presentation.has_frame();
    // With session resizing a leftover frame does not count. If 800x600 was requested and the
    // presentation still holds 640x480, this stays false until a matching frame is uploaded under
    // the current request generation.
    return requested_frame_size_set && uploaded_generation == request_generation && presentation.has_frame() &&
           presentation.frame_width() == requested_frame_width &&
           presentation.frame_height() == requested_frame_height;
}

// Painting and pointer mapping share this test, so positions are not mapped against a frame that
// is not being drawn.
bool QVX_Remote_surface_item_private::current_frame_is_displayable_locked() const
{
    // Pixel-precise: drawn only once the exact one-to-one mapping exists.
    return presentation.has_frame() &&
           !(snapshot_valid && snapshot.transform_supported && !presentation.explicit_mapping_valid());
}

void QVX_Remote_surface_item_private::open_reader()
{
    bool before = false;
    {
        std::lock_guard lock(mutex);
        before = viewport_frame_ready_locked();
        // An existing picture stays while the file is switched. The old reader goes first, so a
        // failed open leaves none, and the next frame-ready signal tries again.
        close_reader_locked(presentation.has_frame());
    }
    notify_if_readiness_changed(before);
    if (!session)
        return;
    const QString path = session->framebuffer_path();
    if (path.isEmpty())
        return;
    const std::uint64_t generation = session->store_generation();
    auto opened = std::make_unique<Framebuffer_reader>(path.toStdString());
    std::lock_guard lock(mutex);
    // The generation was read from the session before the file was opened. A different one in the
    // file means the two do not belong together, so the new reader is dropped.
    if (!opened->is_open() || opened->store_generation() != generation) {
        ++reader_open_failures;
        return;
    }
    reader = std::move(opened);
    reader_generation = generation;
    reader_path = path.toStdString();
    oversized_file_logged = false;
    // Sequence numbers count within one store. Starting from zero makes the first published frame
    // look new, and the cleared upload flag forces it to be uploaded whole.
    frame_uploaded = false;
    last_consumed_sequence = 0;
    last_accepted_sequence = 0;
    presented_frame_count = 0;
    invalid_frame_count = 0;
    reader_open_failures = 0;
}

void QVX_Remote_surface_item_private::close_reader_locked(bool keep_frame)
{
    reader.reset();
    reader_generation = 0;
    reader_path.clear();
    oversized_file_logged = false;
    // Cleared even when the picture is kept: the old frame may still be drawn, but the viewport no
    // longer counts as ready.
    frame_uploaded = false;
    last_consumed_sequence = 0;
    last_accepted_sequence = 0;
    presented_frame_count = 0;
    invalid_frame_count = 0;
    presentation.clear(keep_frame);
    if (!keep_frame) {
        present_flags = 0;
        notify_present_flags_changed();
    }
}

void QVX_Remote_surface_item_private::close_reader(bool keep_frame)
{
    bool before = false;
    {
        std::lock_guard lock(mutex);
        before = viewport_frame_ready_locked();
        close_reader_locked(keep_frame);
    }
    notify_if_readiness_changed(before);
}

// Leaves the reader and its consumed sequence alone, so the frame just cleared is not read again;
// the picture returns with the next published one, uploaded whole.
void QVX_Remote_surface_item_private::clear_texture()
{
    bool before = false;
    {
        std::lock_guard lock(mutex);
        before = viewport_frame_ready_locked();
        presentation.clear(false);
        present_flags = 0;
        frame_uploaded = false;
    }
    notify_present_flags_changed();
    if (before)
        notify_viewport_frame_ready_changed();
}

void QVX_Remote_surface_item::on_frame_ready()
{
    using State = QVX_Remote_surface_item_private::State;
    State state = State::no_session;
    std::uint64_t count = 0;
    {
        std::lock_guard lock(d->mutex);
        state = d->state;
        count = ++d->frame_ready_count;
    }
    if (state == State::active && d->session) {
        const QString path = d->session->framebuffer_path();
        if (!path.isEmpty()) {
            const std::uint64_t generation = d->session->store_generation();
            const std::string path_bytes = path.toStdString();
            bool current = false;
            bool log = false;
            std::string cached_path;
            std::uint64_t cached_generation = 0;
            {
                std::lock_guard lock(d->mutex);
                current = d->reader && d->reader_generation == generation && d->reader_path == path_bytes;
                cached_path = d->reader_path;
                cached_generation = d->reader_generation;
                if (!current) {
                    // Logs a mismatch once per combination of wanted and cached path and
                    // generation, so an open that keeps failing does not add a line for each
                    // signal.
                    log = !(d->mismatch_logged && d->logged_path == path_bytes &&
                            d->logged_generation == generation && d->logged_cached_path == cached_path &&
                            d->logged_cached_generation == cached_generation);
                    if (log) {
                        d->mismatch_logged = true;
                        d->logged_path = path_bytes;
                        d->logged_generation = generation;
                        d->logged_cached_path = cached_path;
                        d->logged_cached_generation = cached_generation;
                    }
                }
            }
            if (!current) {
                if (log)
                    qz_debug_info() << "QVX_Remote_surface_item: frame_ready signal" << " count=" << count
                                    << " path=" << path_bytes << " generation=" << generation
                                    << " cached_path=" << cached_path << " cached_generation=" << cached_generation
                                    << " refresh_reader=" << 1;
                // Called outside the locked scope because open_reader takes the mutex itself.
                d->open_reader();
            }
        }
    }
    update();
}

void QVX_Remote_surface_item_private::read_newest_frame_locked(int texture_size_limit)
{
    if (state != State::active || !reader || !reader->is_open())
        return;
    const std::uint64_t published = reader->published_sequence();
    // A slot no larger than its header holds no pixels, and the unsigned subtraction for the
    // capacity below would wrap around.
    if (published == 0 || published == last_consumed_sequence ||
        reader->slot_size() <= Framebuffer_reader::slot_header_bytes)
        return;
    // The host writes the file: what it announces bounds nothing until checked against what can be shown.
    if (reader->max_width() > texture_size_limit || reader->max_height() > texture_size_limit) {
        if (!oversized_file_logged) {
            oversized_file_logged = true;
            qz_warning() << "QVX_Remote_surface_item: framebuffer file refused: frames of up to "
                         << reader->max_width() << "x" << reader->max_height()
                         << " exceed the largest texture side " << texture_size_limit
                         << " path=" << reader_path;
        }
        // Marks the refused sequence as consumed, so a repaint without a new frame returns early
        // and does not count it again.
        last_consumed_sequence = published;
        ++invalid_frame_count;
        return;
    }
    const std::size_t capacity = reader->slot_size() - Framebuffer_reader::slot_header_bytes;
    Shared_frame_buffer staging = presentation.ensure_writable_staging_buffer(capacity);
    Framebuffer_slot_header header;
    // A failed read leaves the consumed sequence unchanged, so the next paint tries again.
    if (!reader->try_read_latest(&header, staging->data(), staging->size()))
        return;
    const Framebuffer_frame_validation check = validate_framebuffer_slot_frame(
        header, reader->max_width(), reader->max_height(), capacity, staging->size());
    // Taken from the header actually read, because the host may have published again since the
    // check at the top.
    last_consumed_sequence = header.frame_sequence;
    if (!check.valid) {
        ++invalid_frame_count;
        return;
    }
    // Such a frame is consumed but not accepted, so its successor shows up as a gap and is
    // uploaded whole.
    if ((header.frame_flags & required_present_flags) != required_present_flags)
        return;
    const bool size_changed =
        header.width != presentation.frame_width() || header.height != presentation.frame_height();
    const bool not_uploaded = !frame_uploaded;
    // Damage rectangles describe a change against the preceding frame. After accepting 7, frame 9
    // is a gap because 9 is not 7 + 1, and its rectangles would miss what 8 changed.
    const bool gap = last_accepted_sequence != 0 && header.frame_sequence != last_accepted_sequence + 1;
    // The pixels already uploaded are still right, so the upload can be skipped. One failed
    // condition, such as a new size request, sends the frame through the normal upload.
    const bool present_only = (header.frame_flags & unchanged_flag) != 0 && header.damage_count == 0 &&
                              (header.frame_flags & (framebuffer_full_frame_flag | whole_upload_flag)) == 0 &&
                              (header.frame_flags & present_flag_mask) == (present_flags & present_flag_mask) &&
                              !not_uploaded && request_generation == uploaded_generation && !size_changed && !gap;
    const bool full = size_changed || not_uploaded || gap || (header.frame_flags & whole_upload_flag) != 0 ||
                      check.full_frame;
    if (!present_only) {
        std::vector<surface_damage_rect_t> damage;
        if (!full)
            damage.assign(check.rects, check.rects + check.rect_count);
        presentation.submit_staging_buffer(header.width, header.height, std::move(damage), full,
                                           Surface_row_order::top_first);
        if (snapshot_valid)
            update_pixel_precise_mapping_locked(snapshot);
        frame_uploaded = true;
        // Ties the upload to the size request now in force; a later request makes the two
        // generations differ until another upload.
        uploaded_generation = request_generation;
    }
    // Also runs for frames without an upload, so that the next one is not mistaken for a gap.
    present_flags = header.frame_flags;
    ++presented_frame_count;
    last_accepted_sequence = last_consumed_sequence;
}

QSGNode* QVX_Remote_surface_item::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    QQuickWindow* const window = this->window();
    if (!window) {
        delete old_node;
        return nullptr;
    }
    const double item_width = width();
    const double item_height = height();
    QSGNode* node = nullptr;
    bool before = false;
    bool after = false;
    std::uint32_t flags_before = 0;
    std::uint32_t flags_after = 0;
    {
        std::lock_guard lock(d->mutex);
        before = d->viewport_frame_ready_locked();
        flags_before = d->present_flags;
        d->read_newest_frame_locked(Damage_driven_texture::size_limit(*window));
        if (d->current_frame_is_displayable_locked()) {
            node = d->presentation.update_paint_node(window, old_node, item_width, item_height);
        } else {
            // Returning null does not free the previous node, so it is deleted here.
            delete old_node;
        }
        after = d->viewport_frame_ready_locked();
        flags_after = d->present_flags;
    }
    if (flags_before != flags_after)
        d->notify_present_flags_changed();
    if (before != after)
        d->notify_viewport_frame_ready_changed();
    return node;
}

void QVX_Remote_surface_item::releaseResources()
{
    {
        std::lock_guard lock(d->mutex);
        d->presentation.invalidate_graphics_resources();
    }
    QQuickItem::releaseResources();
}

}
