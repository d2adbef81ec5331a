#include <corvix/detail/process/private_file_writers.h>
#include <corvix/detail/process/run_marker.h>

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace corvix {
namespace {

constexpr const char* marker_name = "corvix_run.marker";

std::string marker_text(const run_marker_record_t& record)
{
    return "pid=" + std::to_string(record.pid) + "\nstart_ns=" + std::to_string(record.start_ns) +
           "\ncreated_ns=" + std::to_string(record.created_ns) +
           "\noccurrence=" + std::to_string(record.occurrence) + "\n";
}

// strtoul (`wide` false) or strtoull in base 10: blanks and trailing text are
// accepted, no digits or overflow are not.
bool read_number(const std::string& text, bool wide, std::uint64_t* value)
{
    char* end = nullptr;
    errno = 0;
    const std::uint64_t read =
        wide ? std::strtoull(text.c_str(), &end, 10) : std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    *value = read;
    return true;
}

bool read_whole_file(const std::filesystem::path& path, std::string* content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        content->append(chunk, static_cast<std::size_t>(file.gcount()));
    return file.eof() && !file.bad();
}

} // namespace

std::filesystem::path run_marker_path(const std::filesystem::path& directory)
{
    return directory / marker_name;
}

std::filesystem::path run_marker_cleanup_path(const std::filesystem::path& directory)
{
    return directory / (std::string(marker_name) + ".cleanup");
}

bool write_run_marker(const std::filesystem::path& directory, const run_marker_record_t& record)
{
    std::error_code error;
    if (!std::filesystem::exists(directory, error) || error)
        return false;
    return detail::publish_private_file(run_marker_path(directory), marker_text(record));
}

std::optional<run_marker_record_t> read_run_marker(const std::filesystem::path& path, bool* read_completely)
{
    if (read_completely)
        *read_completely = false;
    std::string content;
    if (!read_whole_file(path, &content))
        return std::nullopt;
    if (read_completely)
        *read_completely = true;
    run_marker_record_t record;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        const bool narrow = key == "pid" || key == "occurrence";
        if (!narrow && key != "start_ns" && key != "created_ns")
            continue;
        std::uint64_t number = 0;
        if (!read_number(value, !narrow, &number))
            return std::nullopt;
        if (key == "pid")
            record.pid = static_cast<std::uint32_t>(number);
        else if (key == "occurrence")
            record.occurrence = static_cast<std::uint32_t>(number);
        else if (key == "start_ns")
            record.start_ns = number;
        else
            record.created_ns = number;
    }
    if (record.pid == 0)
        return std::nullopt;
    return record;
}

void mark_run_directory_for_cleanup(const std::filesystem::path& directory)
{
    const std::filesystem::path twin = run_marker_cleanup_path(directory);
    struct stat info {};
    if (lstat(twin.c_str(), &info) == 0)
        return;
    const std::optional<run_marker_record_t> record = read_run_marker(run_marker_path(directory));
    std::error_code error;
    std::filesystem::rename(run_marker_path(directory), twin, error);
    if (!error)
        return;
    if (detail::write_private_file(twin, record ? marker_text(*record) : std::string()))
        std::filesystem::remove(run_marker_path(directory), error);
}

} // namespace corvix
