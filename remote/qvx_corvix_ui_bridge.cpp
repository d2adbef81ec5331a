/*
 * Owns the process's installed bridge and the RPC entry points through which worker hosts report
 * surface events. Each entry point passes its session id and start generation on unchanged to the
 * dispatch functions, which find the registered callbacks. Init records the name, swaps in a new
 * bridge and then publishes it; finalisation withdraws the registrations, drops the bridge and
 * clears the name. The bridge pointer and the name share one mutex, which is held only for the
 * read or swap itself.
 */
#include "remote/qvx_corvix_ui_bridge.h"

#include "logging/log_stream.h"

#include <corvix/detail/rpc_target.h>

#include <memory>
#include <mutex>
#include <utility>

namespace qvx {
namespace {

// Session starts read the bridge and its name on their own threads while the runtime's init and finalisation
// replace them: both are read and swapped under the mutex, and the bridge is built, published and destroyed
// outside it, so that a callback running inside a dying bridge may still send.
struct Installed_bridge {
    std::mutex mutex;
    std::shared_ptr<QVX_Corvix_ui_bridge> bridge;
    std::string name;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive together.
Installed_bridge& installed()
{
    static Installed_bridge state;
    return state;
}

// Returns the bridge that was installed before. The lock ends with this function, so a caller that
// resets the result runs the bridge's destructor without the mutex; a callback that asks
// bridge_installed() meanwhile does not deadlock.
std::shared_ptr<QVX_Corvix_ui_bridge> swap_bridge(std::shared_ptr<QVX_Corvix_ui_bridge> bridge)
{
    Installed_bridge& state = installed();
    const std::lock_guard lock(state.mutex);
    std::swap(state.bridge, bridge);
    return bridge;
}

// Uninstalls the bridge only when it is still the one installed.
void uninstall(const std::shared_ptr<QVX_Corvix_ui_bridge>& bridge)
{
    Installed_bridge& state = installed();
    const std::lock_guard lock(state.mutex);
    if (state.bridge == bridge)
        state.bridge.reset();
}

} // namespace

QVX_Corvix_ui_bridge::QVX_Corvix_ui_bridge()
{
    construct("", 0);
    // Each export hands back the action that withdraws it; the destructor relies on all seven
    // being set.
    m_withdraw_surface_created = export_rpc_impl<ui_bridge_rpc::surface_created>();
    m_withdraw_surface_destroyed = export_rpc_impl<ui_bridge_rpc::surface_destroyed>();
    m_withdraw_cursor_changed = export_rpc_impl<ui_bridge_rpc::cursor_changed>();
    m_withdraw_frame_ready = export_rpc_impl<ui_bridge_rpc::frame_ready>();
    m_withdraw_touch_input_supported = export_rpc_impl<ui_bridge_rpc::touch_input_supported>();
    m_withdraw_file_drop_supported = export_rpc_impl<ui_bridge_rpc::file_drop_supported>();
    m_withdraw_render_scale_supported = export_rpc_impl<ui_bridge_rpc::render_scale_supported>();
}

QVX_Corvix_ui_bridge::~QVX_Corvix_ui_bridge()
{
    // Withdrawal runs in the reverse order of the exports and comes before destroy().
    m_withdraw_render_scale_supported();
    m_withdraw_file_drop_supported();
    m_withdraw_touch_input_supported();
    m_withdraw_frame_ready();
    m_withdraw_cursor_changed();
    m_withdraw_surface_destroyed();
    m_withdraw_surface_created();
    // Calls already running finish before the members they run in go away.
    destroy();
}

// The returned string is empty whatever happens: the dispatch reports nothing back, so a host
// cannot tell a dropped call from a delivered one.
std::string QVX_Corvix_ui_bridge::surface_created(std::uint64_t session_id, std::uint64_t start_generation,
                                                  const std::string& framebuffer_path,
                                                  std::uint64_t store_generation,
                                                  std::uint64_t producer_process_id)
{
    qvx_corvix_dispatch_surface_created(session_id, start_generation, framebuffer_path, store_generation,
                                        producer_process_id);
    return {};
}

std::string QVX_Corvix_ui_bridge::surface_destroyed(std::uint64_t session_id, std::uint64_t start_generation)
{
    qvx_corvix_dispatch_surface_destroyed(session_id, start_generation);
    return {};
}

std::string QVX_Corvix_ui_bridge::cursor_changed(std::uint64_t session_id, std::uint64_t start_generation,
                                                 std::int32_t cursor)
{
    qvx_corvix_dispatch_cursor_changed(session_id, start_generation, cursor);
    return {};
}

void QVX_Corvix_ui_bridge::frame_ready(std::uint64_t session_id, std::uint64_t start_generation,
                                       std::uint64_t store_generation)
{
    qvx_corvix_dispatch_frame_ready(session_id, start_generation, store_generation);
}

// Goes straight to the shared boolean dispatch, as file_drop_supported does;
// render_scale_supported gets there through its own public function.
void QVX_Corvix_ui_bridge::touch_input_supported(std::uint64_t session_id, std::uint64_t start_generation,
                                                 bool supported)
{
    ui_bridge_detail::dispatch_handler("touch_input_supported", session_id, start_generation,
                                       &QVX_Ui_surface_handlers::touch_input_supported, supported);
}

void QVX_Corvix_ui_bridge::file_drop_supported(std::uint64_t session_id, std::uint64_t start_generation,
                                               bool supported)
{
    ui_bridge_detail::dispatch_handler("file_drop_supported", session_id, start_generation,
                                       &QVX_Ui_surface_handlers::file_drop_supported, supported);
}

void QVX_Corvix_ui_bridge::render_scale_supported(std::uint64_t session_id, std::uint64_t start_generation,
                                                  bool supported)
{
    qvx_corvix_dispatch_render_scale_supported(session_id, start_generation, supported);
}

bool qvx_corvix_ui_bridge_init(const std::string& name)
{
    {
        // The inner block releases the mutex before swap_bridge() locks it again; std::mutex is
        // not recursive, so holding it across that call would deadlock.
        Installed_bridge& state = installed();
        const std::lock_guard lock(state.mutex);
        state.name = name;
    }
    auto bridge = std::make_shared<QVX_Corvix_ui_bridge>();
    // The earlier bridge goes before the new one publishes, so that the same name can be taken again.
    swap_bridge(bridge).reset();
    // If this throws, the lines below are skipped and the bridge stays installed under the
    // recorded name.
    if (bridge->assign_name(name))
        return true;
    // Another init may have installed its own bridge since the swap, so the pointer is compared
    // before it is cleared. The local reference keeps this bridge alive until the reset below,
    // outside the mutex.
    uninstall(bridge);
    bridge.reset();
    qz_error() << "Failed to assign UI bridge name: " << name;
    return false;
}

void qvx_corvix_ui_bridge_finalize()
{
    // Registrations go first, while the bridge still exists; the name is cleared last, after the
    // bridge has been released.
    ui_surface_handler_registry::withdraw_all();
    swap_bridge(nullptr).reset();
    Installed_bridge& state = installed();
    const std::lock_guard lock(state.mutex);
    state.name.clear();
}

std::string qvx_corvix_ui_bridge_name()
{
    Installed_bridge& state = installed();
    const std::lock_guard lock(state.mutex);
    // The copy is made while the lock is held, so a later init or finalisation cannot change what
    // the caller received.
    return state.name;
}

namespace ui_bridge_detail {

// The answer holds only for the moment of the call, since the bridge can be swapped out as soon as
// the lock is released.
bool bridge_installed()
{
    Installed_bridge& state = installed();
    const std::lock_guard lock(state.mutex);
    return state.bridge != nullptr;
}

}

}
