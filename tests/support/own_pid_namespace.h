#pragma once

#include <functional>
#include <string>

namespace sorvane::test {

struct Pid_namespace_run {
    // False when this machine lets the user make no PID namespace; `why_not` says why.
    bool ran = false;
    std::string why_not;
    // What the body returned: empty when nothing went wrong.
    std::string complaint;
    // The body's process ended by itself, and no signal reached the sentinel beside it.
    bool body_exited = false;
    bool sentinel_untouched = false;

    // All of it held.
    bool sound() const { return ran && complaint.empty() && body_exited && sentinel_untouched; }
    std::string describe() const;
};

// Runs `body` in a process of a PID namespace of its own (and of a user namespace of its own where the user
// is no administrator), beside a sentinel in the body's process group: a signal to 0, -1 or a group that a
// fault sends from there reaches nothing outside the namespace, and shows in the sentinel or as a body that
// died of it. For tests of code that must refuse ids that name no single process. The body runs in a forked
// process: it returns its complaints as text, and must not expect the test's threads or its process ids to
// mean the same there.
Pid_namespace_run run_in_own_pid_namespace(const std::function<std::string()>& body);

}
