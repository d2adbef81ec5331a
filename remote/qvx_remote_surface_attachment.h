#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace qvx {

// A versioned snapshot of a remote surface's attachment. Consistent snapshots pair `surface_absent` with an
// empty path and store generation 0, and a present surface with both set.
struct QVX_Remote_surface_attachment {
    std::uint64_t session_id = 0;
    std::uint64_t start_generation = 0;
    std::uint64_t producer_process_id = 0;
    QString framebuffer_path;
    std::uint64_t store_generation = 0;
    // At least 1 in a valid snapshot; incremented on every change.
    std::uint64_t revision = 0;
    bool connected = false;
    bool surface_absent = true;
    bool touch_input_supported = false;
    bool render_scale_supported = false;
    bool file_drop_supported = false;
};

enum class Attachment_event_kind : std::int32_t {
    armed = 0,
    transport_ready = 1,
    surface_created = 2,
    surface_destroyed = 3,
    cursor_changed = 4,
    frame_ready = 5,
    disconnected_closed = 6,
    disconnected_host_ended = 7,
    input_capability_changed = 8,
};

// One change of an attachment with the snapshot taken right after it.
struct QVX_Remote_surface_attachment_event {
    QVX_Remote_surface_attachment attachment;
    // An Attachment_event_kind.
    std::int32_t kind = 0;
    // Only for cursor changes.
    std::int32_t cursor_shape = 0;
};

}

Q_DECLARE_METATYPE(qvx::QVX_Remote_surface_attachment_event)
