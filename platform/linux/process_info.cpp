/*
 * Turns the text records under /proc into Process_stat values and answers questions about
 * processes from them. A query about one process checks the pid's range and reads its stat record,
 * while a listing walks /proc and reads the record of each pid its prefilter lets through; both
 * paths meet in the same parser. Listings by group or terminal repeat the walk until two passes
 * agree, since /proc gives no snapshot. Failures are reported as a false result with an
 * errno-style code in `error`, which may be null.
 */
#include <qvx/platform/process_info.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvx::platform {
namespace {

constexpr unsigned forked_without_exec = 0x40; // PF_FORKNOEXEC
constexpr int scan_attempts = 8;

// Fields are gathered in a local record, so a malformed text leaves `*out` untouched. For "42 (a)
// b) S 1 42 ..." the last ')' ends the name "a) b", the state is 'S' and the numbers start at the
// parent, 1.
bool parse_stat(const char* text, Process_stat* out)
{
    // The name may hold spaces and parentheses: the fields follow the last ')'.
    const char* name_end = std::strrchr(text, ')');
    if (!name_end || name_end[1] != ' ')
        return false;
    Process_stat stat;
    stat.pid = std::atoi(text);
    const char* cursor = name_end + 2;
    stat.state = *cursor;
    ++cursor;
    unsigned long long values[20] = {};
    // Fields 4 to 22 of the record.
    for (int index = 0; index < 19; ++index) {
        char* next = nullptr;
        // The index is the field number less 4, so field 22, the start time, lands in values[18].
        // A signed field such as -1 is accepted too: strtoull wraps it, and the casts to int below
        // bring the sign back.
        values[index] = std::strtoull(cursor, &next, 10);
        if (next == cursor)
            return false;
        cursor = next;
    }
    stat.parent_pid = static_cast<int>(values[0]);
    stat.process_group = static_cast<int>(values[1]);
    stat.session = static_cast<int>(values[2]);
    stat.terminal = static_cast<int>(values[3]);
    stat.flags = static_cast<unsigned>(values[5]);
    stat.start_ticks = values[18];
    *out = stat;
    return stat.pid > 0;
}

// Reads a small /proc file, relative to `directory` (a descriptor of /proc
// or AT_FDCWD), into `buffer`; ESRCH when the process is gone.
bool read_proc_file_at(int directory, const char* path, char* buffer, std::size_t capacity,
                       std::size_t* length, int* error)
{
    const int file = openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        if (error)
            *error = errno == ENOENT ? ESRCH : errno;
        return false;
    }
    std::size_t total = 0;
    // One byte stays reserved for the terminator that the parsers rely on. A longer file is cut at
    // capacity - 1 bytes and still counts as read.
    while (total + 1 < capacity) {
        const std::size_t wanted = capacity - 1 - total;
        const ssize_t count = read(file, buffer + total, wanted);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno == ENOENT ? ESRCH : errno;
            close(file);
            return false;
        }
        total += static_cast<std::size_t>(count);
        // These files produce their whole record in one read: a short read is
        // the end, and a scan of every process saves a system call per process.
        if (static_cast<std::size_t>(count) < wanted)
            break;
    }
    close(file);
    buffer[total] = '\0';
    *length = total;
    return true;
}

bool read_proc_file(long long pid, const char* leaf, char* buffer, std::size_t capacity, std::size_t* length,
                    int* error)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/%s", pid, leaf);
    return read_proc_file_at(AT_FDCWD, path, buffer, capacity, length, error);
}

// The pid inside the record must be the one asked for; a record that is malformed or names another
// process gives EIO.
bool read_stat_text(const char* text, long long pid, Process_stat* out, int* error)
{
    if (!parse_stat(text, out) || out->pid != pid) {
        if (error)
            *error = EIO;
        return false;
    }
    return true;
}

// Unpacks the terminal number of a stat record: bits 8 to 19 are the major, bits 0 to 7 and 20 to
// 31 the minor. 0x8803 gives major 136, minor 3; 0x108803 gives major 136 and minor 0x103, that is
// 259.
dev_t terminal_device(int terminal)
{
    const auto number = static_cast<unsigned>(terminal);
    return makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
}

// One pass over /proc. `may_match(pid)` is asked first, so that a cheap
// test spares reading the records of processes that cannot match.
template <typename Prefilter>
bool scan_processes(Prefilter may_match, std::vector<Process_stat>* out, int* error)
{
    DIR* directory = opendir("/proc");
    if (!directory) {
        if (error)
            *error = errno;
        return false;
    }
    out->clear();
    // The descriptor belongs to `directory`: closedir releases it, so it must not be closed
    // separately or used afterwards.
    const int proc_directory = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        // Process directories are named by their pid, which has no leading zero; this skips ".",
        // "self" and the other entries.
        if (*name < '1' || *name > '9')
            continue;
        const long long pid = std::atoll(name);
        if (!may_match(pid))
            continue;
        // Relative to the open /proc: no path walk from the root per process.
        char path[sizeof entry->d_name + 8];
        std::snprintf(path, sizeof path, "%s/stat", name);
        char buffer[2048];
        std::size_t length = 0;
        Process_stat stat;
        // A process may end between readdir and this read. It is then left out without failing the
        // scan, which is why no error is asked for.
        if (read_proc_file_at(proc_directory, path, buffer, sizeof buffer, &length, nullptr) &&
            read_stat_text(buffer, pid, &stat, nullptr)) {
            out->push_back(stat);
        }
    }
    closedir(directory);
    // list_stable compares two passes position by position, so both need the same order.
    std::sort(out->begin(), out->end(),
              [](const Process_stat& a, const Process_stat& b) { return a.pid < b.pid; });
    return true;
}

// Returns a list only once two passes in a row hold the same pids in the same states. If the
// passes give {10 S, 11 R}, {10 S, 11 S} and {10 S, 11 S}, the third is returned. At least two
// scans are made; after `scan_attempts` passes without agreement the result is EAGAIN and `*out`
// is unchanged.
template <typename Prefilter, typename Predicate>
bool list_stable(Prefilter may_match, Predicate wanted, std::vector<Process_stat>* out, int* error)
{
    std::vector<Process_stat> previous;
    bool have_previous = false;
    for (int attempt = 0; attempt < scan_attempts; ++attempt) {
        std::vector<Process_stat> all;
        if (!scan_processes(may_match, &all, error))
            return false;
        std::vector<Process_stat> current;
        for (const auto& stat : all) {
            if (wanted(stat))
                current.push_back(stat);
        }
        const auto same = [](const Process_stat& a, const Process_stat& b) {
            return a.pid == b.pid && a.state == b.state;
        };
        // Without the flag, an empty first pass would equal the empty initial `previous` and be
        // accepted unconfirmed. Two empty passes in a row are a valid, empty answer.
        if (have_previous &&
            std::equal(current.begin(), current.end(), previous.begin(), previous.end(), same)) {
            *out = std::move(current);
            return true;
        }
        previous = std::move(current);
        have_previous = true;
    }
    if (error)
        *error = EAGAIN;
    return false;
}

// The program file behind an executable link, without the mark of a program deleted since it started.
bool read_executable_link(const char* link, std::string* path, int* error)
{
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // is treated as a path that did not fit.
    if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
        if (error)
            *error = length < 0 ? (errno == ENOENT ? ESRCH : errno) : ENAMETOOLONG;
        return false;
    }
    path->assign(target, static_cast<std::size_t>(length));
    static constexpr char deleted[] = " (deleted)";
    constexpr std::size_t deleted_length = sizeof deleted - 1;
    if (path->size() > deleted_length &&
        path->compare(path->size() - deleted_length, deleted_length, deleted) == 0)
        path->resize(path->size() - deleted_length);
    return true;
}

} // namespace

bool read_process_stat(long long pid, Process_stat* out, int* error)
{
    // The upper bound is the largest 32-bit int, so the pid survives the narrowing to int or pid_t
    // in the functions that call this first.
    if (pid <= 0 || pid > 2147483647LL) {
        if (error)
            *error = ESRCH;
        return false;
    }
    char buffer[2048];
    std::size_t length = 0;
    if (!read_proc_file(pid, "stat", buffer, sizeof buffer, &length, error))
        return false;
    return read_stat_text(buffer, pid, out, error);
}

// Start time since boot in microseconds, plus 1; 0 means unknown. At 100 ticks per second, 250
// start ticks give 250 * 10000 + 1 = 2500001. Processes started within the same tick share a
// token, so it tells apart successive holders of one pid rather than processes in general.
std::uint64_t birth_token_of(const Process_stat& stat)
{
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (ticks_per_second <= 0)
        return 0;
    // Boot-relative on purpose: the wall clock's boot time moves with clock
    // changes. The 1 keeps a process of the boot tick from reading as unknown.
    return stat.start_ticks * (1000000ULL / static_cast<unsigned long long>(ticks_per_second)) + 1;
}

std::uint64_t process_birth_token(long long pid)
{
    Process_stat stat;
    return read_process_stat(pid, &stat, nullptr) ? birth_token_of(stat) : 0;
}

// A zombie keeps its /proc record until its parent reaps it, so a readable record alone does not
// prove that a process still runs.
bool process_has_ended(const Process_stat& stat)
{
    return stat.state == 'Z' || stat.state == 'X';
}

// The kernel sets the flag at fork and clears it at exec. A child therefore reads as not executed
// until it calls exec itself, even if its parent had done so.
bool process_has_executed(long long pid, bool* executed, int* error)
{
    Process_stat stat;
    if (!read_process_stat(pid, &stat, error))
        return false;
    *executed = (stat.flags & forked_without_exec) == 0;
    return true;
}

// A single pass: a process that starts or ends during the scan may or may not be listed.
bool list_processes(std::vector<Process_stat>* out, int* error)
{
    return scan_processes([](long long) { return true; }, out, error);
}

bool list_process_group(int group, std::vector<Process_stat>* out, int* error)
{
    // Asking the kernel for a process's group costs far less than reading its
    // record; the record is read for possible members only, and is what counts.
    const auto may_be_member = [group](long long pid) {
        const pid_t found = getpgid(static_cast<pid_t>(pid));
        return found == group || (found < 0 && errno != ESRCH);
    };
    return list_stable(
        may_be_member, [group](const Process_stat& stat) { return stat.process_group == group; }, out, error);
}

bool list_terminal_processes(dev_t device, std::vector<Process_stat>* out, int* error)
{
    return list_stable([](long long) { return true; },
                       [device](const Process_stat& stat) {
                           // Zero means no controlling terminal, and is ruled out before it could
                           // be decoded as device 0:0.
                           return stat.terminal != 0 && terminal_device(stat.terminal) == device;
                       },
                       out, error);
}

bool process_cpu_time_ns(long long pid, std::uint64_t* nanoseconds, int* error)
{
    Process_stat stat;
    if (!read_process_stat(pid, &stat, error))
        return false;
    if (process_has_ended(stat)) {
        if (error)
            *error = ESRCH;
        return false;
    }
    clockid_t clock{};
    // This call returns its error number directly and does not report it through errno.
    const int failure = clock_getcpuclockid(static_cast<pid_t>(pid), &clock);
    if (failure != 0) {
        if (error)
            *error = failure;
        return false;
    }
    timespec time{};
    if (clock_gettime(clock, &time) != 0) {
        // The process can end after its clock was obtained; the clock id is then invalid, which
        // here means that the process is gone.
        if (error)
            *error = errno == EINVAL ? ESRCH : errno;
        return false;
    }
    *nanoseconds =
        static_cast<std::uint64_t>(time.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(time.tv_nsec);
    return true;
}

bool process_name(long long pid, std::string* name, int* error)
{
    char buffer[128];
    std::size_t length = 0;
    if (!read_proc_file(pid, "comm", buffer, sizeof buffer, &length, error))
        return false;
    // The kernel ends the record with a newline that is not part of the name.
    while (length > 0 && buffer[length - 1] == '\n')
        --length;
    name->assign(buffer, length);
    return true;
}

// Gives the link itself, not its target: opening it reaches the running program even if its file
// was renamed or deleted. Another process resolving the same text would reach its own program.
std::string own_program_path()
{
    return "/proc/self/exe";
}

// "/opt/x/tool" gives "/opt/x" and "/tool" gives "/". The result is empty if the link cannot be
// read or its target is not absolute.
std::string own_program_directory()
{
    std::string path;
    if (!read_executable_link("/proc/self/exe", &path, nullptr) || path.empty() || path[0] != '/')
        return {};
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool process_executable_name(long long pid, std::string* name, int* error)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", pid);
    std::string path;
    if (!read_executable_link(link, &path, error))
        return false;
    // Without a slash, rfind returns npos, and npos + 1 wraps to 0, so the whole text is taken.
    name->assign(path.substr(path.rfind('/') + 1));
    return true;
}

// The record counts pages, with the resident count second: 300 resident pages of 4096 bytes give
// 1228800.
bool process_resident_bytes(long long pid, std::uint64_t* bytes, int* error)
{
    char buffer[256];
    std::size_t length = 0;
    if (!read_proc_file(pid, "statm", buffer, sizeof buffer, &length, error))
        return false;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(buffer, "%llu %llu", &size, &resident) != 2) {
        if (error)
            *error = EIO;
        return false;
    }
    *bytes = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return true;
}

} // namespace qvx::platform
