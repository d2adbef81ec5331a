/*
 * Keeps the latest accepted value of five state kinds and gives them back in two forms. record()
 * takes in a message, ordered_state_messages() rebuilds messages for a replay, and initial_state()
 * fills one struct with size and scale alone. All three hold the same mutex for their whole run,
 * so a reader gets values from one moment.
 */
#include "remote/qvx_corvix_remote_surface_recorded_state.h"

#include <cmath>

namespace qvx {

qvx_ui_state_message_t make_ui_state_message(Remote_ui_state_kind kind, std::int32_t width, std::int32_t height,
                                             float value, bool flag)
{
    qvx_ui_state_message_t message;
    message.kind = static_cast<std::uint32_t>(kind);
    message.width = width;
    message.height = height;
    message.value = value;
    message.flag = flag ? 1 : 0;
    return message;
}

// A later message of the same kind overwrites the earlier value, so ten resizes leave one size to
// replay.
void QVX_Corvix_remote_surface_recorded_state::record(const qvx_ui_state_message_t& message)
{
    const std::lock_guard lock(mutex);
    switch (static_cast<Remote_ui_state_kind>(message.kind)) {
    case Remote_ui_state_kind::resize:
        // Both sides must pass or neither is stored: after 800x600, a resize to 0x700 leaves
        // 800x600 recorded.
        if (message.width >= 1 && message.height >= 1) {
            has_size = true;
            width = message.width;
            height = message.height;
        }
        break;
    case Remote_ui_state_kind::focus:
        has_focus = true;
        focus = message.flag != 0;
        break;
    case Remote_ui_state_kind::visible:
        has_visible = true;
        visible = message.flag != 0;
        break;
    case Remote_ui_state_kind::scale_factor:
        // Positive infinity would pass the comparison alone, so the finite test is needed as well.
        if (std::isfinite(message.value) && message.value > 0.0f) {
            has_scale = true;
            scale = message.value;
        }
        break;
    case Remote_ui_state_kind::dark_mode:
        has_dark_mode = true;
        dark_mode = message.flag != 0;
        break;
    // Kinds without a case here are not kept, so they are not replayed.
    default:
        break;
    }
}

std::vector<qvx_ui_state_message_t> QVX_Corvix_remote_surface_recorded_state::ordered_state_messages() const
{
    const std::lock_guard lock(mutex);
    std::vector<qvx_ui_state_message_t> messages;
    // The worker learns its scale before its size, and its focus last.
    if (has_scale)
        messages.push_back(make_ui_state_message(Remote_ui_state_kind::scale_factor, 0, 0, scale, false));
    if (has_size)
        messages.push_back(make_ui_state_message(Remote_ui_state_kind::resize, width, height, 0.0f, false));
    if (has_visible)
        messages.push_back(make_ui_state_message(Remote_ui_state_kind::visible, 0, 0, 0.0f, visible));
    if (has_dark_mode)
        messages.push_back(make_ui_state_message(Remote_ui_state_kind::dark_mode, 0, 0, 0.0f, dark_mode));
    if (has_focus)
        messages.push_back(make_ui_state_message(Remote_ui_state_kind::focus, 0, 0, 0.0f, focus));
    return messages;
}

qvx_ui_initial_state_t QVX_Corvix_remote_surface_recorded_state::initial_state() const
{
    const std::lock_guard lock(mutex);
    qvx_ui_initial_state_t state;
    if (has_size) {
        // Bit 1 vouches for width and height, bit 2 for scale; a reader must test the bit before
        // using the value.
        state.flags |= 1u;
        state.width = width;
        state.height = height;
    }
    if (has_scale) {
        state.flags |= 2u;
        state.scale = scale;
    }
    return state;
}

}
