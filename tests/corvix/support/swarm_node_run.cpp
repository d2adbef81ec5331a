/*
 * Runs a program to its end and gathers what it wrote. The child's two output streams go to files
 * in a temporary directory, which are read back once the child has ended, so that no pipe can fill
 * up and block it during the wait. Standard output is then split into lines and each is parsed as
 * JSON for event() to search.
 */
#include "swarm_node_run.h"
#include "attach_process.h"
#include "temp_dir.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvix::test {
namespace {

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

QJsonObject Swarm_node_run::event(const char* name) const
{
    for (const QJsonObject& line : lines) {
        if (line.value("event").toString() == QLatin1String(name))
            return line;
    }
    return {};
}

Swarm_node_run run_swarm_node(const std::vector<std::string>& arguments, std::chrono::seconds limit,
                              const std::string& program)
{
    Swarm_node_run run;
    Temp_dir outputs;
    const std::string output_path = outputs.file("stdout");
    const std::string error_path = outputs.file("stderr");
    // argv holds pointers into these strings, so command must stay unchanged until the spawn.
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A program that could not be started leaves the defaults: status -1 and no output.
    if (spawned != 0)
        return run;
    const int status = wait_or_kill(pid, limit);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.standard_output = read_file(output_path);
    run.standard_error = read_file(error_path);
    std::istringstream output(run.standard_output);
    // A line that is not a JSON object is kept as an empty one, so lines has one entry for each
    // line of output.
    for (std::string line; std::getline(output, line);)
        run.lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return run;
}

} // namespace corvix::test
