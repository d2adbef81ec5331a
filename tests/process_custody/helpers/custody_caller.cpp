// A caller that puts a workload in custody (sharing this program's standard
// streams), prints "root <pid>" once it started and then waits to be killed.
//   custody_caller <owner program> <executable> <argv[0]> [arguments...]

#include "process_custody/owner_protocol.h"
#include "tests/process_custody/owner_harness.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace qvx::process_custody;
    if (argc < 4)
        return 2;
    test_support::Owner_run run;
    std::string error;
    if (!test_support::start_owner(argv[1], {"--control", "3"}, &run, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    Owner_start_request request;
    request.spawn.executable = argv[2];
    for (int index = 3; index < argc; ++index)
        request.spawn.arguments.emplace_back(std::string(argv[index]));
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
