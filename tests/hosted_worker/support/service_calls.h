#pragma once

#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "qvx/plugin/qvx_plugin.h"

#include <vector>

namespace hosted_worker_test {

// One call of a table function that answers a code, with arguments that pass its own checks.
struct Service_call {
    const char* name;
    int (*call)(const qvx_host_services_t& table, void* context);
};

// Wakes granted, provider forwarding with a complete identity over a router-less local transport, and an
// event transport that records and grants credit inline.
qvx::Qvx_neutral_worker_host_services_config full_services_config();

// The fourteen table functions that answer a code, in table order.
const std::vector<Service_call>& service_calls();

}
