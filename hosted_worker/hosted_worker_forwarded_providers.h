#pragma once

// Router calls for providers that the worker implements, carried to its worker host. What a call needs of the
// running worker (the gate, the host's RPC endpoint and the bridge token) sits in one shared object that the
// router's callbacks reach through a weak reference: a call on any thread never touches the session object,
// and a call after the session is gone finds nothing to forward to.

#include "control/control_result.h"
#include "hosted_worker/hosted_worker_rpc_gate.h"

#include <QString>

#include <memory>
#include <mutex>

namespace qvx {

class QVX_control_router;

// The provider bridge of the current start: its endpoint name and token, both empty when there is none.
struct Provider_bridge_identity {
    QString name;
    QString token;
};

class Hosted_worker_provider_forwarding {
public:
    Provider_bridge_identity bridge_identity() const;
    void set_bridge_identity(Provider_bridge_identity identity);
    // The host the calls go to; a target of 0 is none.
    void set_host(std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate, unsigned long long host_rpc_target);

    // Kind 1 action call, 2 state read; blocks its caller until the worker answers or the call's deadline.
    QVX_control_result forward_request(const QVX_control_call& call, unsigned int kind,
                                       const std::shared_ptr<QVX_control_router>& router) const;
    // Throws std::runtime_error for an answer that is not a page.
    QVX_control_instance_page forward_instance_enumeration(const QString& provider_namespace,
                                                           const QVX_control_instance_page_request& request,
                                                           const std::shared_ptr<QVX_control_router>& router) const;

private:
    // A leaf lock, held only to copy or replace the members below.
    mutable std::mutex mutex;
    Provider_bridge_identity identity;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    unsigned long long host_rpc_target = 0;
};

}
