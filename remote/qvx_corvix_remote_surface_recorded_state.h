#pragma once

#include "remote/qvx_remote_ui_messages.h"
#include "remote/qvx_ui_initial_state.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace qvx {

// The last valid size, scale, focus, visibility and dark mode a session sent, replayed to a worker whose
// transport becomes ready. Values are only ever replaced, never forgotten. Shared with the start snapshotters,
// which may outlive the adapter; every operation may run on any thread.
class QVX_Corvix_remote_surface_recorded_state {
public:
    // Records what a state message of this kind carries when it passes that kind's test.
    void record(const qvx_ui_state_message_t& message);
    // Scale, size, visibility, dark mode, focus: each only when recorded.
    std::vector<qvx_ui_state_message_t> ordered_state_messages() const;
    qvx_ui_initial_state_t initial_state() const;

private:
    mutable std::mutex mutex;
    bool has_size = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool has_scale = false;
    float scale = 1.0f;
    bool has_focus = false;
    bool focus = false;
    bool has_visible = false;
    bool visible = false;
    bool has_dark_mode = false;
    bool dark_mode = false;
};

qvx_ui_state_message_t make_ui_state_message(Remote_ui_state_kind kind, std::int32_t width, std::int32_t height,
                                             float value, bool flag);

}
