#pragma once

// What a child node does with its action, once ready or inside a call from
// the coordinator: "node-K" exported with act(N), which sleeps N ms, then
// acts and, when still alive, returns N.

#include <corvix/detail/rpc_call.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <string>

namespace corvix::swarm_node {

struct Child_action {
    int exit_code = -1;       // _exit with it, when not negative
    int raised = 0;           // raise it, when not 0
    bool ignore_term = false; // raise SIGTERM at the child's own handler
};

// --action=segv|abrt|fpe|term|kill|exit:N|ignore-term; false for another text.
bool read_child_action(const char* text, Child_action& action);
void perform(const Child_action& action);

class Call_target : public Derived_transceiver<Call_target> {
public:
    Call_target(const std::string& name, Child_action action);
    ~Call_target() override;

    std::uint64_t act(std::uint64_t milliseconds);

private:
    Child_action m_action;
    std::function<void()> m_withdraw;
};

namespace call_target_rpc {
using act = Transceiver::RPCTC_d<decltype(&Call_target::act), &Call_target::act,
                                 (std::uint64_t{1} << 63) + 201, true, false>;
} // namespace call_target_rpc

} // namespace corvix::swarm_node
