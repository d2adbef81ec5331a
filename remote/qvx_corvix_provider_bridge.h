#pragma once

// The application's side of a hosted worker's provider calls: the bridge, its configuration and its state.

#include "remote/qvx_corvix_provider_rpc.h"

#include "control/control_router.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

namespace qvx {

// What one start of a hosted worker may do through its bridge; every member is moved into the bridge.
struct QVX_Corvix_provider_bridge_config {
    std::string token;
    std::string host_receiver_name;
    std::shared_ptr<QVX_control_router> router;
    std::string caller_session_id;
    std::string caller_package_id;
    std::string caller_family_id;
    std::uint64_t caller_worker_generation = 0;
    std::set<std::string> route_namespaces;
    std::set<std::string> emission_namespaces;
};

// Who the worker is: the call contexts it sends must name exactly this.
struct Bridge_identity {
    QString caller_session_id;
    QString caller_package_id;
    QString caller_family_id;
    std::uint64_t caller_worker_generation = 0;
};

struct QVX_Corvix_provider_bridge::Impl {
    std::mutex mutex;
    std::string token;
    std::string host_receiver_name;
    std::shared_ptr<QVX_control_router> router;
    Bridge_identity identity;
    std::set<std::string> route_grants;
    std::set<std::string> emission_grants;
    std::unordered_set<std::uint64_t> subscription_ids;
};

namespace provider_bridge_detail {

// True when `given` is the stored token: equal length, not empty, and equal bytes, compared in constant time.
bool token_matches(const std::string& stored, const std::string& given);

} // namespace provider_bridge_detail

} // namespace qvx
