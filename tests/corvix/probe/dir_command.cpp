// dir open|create|publish DIR NAME: one operation on DIR/NAME through a private
// ring directory, printed as {"ok","result","pid","error"}. result: open, the
// file's size; create, 1 or 0; publish, 0 published, 1 already there, 2 failed
// (it publishes a 64-byte record: the fingerprint, then this process's id).

#include "../support/published_record.h"
#include "json_line.h"
#include "probe_commands.h"

#include <corvix/detail/ipc/ring_directory.h>
#include <corvix/detail/ipc/ring_file_publish.h>

#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace corvix::probe {
namespace {

// The defaults stand when opening the directory or running the operation throws, so the printed
// line then shows ok false and result 0 beside the error text.
struct Outcome {
    bool ok = false;
    std::int64_t result = 0;
};

// Any action other than open and create ends in the publish branch, so the caller must check the
// word first.
Outcome run_operation(const char* action, const ring_directory& directory, const std::filesystem::path& path)
{
    if (std::strcmp(action, "open") == 0) {
        const ipc::file_mapping file = directory.open(path, ipc::read_write);
        return {true, static_cast<std::int64_t>(file.size())};
    }
    if (std::strcmp(action, "create") == 0) {
        const bool created = directory.create(path, sizeof(corvix::test::Published_record), false);
        // A create that returns false without throwing gives ok false with an empty error text and
        // exit status 1.
        return {created, created ? 1 : 0};
    }
    const auto published = detail::publish_initialized_ring_file<corvix::test::Published_record>(
        path, directory,
        [](corvix::test::Published_record* record) {
            record->fingerprint = corvix::test::Published_record::fingerprint_value;
            // The same id is printed as "pid", so a record found in the file can be matched to the
            // process that wrote it.
            record->pid = static_cast<std::uint64_t>(getpid());
        },
        false);
    // A file that is already there counts as ok with result 1; only a failed publish makes the
    // exit status 1.
    return {published != detail::publish_file_result::failed, static_cast<std::int64_t>(published)};
}

} // namespace

int run_dir_command(int argc, char** argv)
{
    // The count is tested first, so argv[0] is not read when arguments are missing.
    const bool known =
        argc == 3 && (std::strcmp(argv[0], "open") == 0 || std::strcmp(argv[0], "create") == 0 ||
                      std::strcmp(argv[0], "publish") == 0);
    if (!known)
        return fail("usage: corvix_probe dir open|create|publish DIR NAME");
    Outcome outcome;
    std::string error;
    try {
        const ring_directory directory(argv[1], ring_directory_policy::private_directory);
        outcome = run_operation(argv[0], directory, std::filesystem::path(argv[1]) / argv[2]);
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    Json_line()
        .flag("ok", outcome.ok)
        .number("result", outcome.result)
        .number("pid", getpid())
        .text("error", error)
        .emit();
    return outcome.ok ? 0 : 1;
}

} // namespace corvix::probe
