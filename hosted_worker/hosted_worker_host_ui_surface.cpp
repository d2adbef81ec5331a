// The remote-UI surface a plug-in draws into: its framebuffer file, frames, cursor and end, each announced to
// the application's UI bridge. The surface lock guards the record: a plug-in thread may still be inside a
// callback while stop or unload destroys the surface. It is never held while the bridge is called: the
// application answers on its GUI thread, which may itself be waiting for this host's stop or unload.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "hosted_worker/framebuffer_store_name.h"
#include "hosted_worker/remote_ui_bridge_calls.h"
#include "hosted_worker/remote_ui_surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <type_traits>

namespace qvx {

void fallback_remote_ui_callback_exception(const char* operation, const char* reason)
{
    char text[512];
    std::snprintf(text, sizeof text, "Remote UI callback %s failed: %s",
                  operation != nullptr ? operation : "<unknown>",
                  reason != nullptr ? reason : "unknown exception");
    if (text[0] != '\0')
        std::fprintf(stderr, "[%s:%s] %s\n", "QVX_HostedWorkerHost", "WARN", text);
}

namespace remote_ui_host_detail {

void log_remote_ui_callback_exception(const char* operation, const char* reason)
{
    try {
        QVX_Hosted_worker_host::log_host_message(
            2, std::string("Remote UI callback ") + (operation != nullptr ? operation : "<unknown>") +
                   " failed: " + (reason != nullptr ? reason : "unknown exception"));
    } catch (...) {
        fallback_remote_ui_callback_exception(operation, reason);
    }
}

void log_remote_ui_cursor_failure(const std::string& reason) noexcept
{
    try {
        QVX_Hosted_worker_host::log_host_message(2, "Remote UI: cursor_changed failed" +
                                                        (reason.empty() ? std::string() : ": " + reason));
    } catch (...) {
    }
}

}

namespace {

using remote_ui_host_detail::log_remote_ui_callback_exception;
using remote_ui_host_detail::Remote_ui_surface;

constexpr std::uint32_t surface_desc_minimum_size = 16;
constexpr unsigned damage_rect_capacity = 8;

// Runs a callback's body; nothing it throws reaches the plug-in.
template <typename Body> auto guarded(const char* callback, Body&& body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (const std::exception& failure) {
        log_remote_ui_callback_exception(callback, failure.what());
    } catch (...) {
        log_remote_ui_callback_exception(callback, nullptr);
    }
    if constexpr (!std::is_void_v<decltype(body())>)
        return {};
}

// The text of the exception being handled; "unknown exception" for one that is not a standard one.
std::string current_failure_text()
{
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string failure_text(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return current_failure_text();
    }
}

// The surface_created announcement; what it threw, else null.
std::exception_ptr announce_surface(const QVX_Hosted_worker_host::Host_worker_identity& current,
                                    const std::string& path, std::uint64_t store_generation) noexcept
{
    try {
        qvx_corvix_publish_surface_created(current.ui_bridge_name, current.session_id, current.generation, path,
                                           store_generation);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void tell_surface_destroyed(const QVX_Hosted_worker_host::Host_worker_identity& current)
{
    if (current.ui_bridge_name.empty())
        return;
    try {
        QVX_Corvix_ui_bridge::rpc_surface_destroyed(remote_ui_host_detail::resolve_ui_bridge(current.ui_bridge_name),
                                                    current.session_id, current.generation);
    } catch (...) {
        QVX_Hosted_worker_host::log_host_message(2, "Remote UI: surface_destroyed failed: " + current_failure_text());
    }
}

void remove_file(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Replaces the surface's store with the grown one and removes the old file.
void install_grown_store(Remote_ui_surface& surface, std::unique_ptr<Framebuffer_store> store, int width, int height)
{
    const std::filesystem::path old_path = surface.store ? surface.store->path() : std::filesystem::path();
    surface.generation = store->generation();
    surface.store = std::move(store);
    surface.allocated_width = width;
    surface.allocated_height = height;
    if (!old_path.empty())
        remove_file(old_path);
}

void* begin_frame_on(Remote_ui_surface& surface, int width, int height, int* out_stride)
{
    unsigned char* const pixels = surface.store->begin_frame(width, height);
    if (pixels == nullptr)
        return nullptr;
    surface.width = width;
    surface.height = height;
    if (out_stride != nullptr)
        *out_stride = width * 4;
    return pixels;
}

QVX_Hosted_worker_host* host_of(void* context)
{
    return static_cast<QVX_Hosted_worker_host*>(context);
}

}

void QVX_Hosted_worker_host::setup_ui_callbacks()
{
    m_ui_callbacks = {};
    m_ui_callbacks.struct_size = sizeof m_ui_callbacks;
    m_ui_callbacks.context = this;
    m_ui_callbacks.create_surface = &ui_create_surface_callback;
    m_ui_callbacks.begin_frame = &ui_begin_frame_callback;
    m_ui_callbacks.end_frame = &ui_end_frame_callback;
    m_ui_callbacks.destroy_surface = &ui_destroy_surface_callback;
    m_ui_callbacks.set_cursor = &ui_set_cursor_callback;
    m_ui_callbacks.get_initial_state = &ui_get_initial_state_callback;
}

void* QVX_Hosted_worker_host::ui_create_surface_callback(void* context,
                                                         const qz_remote_ui_surface_desc_t* desc)
{
    if (context == nullptr)
        return nullptr;
    return guarded("ui_create_surface_callback", [&] { return host_of(context)->create_surface(desc); });
}

void* QVX_Hosted_worker_host::ui_begin_frame_callback(void* context, void* surface, int width, int height,
                                                      int* out_stride)
{
    if (context == nullptr)
        return nullptr;
    return guarded("ui_begin_frame_callback",
                   [&] { return host_of(context)->begin_frame(surface, width, height, out_stride); });
}

void QVX_Hosted_worker_host::ui_end_frame_callback(void* context, void* surface, unsigned damage_count,
                                                   const int (*damage_rects)[4], unsigned flags)
{
    if (context == nullptr)
        return;
    guarded("ui_end_frame_callback",
            [&] { host_of(context)->end_frame(surface, damage_count, damage_rects, flags); });
}

void QVX_Hosted_worker_host::ui_destroy_surface_callback(void* context, void* surface)
{
    if (context == nullptr)
        return;
    guarded("ui_destroy_surface_callback", [&] {
        QVX_Hosted_worker_host* host = host_of(context);
        const std::shared_ptr<const Host_worker_identity> current = host->identity();
        std::unique_ptr<Remote_ui_surface> taken;
        {
            const std::lock_guard lock(host->m_surface_mutex);
            if (host->m_remote_ui_surface == nullptr || surface != host->m_remote_ui_surface.get())
                return;
            taken = host->take_remote_ui_surface_locked(true);
        }
        host->retire_remote_ui_surface(std::move(taken), *current, true);
    });
}

void QVX_Hosted_worker_host::ui_set_cursor_callback(void* context, void* surface, int cursor)
{
    if (context == nullptr)
        return;
    guarded("ui_set_cursor_callback", [&] { host_of(context)->set_cursor(surface, cursor); });
}

int QVX_Hosted_worker_host::ui_get_initial_state_callback(void* context, qz_remote_ui_initial_state_t* state)
{
    if (context == nullptr || state == nullptr)
        return 0;
    const qvx_ui_initial_state_t& initial = host_of(context)->m_ui_initial_state;
    *state = {};
    state->struct_size = sizeof *state;
    state->flags = initial.flags;
    state->width = initial.width;
    state->height = initial.height;
    state->scale = initial.scale;
    return initial.flags != 0 ? 1 : 0;
}

void* QVX_Hosted_worker_host::create_surface(const qz_remote_ui_surface_desc_t* desc)
{
    const std::shared_ptr<const Host_worker_identity> current = identity();
    if (desc == nullptr || desc->struct_size < surface_desc_minimum_size)
        return nullptr;
    if (desc->pixel_format != 0) {
        log_host_message(3, "Remote UI: unsupported pixel format");
        return nullptr;
    }
    std::unique_ptr<Remote_ui_surface> surface;
    std::string path;
    std::uint64_t destructions = 0;
    {
        const std::lock_guard lock(m_surface_mutex);
        if (m_remote_ui_surface != nullptr || m_surface_creation_pending) {
            log_host_message(2, "Remote UI: surface already exists");
            return nullptr;
        }
        if (desc->width < 1 || desc->height < 1) {
            log_host_message(3, "Remote UI: invalid surface dimensions");
            return nullptr;
        }
        surface = std::make_unique<Remote_ui_surface>();
        surface->generation = next_framebuffer_store_generation();
        surface->allocated_width = surface->width = desc->width;
        surface->allocated_height = surface->height = desc->height;
        surface->store = std::make_unique<Framebuffer_store>(
            current->store_directory,
            remote_ui_host_detail::make_remote_ui_surface_store_name(current->session_id, current->generation,
                                                                     surface->generation),
            desc->width, desc->height, surface->generation);
        if (!surface->store->is_mapped()) {
            log_host_message(3, "Remote UI: failed to create framebuffer store");
            return nullptr;
        }
        path = surface->store->path().string();
        log_host_message(0, "Remote UI: framebuffer store created path=" + path +
                                " generation=" + std::to_string(surface->generation) +
                                " size=" + std::to_string(desc->width) + "x" + std::to_string(desc->height) +
                                " sequence=" + std::to_string(surface->store->sequence()));
        if (current->ui_bridge_name.empty()) {
            m_remote_ui_surface = std::move(surface);
            return m_remote_ui_surface.get();
        }
        // Until the bridge has answered, no other surface may be made.
        m_surface_creation_pending = true;
        destructions = m_surface_destructions;
    }
    const std::exception_ptr failure = announce_surface(*current, path, surface->generation);
    bool told = false;
    {
        const std::lock_guard lock(m_surface_mutex);
        m_surface_creation_pending = false;
        if (!failure && m_surface_destructions == destructions) {
            m_remote_ui_surface = std::move(surface);
            return m_remote_ui_surface.get();
        }
        told = m_last_told_destruction > destructions;
    }
    if (failure) {
        remove_file(path);
        log_host_message(2, "Remote UI: surface_created failed: " + failure_text(failure));
        return nullptr;
    }
    // A destruction came while the bridge was hearing of the surface: it ends the new surface as well.
    retire_remote_ui_surface(std::move(surface), *current, told);
    return nullptr;
}

void* QVX_Hosted_worker_host::begin_frame(void* handle, int width, int height, int* out_stride)
{
    const std::shared_ptr<const Host_worker_identity> current = identity();
    std::unique_ptr<Framebuffer_store> grown;
    std::string path;
    std::uint64_t destructions = 0;
    {
        const std::lock_guard lock(m_surface_mutex);
        Remote_ui_surface* const surface = m_remote_ui_surface.get();
        if (surface == nullptr || handle != surface || surface->growing)
            return nullptr;
        if (width <= surface->allocated_width && height <= surface->allocated_height)
            return begin_frame_on(*surface, width, height, out_stride);
        const std::uint64_t generation = next_framebuffer_store_generation();
        grown = std::make_unique<Framebuffer_store>(current->store_directory,
                                                    remote_ui_host_detail::make_remote_ui_surface_store_name(
                                                        current->session_id, current->generation, generation),
                                                    width, height, generation);
        if (!grown->is_mapped()) {
            log_host_message(3, "Remote UI: failed to grow framebuffer store");
            return nullptr;
        }
        if (current->ui_bridge_name.empty()) {
            install_grown_store(*surface, std::move(grown), width, height);
            return begin_frame_on(*surface, width, height, out_stride);
        }
        path = grown->path().string();
        destructions = m_surface_destructions;
        surface->growing = true;
    }
    // The application learns the new file before the old one goes.
    const std::exception_ptr failure = announce_surface(*current, path, grown->generation());
    bool told = false;
    {
        const std::lock_guard lock(m_surface_mutex);
        Remote_ui_surface* const surface = m_remote_ui_surface.get();
        if (surface != nullptr && handle == surface && m_surface_destructions == destructions) {
            surface->growing = false;
            if (!failure) {
                install_grown_store(*surface, std::move(grown), width, height);
                return begin_frame_on(*surface, width, height, out_stride);
            }
        }
        told = m_last_told_destruction > destructions;
    }
    if (failure) {
        remove_file(path);
        log_host_message(2, "Remote UI: resized surface publish failed: " + failure_text(failure));
        return nullptr;
    }
    // The surface went while the bridge was hearing of its new file, perhaps after it had heard of the end.
    if (told)
        tell_surface_destroyed(*current);
    grown.reset();
    remove_file(path);
    return nullptr;
}

void QVX_Hosted_worker_host::end_frame(void* handle, unsigned damage_count, const int (*damage_rects)[4],
                                       unsigned flags)
{
    std::uint64_t store_generation = 0;
    {
        const std::lock_guard lock(m_surface_mutex);
        Remote_ui_surface* const surface = m_remote_ui_surface.get();
        if (surface == nullptr || handle != surface)
            return;
        int rects[damage_rect_capacity][4] = {};
        const bool has_rects = damage_count != 0 && damage_rects != nullptr;
        if (has_rects)
            std::memcpy(rects, damage_rects, std::min(damage_count, damage_rect_capacity) * sizeof rects[0]);
        if (surface->store->is_mapped())
            surface->store->publish_frame(damage_count, has_rects ? rects : nullptr, flags);
        store_generation = surface->store->generation();
    }
    const std::shared_ptr<const Host_worker_identity> current = identity();
    if (current->ui_bridge_name.empty())
        return;
    try {
        QVX_Corvix_ui_bridge::rpc_frame_ready(
            remote_ui_host_detail::cached_ui_bridge(current->ui_bridge_instance_id, current->ui_bridge_name),
            current->session_id, current->generation, store_generation);
    } catch (...) {
        log_remote_ui_callback_exception("ui_end_frame_callback frame_ready", current_failure_text().c_str());
    }
}

void QVX_Hosted_worker_host::set_cursor(void* handle, int cursor)
{
    {
        const std::lock_guard lock(m_surface_mutex);
        if (m_remote_ui_surface == nullptr || handle != m_remote_ui_surface.get())
            return;
    }
    const std::shared_ptr<const Host_worker_identity> current = identity();
    if (current->ui_bridge_name.empty())
        return;
    try {
        QVX_Corvix_ui_bridge::rpc_cursor_changed(
            remote_ui_host_detail::resolve_ui_bridge(current->ui_bridge_name), current->session_id,
            current->generation, cursor);
    } catch (...) {
        remote_ui_host_detail::log_remote_ui_cursor_failure(current_failure_text());
    }
}

void QVX_Hosted_worker_host::destroy_remote_ui_surface(bool notify_bridge)
{
    const std::shared_ptr<const Host_worker_identity> current = identity();
    std::unique_ptr<Remote_ui_surface> taken;
    {
        const std::lock_guard lock(m_surface_mutex);
        taken = take_remote_ui_surface_locked(notify_bridge);
    }
    retire_remote_ui_surface(std::move(taken), *current, notify_bridge);
}

std::unique_ptr<Remote_ui_surface> QVX_Hosted_worker_host::take_remote_ui_surface_locked(bool notify_bridge)
{
    // Counted also with no surface: a creation or growth still waiting for the bridge then ends on return.
    ++m_surface_destructions;
    if (notify_bridge)
        m_last_told_destruction = m_surface_destructions;
    return std::move(m_remote_ui_surface);
}

void QVX_Hosted_worker_host::retire_remote_ui_surface(std::unique_ptr<Remote_ui_surface> surface,
                                                      const Host_worker_identity& current, bool notify_bridge)
{
    if (surface == nullptr)
        return;
    const std::filesystem::path path = surface->store ? surface->store->path() : std::filesystem::path();
    const std::uint64_t generation = surface->store ? surface->store->generation() : surface->generation;
    const std::uint64_t sequence = surface->store ? surface->store->sequence() : 0;
    log_host_message(
        0, "Remote UI: surface destroyed path=" + path.string() +
               " generation=" + std::to_string(generation) + " size=" + std::to_string(surface->width) + "x" +
               std::to_string(surface->height) + " allocated_size=" + std::to_string(surface->allocated_width) +
               "x" + std::to_string(surface->allocated_height) + " sequence=" + std::to_string(sequence) +
               " notify_bridge=" + (notify_bridge ? "1" : "0"));
    // The application lets go of the file before it is unmapped and removed.
    if (notify_bridge)
        tell_surface_destroyed(current);
    surface.reset();
    if (!path.empty())
        remove_file(path);
}

}
