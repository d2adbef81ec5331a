/*
 * Runs both ends of an attach. The coordinator's side starts the swarm, registers an invitation,
 * spawns this same executable and turns its exit status into the result; the attach side reports
 * whether init went through. One token, made once per run, goes into both the invitation and the
 * command line. The invitation has to come before the spawn, because the piid it returns is among
 * the options passed on.
 */
#include "attach_steps.h"

#include "../support/attach_process.h"
#include "coordinator_start.h"
#include "node_line.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/crash_recovery.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace corvix::swarm_node {
namespace {

constexpr std::uint32_t attach_occurrence = 1;

std::string random_token()
{
    // Four draws are joined as decimals with no separator, so the length varies: 7, 12, 0 and 5
    // would give "71205".
    std::random_device source;
    std::string token;
    for (int part = 0; part < 4; ++part)
        token += std::to_string(source());
    return token;
}

// Only the attach mode runs in the started process, which launches nothing itself.
pid_t start_attach_mode(std::uint64_t piid, const std::string& token)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{program, "attach"};
    for (std::string& option : test::attach_options(piid, token, attach_occurrence))
        arguments.push_back(std::move(option));
    // These pointers lead into the strings of arguments, so they are collected only once that
    // vector has stopped growing; a later reallocation could leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

} // namespace

bool wants_attach(int argc, char** argv)
{
    for (int position = 1; position < argc; ++position)
        if (std::strcmp(argv[position], "--attach") == 0)
            return true;
    return false;
}

int run_coordinator_attach(int, char** argv)
{
    if (!start_coordinator(argv[0]))
        return finish(false);
    const std::string token = random_token();
    const std::uint64_t piid = s_coord->invite_external_process(
        token, attach_occurrence, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (piid == 0)
        return finish(false);
    const pid_t pid = start_attach_mode(piid, token);
    if (pid < 0)
        return finish(false);
    const int wait_status = test::wait_or_kill(pid, std::chrono::seconds(30));
    // A process ended by a signal has no exit code and is reported as -1, so only a normal exit
    // with 0 passes.
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    event_line("attached_exit").text("piid", decimal(piid)).number("status", status).emit();
    return finish(status == 0);
}

int run_attach_mode(int argc, char** argv)
{
    try {
        corvix::init(argc, argv);
    } catch (const std::exception& failure) {
        event_line("attach").flag("admitted", false).text("error", failure.what()).emit();
        return finish(false);
    }
    event_line("attach").flag("admitted", true).emit();
    enable_recovery();
    return finish(true);
}

} // namespace corvix::swarm_node
