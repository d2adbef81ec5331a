// A caller that puts a hard-to-stop workload in custody (sharing this
// program's standard streams), prints "root <pid>" once it started and then
// waits to be killed.
//   custody_caller <owner program> <group child program>

#include "process_custody/owner_protocol.h"
#include "tests/process_custody/owner_harness.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace qvx::process_custody;
    if (argc != 3)
        return 2;
    test_support::Owner_run run;
    std::string error;
    if (!test_support::start_owner(argv[1], {"--control", "3"}, &run, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    Owner_start_request request;
    request.spawn.executable = argv[2];
    request.spawn.arguments = {std::string("group_child"), std::string("3")};
    request.inherit_standard_streams = true;
    if (!send_owner_start(run.channel, request, &error))
        return 4;
    Owner_event event;
    if (receive_owner_event(run.channel, &event, 10000, &error) != 0 || event.kind != 0)
        return 5;
    std::printf("root %lld\n", static_cast<long long>(event.pid));
    std::fflush(stdout);
    for (;;)
        pause();
}
