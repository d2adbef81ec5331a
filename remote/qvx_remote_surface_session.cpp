/*
 * Supplies defaults for the optional parts of a session: capabilities read as unsupported and
 * optional sends do nothing, returning false where they have a result. An implementation that
 * reports a capability must also override the matching send, or the input is dropped.
 */
#include "remote/qvx_remote_surface_session.h"

namespace qvx {

QVX_Remote_surface_session::QVX_Remote_surface_session(QObject* parent) : QObject(parent) {}

QVX_Remote_surface_session::~QVX_Remote_surface_session() = default;

std::uint64_t QVX_Remote_surface_session::producer_process_id() const
{
    // With 0 the item registers no process with its window's foreground group.
    return 0;
}

bool QVX_Remote_surface_session::touch_input_supported() const
{
    return false;
}

bool QVX_Remote_surface_session::render_scale_supported() const
{
    return false;
}

bool QVX_Remote_surface_session::send_touch_input(const Remote_ui_touch_event&)
{
    return false;
}

bool QVX_Remote_surface_session::file_drop_supported() const
{
    return false;
}

bool QVX_Remote_surface_session::send_file_drop(const Remote_ui_file_drop_event&)
{
    return false;
}

bool QVX_Remote_surface_session::send_pointer_cancel(std::uint64_t)
{
    return false;
}

bool QVX_Remote_surface_session::send_render_scale_factor(float, int, int)
{
    return false;
}

bool QVX_Remote_surface_session::release_render_scale()
{
    return false;
}

void QVX_Remote_surface_session::send_presentation_cadence(float) {}

}
