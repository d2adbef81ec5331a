// child --index=K [--action=ignore-term|exit:N|segv|abrt|fpe|term|kill|wait-call]
// [--call-ms=N] [runtime option…]: joins its swarm as a managed child,
// publishes "node-K", prints "ready" and sleeps until its lifeline ends it.
// With --action=ignore-term a SIGTERM handler installed before the runtime
// takes the signal; each SIGTERM then publishes "node-K-after-term-N" and
// prints {"event":"term","count","published"}. With --action=exit:N it ends
// with _exit(N) once ready, with a signal's name it raises that signal, with
// wait-call it waits at the coordinator for a name nobody publishes. With
// --call-ms "node-K" exports act(N) instead, and the action (ignore-term: a
// SIGTERM) happens inside the coordinator's call. With --shutdown[=segv|kill|hang]
// it enters the collective shutdown when the coordinator calls for it
// (teardown_steps.h) and returns from main; with --finalize-after-ms=N it
// finalises N ms after it was ready and returns from main. With
// --recover-crashes=N it enables recovery first (recovery_steps.h).

#include "call_target.h"
#include "node_line.h"
#include "node_modes.h"
#include "recovery_steps.h"
#include "teardown_steps.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace corvix::swarm_node {
namespace {

// The runtime runs an earlier handler from its dispatcher thread, not only in signal context.
std::atomic<int> s_terms{0};

void count_term(int)
{
    ++s_terms;
}

bool publish_node(const std::string& name)
{
    try {
        return detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                              name) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int run_child_mode(int argc, char** argv)
{
    std::string index = "0";
    Child_action action;
    bool wait_call = false;
    bool in_call = false;
    bool at_shutdown = false;
    std::string shutdown_action;
    long long finalize_after_ms = -1;
    int recover_crashes = -1;
    for (int position = 1; position < argc; ++position) {
        if (std::strncmp(argv[position], "--index=", 8) == 0)
            index = argv[position] + 8;
        else if (std::strcmp(argv[position], "--action=wait-call") == 0)
            wait_call = true;
        else if (std::strncmp(argv[position], "--action=", 9) == 0)
            read_child_action(argv[position] + 9, action);
        else if (std::strncmp(argv[position], "--call-ms=", 10) == 0)
            in_call = true;
        else if (std::strcmp(argv[position], "--shutdown") == 0)
            at_shutdown = true;
        else if (std::strncmp(argv[position], "--recover-crashes=", 18) == 0)
            recover_crashes = std::atoi(argv[position] + 18);
        else if (std::strncmp(argv[position], "--finalize-after-ms=", 20) == 0)
            finalize_after_ms = std::atoll(argv[position] + 20);
        else if (std::strncmp(argv[position], "--shutdown=", 11) == 0) {
            at_shutdown = true;
            shutdown_action = argv[position] + 11;
        }
    }
    if (action.ignore_term) {
        struct sigaction action = {};
        action.sa_handler = count_term;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
    }
    std::unique_ptr<Call_target> target;
    try {
        corvix::init(argc, argv);
        if (in_call)
            target = std::make_unique<Call_target>("node-" + index, action);
        else
            detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                           "node-" + index);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    event_line("ready").text("index", index).emit();
    if (recover_crashes >= 0)
        run_recovering_child(recover_crashes, action);
    if (at_shutdown)
        return run_child_shutdown(shutdown_action);
    if (finalize_after_ms >= 0)
        return run_child_finalize(finalize_after_ms);
    if (!in_call)
        perform(action);
    if (wait_call) {
        try {
            Transceiver::rpc_impl<coordinator_rpc::wait_for_instance>(s_coord_id, std::string("never-published"));
        } catch (const std::exception&) {
        }
    }
    int answered = 0;
    for (;;) {
        // A short sleep, not pause(): a signal between the check and pause() would be missed.
        usleep(20000);
        while (answered < s_terms) {
            ++answered;
            const std::string name = "node-" + index + "-after-term-" + std::to_string(answered);
            const bool published = publish_node(name);
            event_line("term").number("count", answered).flag("published", published).emit();
        }
    }
}

} // namespace corvix::swarm_node
