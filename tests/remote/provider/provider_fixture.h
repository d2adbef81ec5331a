#pragma once

// The application side of the provider tests and the probe: a router whose group "t" holds the class "t.x"
// (action "echo" answering its arguments, state "read", instances "i1" and "i2") and knows no "t.off", and a
// bridge of one worker start: token "a"×64, identity ("s1", "p", "f", 1), "t" granted for routes and
// emission, its events to the host receiver of the given name.

#include "remote/qvx_corvix_provider_bridge.h"

#include <QJsonArray>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvx::test {

inline const std::string provider_token(64, 'a');

// The calls the provider answered, as it saw them.
class Provider_calls {
public:
    void record(const QVX_control_call& call);
    std::vector<QVX_control_call> taken();

private:
    std::mutex m_mutex;
    std::vector<QVX_control_call> m_calls;
};

struct Provider_router {
    // `groups_before` groups are made and dropped first, each taking a lease generation.
    explicit Provider_router(int groups_before = 0);

    std::shared_ptr<QVX_control_router> router = std::make_shared<QVX_control_router>();
    std::shared_ptr<Provider_calls> calls = std::make_shared<Provider_calls>();
    QVX_control_provider_group group;
};

QVX_Corvix_provider_bridge_config provider_bridge_config(std::shared_ptr<QVX_control_router> router,
                                                         std::string host_receiver_name);

// A call context naming the bridge's worker, with a deadline, as the worker's transport writes it.
std::string worker_context(std::uint64_t deadline_ns = 1000000000, const char* session = "s1",
                           std::uint64_t generation = 1);

// The "echo" action of "t.x" with a small argument map and the worker's call context.
QVX_control_call benchmark_action();

// One step of the probe and the peer: {"rpc":NAME,"args":[…]}, empty when it is not one.
struct Provider_step {
    std::string rpc;
    QJsonArray args;
};
std::optional<Provider_step> parse_provider_step(const std::string& line);

// A bridge call with the token in front of the step's arguments; the bridge's reply, or empty for an unknown
// call.
std::optional<std::string> call_bridge(QVX_Corvix_provider_bridge& bridge, const std::string& token,
                                       const Provider_step& step);

// An unsigned 64-bit number written as a JSON number or a decimal text.
std::uint64_t step_number(const QJsonValue& value);

} // namespace qvx::test
