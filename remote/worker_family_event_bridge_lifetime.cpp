// The process's one event bridge: made under the name the first starting session chooses, destroyed by the
// runtime's finalization after every registration has been retired.

#include "qvx_corvix_worker_family_event_bridge.h"
#include "worker_event_handler_registry.h"

#include "logging/log_stream.h"

#include <exception>
#include <mutex>

namespace qvx {
namespace {

struct Bridge_state {
    std::mutex mutex;
    std::unique_ptr<QVX_Corvix_worker_family_event_bridge> bridge;
    std::string name;
};

// A bridge still here at exit goes with the process, without draining any registration.
Bridge_state& bridge_state()
{
    static Bridge_state state;
    return state;
}

} // namespace

bool qvx_corvix_worker_family_event_bridge_init(const std::string& name)
{
    Bridge_state& state = bridge_state();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.bridge) {
        if (name == state.name)
            return true;
        qz_error() << "Worker-family event bridge is already initialized as: " << state.name;
        return false;
    }
    try {
        auto bridge = std::make_unique<QVX_Corvix_worker_family_event_bridge>();
        if (!bridge->assign_name(name)) {
            qz_error() << "Failed to assign worker-family event bridge name: " << name;
            return false;
        }
        state.bridge = std::move(bridge);
        state.name = name;
        return true;
    } catch (const std::exception& error) {
        qz_error() << "Failed to initialize worker-family event bridge: " << error.what();
    } catch (...) {
        qz_error() << "Failed to initialize worker-family event bridge: unknown exception";
    }
    return false;
}

std::string qvx_corvix_worker_family_event_bridge_name()
{
    Bridge_state& state = bridge_state();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return state.name;
}

void qvx_corvix_worker_family_event_bridge_finalize()
{
    worker_event_detail::retire_all_registrations();
    Bridge_state& state = bridge_state();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.bridge.reset();
    state.name.clear();
}

} // namespace qvx
