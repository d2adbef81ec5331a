#include "control/control_router_state.h"

#include "logging/log_stream.h"

#include <exception>
#include <vector>

namespace qvx::remote_control_internal {
namespace {

struct Active_route_entry {
    std::weak_ptr<QVX_control_router_state> state;
    std::weak_ptr<QVX_control_provider_group_state> group;
    Active_route_kind kind;
};

std::vector<Active_route_entry>& s_active_routes_storage()
{
    thread_local std::vector<Active_route_entry> routes;
    return routes;
}

bool entry_matches(const Active_route_entry& entry, const std::shared_ptr<QVX_control_router_state>& state,
                   const std::shared_ptr<QVX_control_provider_group_state>& group)
{
    const auto entry_state = entry.state.lock();
    if (!entry_state || entry_state != state)
        return false;
    const auto entry_group = entry.group.lock();
    return entry_group ? entry_group == group : group == nullptr;
}

}

Active_provider_route::Active_provider_route(std::shared_ptr<QVX_control_router_state> state,
                                             std::shared_ptr<QVX_control_provider_group_state> group,
                                             Active_route_kind kind)
    : m_state(std::move(state)), m_group(std::move(group))
{
    if (!m_state || !m_group)
        return;
    s_active_routes_storage().push_back({m_state, m_group, kind});
    ++m_group->in_flight_routes;
}

Active_provider_route::~Active_provider_route()
{
    if (!m_state || !m_group)
        return;
    std::vector<Active_route_entry>& routes = s_active_routes_storage();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (entry_matches(*it, m_state, m_group)) {
            routes.erase(std::next(it).base());
            break;
        }
    }
    {
        std::lock_guard lock(m_state->lock);
        --m_group->in_flight_routes;
    }
    m_state->route_condition.notify_all();
}

int count_own_routes_into(const std::shared_ptr<QVX_control_router_state>& state,
                          const std::shared_ptr<QVX_control_provider_group_state>& group)
{
    int count = 0;
    for (const Active_route_entry& entry : s_active_routes_storage()) {
        if (entry_matches(entry, state, group))
            ++count;
    }
    return count;
}

void wait_for_other_routes(const std::shared_ptr<QVX_control_router_state>& state,
                           const std::shared_ptr<QVX_control_provider_group_state>& group, int own_routes)
{
    std::unique_lock lock(state->lock);
    state->route_condition.wait(lock, [&] { return group->in_flight_routes <= own_routes; });
}

std::shared_ptr<QVX_control_provider_group_state>
innermost_provider_group(const std::shared_ptr<QVX_control_router_state>& state, bool* found)
{
    *found = false;
    const std::vector<Active_route_entry>& routes = s_active_routes_storage();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->kind == Active_route_kind::event_publication || it->state.lock() != state)
            continue;
        if (auto group = it->group.lock()) {
            *found = true;
            return group;
        }
    }
    return nullptr;
}

bool registered_by(const QVX_control_class_entry& entry, const QVX_control_provider_group_state& group)
{
    return entry.group && entry.group->id == group.id;
}

void cancel_replies(const QList<std::weak_ptr<QVX_control_deferred_reply>>& replies)
{
    for (const std::weak_ptr<QVX_control_deferred_reply>& weak : replies) {
        const std::shared_ptr<QVX_control_deferred_reply> reply = weak.lock();
        if (!reply)
            continue;
        try {
            reply->cancel();
        } catch (const std::exception& exception) {
            qz_warning() << "Control router: a caller's completion threw while its reply was cancelled: "
                         << exception.what();
        } catch (...) {
            qz_warning() << "Control router: a caller's completion threw while its reply was cancelled.";
        }
    }
}

}
