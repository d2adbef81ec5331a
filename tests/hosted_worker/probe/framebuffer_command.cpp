#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/framebuffer_store.h"
#include "hosted_worker/framebuffer_store_directory.h"
#include "hosted_worker/framebuffer_store_name.h"

#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include <sys/stat.h>

namespace qvx::hosted_worker_probe {

namespace {

std::optional<int> whole_number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

}

// Makes a store of W × H in D (else where the environment puts framebuffer files), reports its slot size and
// its file's size and permissions as found on disk, and removes the file.
int run_framebuffer_command(int argc, char** argv)
{
    const bool with_directory = argc == 4 && std::strcmp(argv[2], "--dir") == 0;
    const std::optional<int> width = argc >= 2 ? whole_number(argv[0]) : std::nullopt;
    const std::optional<int> height = argc >= 2 ? whole_number(argv[1]) : std::nullopt;
    if ((argc != 2 && !with_directory) || !width || !height)
        return fail(QStringLiteral("framebuffer takes a width, a height and optionally --dir DIRECTORY"));
    const std::filesystem::path directory = with_directory ? argv[3] : framebuffer_store_directory();
    const Framebuffer_store store(
        directory,
        remote_ui_host_detail::make_remote_ui_surface_store_name(1, 1, next_framebuffer_store_generation()),
        *width, *height, 1);
    struct stat status {};
    const bool found = store.is_mapped() && stat(store.path().c_str(), &status) == 0;
    char mode[8] = "";
    if (found)
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
    if (store.is_mapped())
        std::filesystem::remove(store.path());
    print_json({
        {QStringLiteral("ok"), found},
        {QStringLiteral("slot_size"), qint64(store.slot_size())},
        {QStringLiteral("file_size"), found ? qint64(status.st_size) : 0},
        {QStringLiteral("mode"), QString::fromLatin1(mode)},
    });
    return 0;
}

}
