/*
 * Supports ring tests with a directory for their files, checks for what a test leaves behind, and
 * direct access to a ring's control block. TearDown compares the process's descriptors and
 * mappings with a baseline and looks for leftover files. The other helpers map the control block,
 * plant a reader in it, find a reader by pid and poll for a condition.
 */
#include "ring_place.h"
#include "sanitized_build.h"

#include <corvix/detail/ipc/process_identity.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace corvix::test {

Ring_place::Ring_place() : m_directory("/dev/shm") {}

std::vector<std::string> Ring_place::files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting gives tests a stable list to compare.
    std::sort(names.begin(), names.end());
    return names;
}

::testing::AssertionResult Ring_place::only_anchors_left() const
{
    for (const std::string& name : files()) {
        struct stat info {};
        // The suffix is 10 characters long, so a file named just "_lifecycle", with nothing before
        // it, does not count as an anchor.
        const bool anchor = name.size() > 10 && name.ends_with("_lifecycle");
        // lstat does not follow links, so a symbolic link with an anchor's name fails the regular
        // file test. The mask 07777 includes the set-id and sticky bits, so the mode must be
        // exactly 0600.
        if (!anchor || lstat(file(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            (info.st_mode & 07777) != 0600) {
            return ::testing::AssertionFailure() << name << " is left in " << path();
        }
    }
    return ::testing::AssertionSuccess();
}

Process_resources Process_resources::of_this_process()
{
    Process_resources resources;
    // The iterator's own descriptor is counted as well; it adds the same one to each snapshot, so
    // differences between snapshots stay correct.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++resources.descriptors;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        ++resources.mappings;
    return resources;
}

void Ring_test::TearDown()
{
    EXPECT_TRUE(place.only_anchors_left());
    const Process_resources now = Process_resources::of_this_process();
    EXPECT_EQ(now.descriptors, m_baseline.descriptors);
    // This holds for threaded and sanitized tests too, because it counts only mappings of files in
    // the test's directory.
    EXPECT_EQ(mappings_under(place.path()), 0);
    // Threads leave their stacks and malloc arenas mapped, and sanitizer
    // runtimes map memory of their own as the test goes.
    if (!threads_used && !sanitized_build) {
        EXPECT_EQ(now.mappings, m_baseline.mappings);
    }
}

int mappings_under(const std::string& path)
{
    int count = 0;
    std::ifstream maps("/proc/self/maps");
    // Each line of the table is one mapping, so a file mapped in two pieces counts twice. A
    // deleted file that is still mapped keeps its path there and is found too.
    for (std::string line; std::getline(maps, line);)
        count += line.find(path) != std::string::npos;
    return count;
}

namespace {

ipc::file_mapping open_control(const std::string& path)
{
    ipc::file_mapping file;
    file.open_impl(path, ipc::read_write, ipc::file_link_policy_t::no_follow);
    return file;
}

} // namespace

Control_view::Control_view(const std::string& control_path)
    : m_file(open_control(control_path)), m_view(m_file, ipc::read_write, 0, sizeof(detail::Ring_control))
{
}

// Plants a reader as if process pid were reading at the given sequence and holding a guard on the
// octile. The slot's other fields and the guard count are filled in before the state is stored, so
// the slot turns active only once they are there. Returns the slot's index.
int forge_reader(detail::Ring_control& control, std::uint32_t octile, std::uint64_t reading_sequence,
                 std::uint32_t extra_bits, pid_t pid)
{
    const int slot = control.pop_free_slot();
    detail::Reader_slot& reader = control.reader_slots[slot];
    reader.pid = pid;
    // Only this process's own stamp is at hand; a reader forged for another pid gets 0.
    reader.start_stamp = pid == getpid() ? current_process_start_stamp().stamp : 0;
    reader.reading_sequence = reading_sequence;
    control.add_octile_guard(octile);
    detail::shared(reader.state)
        .store(detail::slot_state::with_status(detail::slot_state::initial, detail::slot_state::status_active) |
               detail::slot_state::guard_bit | octile | extra_bits);
    return slot;
}

int slot_of(const detail::Ring_control& control, pid_t pid)
{
    for (int slot = 0; slot < detail::Ring_control::slot_count; ++slot) {
        const detail::Reader_slot& reader = control.reader_slots[slot];
        // A matching pid is not enough: a slot whose status is free is passed over even if it
        // still holds that pid.
        if (detail::shared(reader.pid).load() == pid &&
            detail::slot_state::status(detail::shared(reader.state).load()) != detail::slot_state::status_free) {
            return slot;
        }
    }
    return -1;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once, and one that already
    // holds returns without sleeping. The limit does not interrupt a condition that is itself
    // slow.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace corvix::test
