/*
 * Turns the lists of failed and running processes into the two texts of a start-up error: a
 * one-line message for what() and a multi-line report kept in `diagnostic`. The constructor calls
 * both static builders, so the texts are fixed then and do not follow later changes to the public
 * lists. The file-local helpers append to a string that the report builder owns.
 */
#include <corvix/init_error.h>

#include <string>
#include <utility>

namespace corvix {
namespace {

const std::string rule(70, '=');

void add_line(std::string& text, const std::string& line)
{
    text += line;
    text += '\n';
}

// A cause outside the three enumerators adds no line.
void add_cause(std::string& text, const init_error::failed_process& failed)
{
    switch (failed.cause) {
    case init_error::cause::spawn_failed:
        add_line(text, "  Cause:       Operating system failed to spawn process");
        // 0 is the field's default, so it prints no code at all.
        if (failed.error_code != 0)
            add_line(text, "  Error code:  " + std::to_string(failed.error_code));
        break;
    case init_error::cause::barrier_not_reached:
        add_line(text, "  Cause:       Process spawned but did not reach initialization barrier");
        add_line(text, "               (process may have crashed during startup)");
        break;
    case init_error::cause::ipc_setup_failed:
        add_line(text, "  Cause:       IPC communication setup failed");
        break;
    }
}

} // namespace

// The order matters: the base is initialised first and reads `failed` before it is moved from.
// `diagnostic` is declared after both lists and is built from the members, since the parameters
// are already emptied by then.
init_error::init_error(std::vector<failed_process> failed, std::vector<std::uint64_t> successful)
    : std::runtime_error(build_message(failed)), failed_processes(std::move(failed)),
      successful_piids(std::move(successful)),
      diagnostic(build_diagnostic(failed_processes, successful_piids))
{
}

std::string init_error::build_message(const std::vector<failed_process>& failed)
{
    // Counts entries, not distinct ids; an empty list still gives a message, with 0.
    return "corvix::init() failed: " + std::to_string(failed.size()) +
           " process(es) could not be initialized";
}

std::string init_error::build_diagnostic(const std::vector<failed_process>& failed,
                                         const std::vector<std::uint64_t>& successful)
{
    std::string text;
    add_line(text, rule);
    add_line(text, "CORVIX INITIALIZATION FAILURE");
    add_line(text, rule);
    add_line(text, "");
    // With nothing running, the heading and its blank line go too.
    if (!successful.empty()) {
        add_line(text, "Successfully spawned: " + std::to_string(successful.size()) + " process(es)");
        for (const std::uint64_t piid : successful)
            add_line(text, "  - Instance ID: " + std::to_string(piid));
        add_line(text, "");
    }
    add_line(text, "Failed to initialize: " + std::to_string(failed.size()) + " process(es)");
    add_line(text, "");
    std::size_t number = 0;
    for (const failed_process& process : failed) {
        // Incremented before use, so the first entry is "Process #1"; the number is a position in
        // `failed`, not an id.
        add_line(text, "Process #" + std::to_string(++number) + ":");
        add_line(text, "  Binary:      " + process.binary_path);
        add_line(text, "  Instance ID: " + std::to_string(process.piid));
        add_cause(text, process);
        if (!process.message.empty())
            add_line(text, "  Message:     " + process.message);
        add_line(text, "");
    }
    add_line(text, rule);
    add_line(text, "Initialization cannot continue. Please check:");
    add_line(text, "  - Binary paths are correct");
    add_line(text, "  - File permissions allow execution");
    add_line(text, "  - System resources (memory, file descriptors) are available");
    add_line(text, "  - Child processes are not crashing during startup");
    add_line(text, rule);
    return text;
}

} // namespace corvix
