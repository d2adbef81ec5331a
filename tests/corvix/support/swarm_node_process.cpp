/*
 * Starts a node with its standard input and output on pipes and its standard error in a file, then
 * steers, watches and reaps it. A failed start leaves the pid at -1, and the other methods then do
 * nothing or return empty. The m_reaped flag is shared by wait, alive, kill_now and the
 * destructor: once the child is reaped, its pid may belong to another process and must not be
 * signalled.
 */
#include "swarm_node_process.h"

#include "child_output.h"
#include "tests/support/process_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace corvix::test {

Swarm_node_process::Swarm_node_process(const std::string& probe, const std::string& directory,
                                       std::uint64_t index, std::uint64_t coordinator_id,
                                       const std::string& stderr_path)
    : m_index(index)
{
    std::vector<std::string> command = {
        probe,     "swarm-node",          "--dir",         directory,
        "--index", std::to_string(index), "--coordinator", std::to_string(coordinator_id)};
    // These pointers lead into the strings of command, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it kept the write end of its
    // own input, it would never see that input close.
    if (pipe2(input, O_CLOEXEC) != 0)
        return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends go, so that its exit shows as end of file on our output pipe.
    close(input[0]);
    close(output[1]);
    if (result != 0) {
        close(input[1]);
        close(output[0]);
        return;
    }
    m_pid = pid;
    m_input = input[1];
    m_output = output[0];
}

Swarm_node_process::~Swarm_node_process()
{
    if (m_pid > 0 && !m_reaped) {
        sorvane::test::signal_process(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close_input();
    if (m_output >= 0)
        close(m_output);
}

std::optional<std::string> Swarm_node_process::read_line(std::chrono::milliseconds limit)
{
    return read_output_line(m_output, m_pending, limit);
}

bool Swarm_node_process::send_line(const std::string& line)
{
    const std::string text = line + "\n";
    // A partial write counts as a failure.
    return m_input >= 0 && write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Swarm_node_process::close_input()
{
    if (m_input >= 0)
        close(m_input);
    // Makes a second close harmless and later sends fail.
    m_input = -1;
}

void Swarm_node_process::kill_now()
{
    if (m_pid > 0 && !m_reaped)
        sorvane::test::signal_process(m_pid, SIGKILL);
}

std::optional<int> Swarm_node_process::wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0 || m_reaped)
        return std::nullopt;
    const std::optional<int> status = wait_for_child(m_pid, limit);
    // After a timeout the child stays unreaped, so waiting again is possible.
    m_reaped = status.has_value();
    return status;
}

bool Swarm_node_process::alive()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // This reaps an ended child and drops its status, so a later wait returns empty.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

std::optional<std::int64_t> json_number(const std::string& line, const std::string& key)
{
    // The colon must follow the quoted key directly: "count":42 gives 42 for count. The first
    // match wins.
    const std::string quoted = "\"" + key + "\":";
    const std::size_t at = line.find(quoted);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoll(line.c_str() + at + quoted.size(), nullptr, 10);
}

} // namespace corvix::test
