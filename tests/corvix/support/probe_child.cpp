/*
 * Runs a program as a child process and ties its life to the object. The constructor builds the
 * arguments and environment, then spawns with standard output on a pipe and standard error in a
 * file. Tests read lines from the pipe, send signals and wait, and the destructor kills and
 * collects a child that no wait has collected. When the start fails the pid stays -1, so started()
 * should be checked first.
 */
#include "probe_child.h"

#include "child_output.h"
#include "tests/support/process_signal.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvix::test {
namespace {

constexpr const char* setpriv_program = "/usr/bin/setpriv";

} // namespace

Probe_child::Probe_child(const std::vector<std::string>& arguments, const std::string& stderr_path,
                         Options options)
    : m_stderr_path(stderr_path)
{
    std::vector<std::string> command;
    // setpriv replaces itself with the program that follows its options, so the spawned pid is
    // also the probe's pid.
    if (options.as_nobody)
        command = {setpriv_program, "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(options.program.empty() ? std::string(CORVIX_PROBE) : options.program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers refer into the strings of command, which must not change again before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_entries = options.environment;
    std::vector<char*> environment;
    for (std::string& entry : environment_entries)
        environment.push_back(entry.data());
    // The inherited entries come after the requested ones: a name in both lists appears twice, and
    // getenv normally finds the first, so the requested value wins.
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);

    int output[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes on
    // standard output does not carry the flag and stays open.
    if (pipe2(output, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, since the pipe would otherwise never report end of file
    // after the child exits.
    close(output[1]);
    // posix_spawn returns the error number itself, so the message is made from result and not from
    // errno.
    if (result != 0) {
        ADD_FAILURE() << "could not start " << argv[0] << ": " << std::strerror(result);
        close(output[0]);
        return;
    }
    m_pid = pid;
    m_output = output[0];
}

Probe_child::~Probe_child()
{
    // A collected child's pid may already belong to another process, so the signal goes out only
    // while the child is uncollected.
    if (m_pid > 0 && !m_reaped) {
        sorvane::test::signal_process(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        close(m_output);
}

std::optional<QJsonObject> Probe_child::read_json(std::chrono::milliseconds limit)
{
    const auto line = read_output_line(m_output, m_pending, limit);
    if (!line)
        return std::nullopt;
    return QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
}

std::string Probe_child::standard_error() const
{
    std::ifstream file(m_stderr_path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void Probe_child::send(int signal_number) const
{
    sorvane::test::signal_process(m_pid, signal_number);
}

std::optional<int> Probe_child::wait(std::chrono::milliseconds limit)
{
    const std::optional<int> status = wait_for_child(m_pid, limit);
    m_reaped = status.has_value();
    return status;
}

void Probe_child::kill_unreaped() const
{
    sorvane::test::signal_process(m_pid, SIGKILL);
}

bool can_run_as_nobody()
{
    return geteuid() == 0 && access(setpriv_program, X_OK) == 0;
}

} // namespace corvix::test
