#pragma once

#include "quillpane/quillpane_messages.h"

#include <optional>

class ScintillaEditBase;

namespace quillpane {

// The answer to a message newer than the engine, or nothing when the engine handles the
// message itself. These must never reach the engine: it answers an unknown message with 0.
std::optional<sptr_t> emulate_message(const ScintillaEditBase& engine, unsigned int message, uptr_t wParam,
                                      bool composing);

} // namespace quillpane
