#pragma once

#include "control/control_router.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/support/recording_provider_transport.h"

#include <functional>
#include <memory>
#include <mutex>

namespace hosted_worker_test {

// Host services with a complete identity over a router whose namespace "qvx.test" serves the class
// "qvx.test.counter": class action "echo" (answers its request id and arguments), class state "value" (answers
// 7), instance action "poke", a class action "fail" answering the failure its "code" argument names, and the
// instances "a" and "b".
struct Provider_fixture {
    explicit Provider_fixture(bool publisher_completes = false);

    const qvx_host_services_t& table() const { return *services->host_services(); }
    void register_counter();
    std::uint64_t resolve(const char* instance = nullptr);

    std::shared_ptr<qvx::QVX_control_router> router = std::make_shared<qvx::QVX_control_router>();
    std::shared_ptr<Recording_provider_transport> transport;
    qvx::QVX_control_provider_group group;
    std::unique_ptr<qvx::Qvx_neutral_worker_host_services> services;
};

// A request that passes every check for the lease: generation 1, deadline one second, payload `payload`.
qvx_provider_request_t route_request(std::uint64_t lease_handle, std::uint32_t generation, const char* name,
                                     const char* payload = "{}");

}
