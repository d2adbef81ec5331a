#pragma once

#include "hosted_worker/framebuffer_store.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

// Standard error's report of a callback failure, for when the host's log fails. Never throws.
void fallback_remote_ui_callback_exception(const char* operation, const char* reason);

}

namespace qvx::remote_ui_host_detail {

// The host's one remote-UI surface; its address is the handle the plug-in draws with.
struct Remote_ui_surface {
    std::unique_ptr<Framebuffer_store> store;
    int allocated_width = 0;
    int allocated_height = 0;
    // Of the last frame begun; the created size until then.
    int width = 0;
    int height = 0;
    std::uint64_t generation = 0;
    // A larger store waits for the bridge's answer; no frame begins on the current one meanwhile, since the
    // larger one replaces it.
    bool growing = false;
};

// A callback's failure report: the host's warning, or standard error when even that fails. Never throws.
void log_remote_ui_callback_exception(const char* operation, const char* reason);
// "Remote UI: cursor_changed failed", with ": " and the reason when there is one. Never throws.
void log_remote_ui_cursor_failure(const std::string& reason) noexcept;

}
