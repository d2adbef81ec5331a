#include "probe_child.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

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
    if (options.as_nobody)
        command = {setpriv_program, "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(CORVIX_PROBE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_entries = options.environment;
    std::vector<char*> environment;
    for (std::string& entry : environment_entries)
        environment.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);

    int output[2];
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
    close(output[1]);
    if (result != 0) {
        close(output[0]);
        return;
    }
    m_pid = pid;
    m_output = output[0];
}

Probe_child::~Probe_child()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        close(m_output);
}

std::optional<QJsonObject> Probe_child::read_json(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            return document.object();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (m_output < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd ready{m_output, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(m_output, buffer, sizeof buffer);
        if (count <= 0) {
            close(m_output);
            m_output = -1;
            continue;
        }
        m_pending.append(buffer, static_cast<std::size_t>(count));
    }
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
    ::kill(m_pid, signal_number);
}

std::optional<int> Probe_child::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void Probe_child::kill_unreaped() const
{
    ::kill(m_pid, SIGKILL);
}

bool can_run_as_nobody()
{
    return geteuid() == 0 && access(setpriv_program, X_OK) == 0;
}

} // namespace corvix::test
