/*
 * Turns an action's text into a Child_action and carries it out, either directly through perform
 * or inside act when a call arrives. Call_target keeps its own copy of the action, and exports act
 * before assigning the name.
 */
#include "call_target.h"

#include <corvix/detail/rpc_target.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvix::swarm_node {

bool read_child_action(const char* text, Child_action& action)
{
    if (std::strcmp(text, "ignore-term") == 0) {
        action.ignore_term = true;
        return true;
    }
    if (std::strncmp(text, "exit:", 5) == 0) {
        // "exit:3" gives 3; text that is not a number gives 0, which still counts as an exit
        // request.
        action.exit_code = std::atoi(text + 5);
        return true;
    }
    const struct {
        const char* name;
        int signal_number;
    } signals[] = {
        {"segv", SIGSEGV}, {"abrt", SIGABRT}, {"fpe", SIGFPE}, {"term", SIGTERM}, {"kill", SIGKILL}};
    for (const auto& entry : signals)
        if (std::strcmp(text, entry.name) == 0) {
            action.raised = entry.signal_number;
            return true;
        }
    return false;
}

// An exit code takes precedence over a signal; a default action (-1 and 0) does nothing and
// returns.
void perform(const Child_action& action)
{
    if (action.exit_code >= 0)
        _exit(action.exit_code);
    if (action.raised != 0)
        raise(action.raised);
}

Call_target::Call_target(const std::string& name, Child_action action) : m_action(action)
{
    construct("", 0);
    m_withdraw = export_rpc_impl<call_target_rpc::act>();
    if (!assign_name(name))
        throw std::runtime_error("The call target's name was refused.");
}

Call_target::~Call_target()
{
    destroy();
    m_withdraw();
}

std::uint64_t Call_target::act(std::uint64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    perform(m_action);
    // With only ignore_term set, perform returns at once and the signal is raised here, so the
    // caller gets its answer only if a handler takes SIGTERM.
    if (m_action.ignore_term)
        raise(SIGTERM);
    return milliseconds;
}

} // namespace corvix::swarm_node
