// The private swarm directory in a private TMPDIR: creation with its lease,
// the sweep of directories whose creator died (and what it must leave), the
// plain form where directories cannot be locked, lookups by joining
// processes, the lease across fork, and the private file writers.

#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/private_directory_tree.h>
#include <corvix/detail/process/private_file_writers.h>
#include <corvix/detail/process/swarm_description.h>
#include <corvix/detail/process/swarm_directory.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;
using detail::Owned_swarm_directory;
using detail::Private_directory_identity;
using detail::Private_directory_lease;

// Giving a file or directory to this id needs root, so the cases that use it are skipped when the
// test runs as another user.
constexpr uid_t foreign_user = 65534;

// What the founding process keeps about its directory.
struct Owned_state {
    // Zero until a swarm directory has been created; the tests read the chosen id back from here.
    std::uint64_t swarm_id = 0;
    Private_directory_identity identity;
    Private_directory_lease lease;
    // True while the directory has the leased name form and its lock is held. In the plain form it
    // stays false and lease.fd stays -1.
    bool lease_in_use = false;

    // The result refers to these members instead of copying them: creation fills in swarm_id and
    // lease_in_use through the temporary view, and release sets lease.fd back to -1 the same way.
    // The Owned_state must therefore outlive each call that gets a view.
    Owned_swarm_directory view() { return {swarm_id, identity, lease, lease_in_use}; }
};

// The stream is a temporary, so the content is written and the file closed before chmod runs.
// Setting the mode by chmod makes it exact whatever the umask is, and also resets it on a file
// that already existed.
void write_file(const std::string& path, const std::string& content, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

bool exists(const std::string& path)
{
    // lstat looks at the entry itself, so a symbolic link counts as present whether or not its
    // target exists.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Another open of the directory cannot take its flock: a live lease holds it.
bool lease_held(const std::string& path)
{
    // A flock belongs to the open file description, not to the process. This second open therefore
    // conflicts even with a lease held by the test process itself, which is what lets a test probe
    // its own lease.
    const int fd = open(path.c_str(), O_DIRECTORY | O_CLOEXEC);
    const bool busy = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // When the probe did get the lock, closing the descriptor gives it back, so the check leaves
    // the directory unlocked. A path that cannot be opened counts as not held.
    if (fd >= 0)
        close(fd);
    return busy;
}

// A child that is SIGKILLed and reaped once, at the latest when the test ends.
class Killed_child {
public:
    explicit Killed_child(pid_t pid) : m_pid(pid) {}
    ~Killed_child() { kill_and_reap(); }
    Killed_child(const Killed_child&) = delete;
    Killed_child& operator=(const Killed_child&) = delete;

    // Called explicitly where a test needs the death at a certain point, and again from the
    // destructor. Setting m_pid to -1 makes the second call do nothing, since the kernel may have
    // given a reaped pid to another process.
    void kill_and_reap()
    {
        // Also covers a fork that failed with -1: kill takes zero and negative pids as process
        // groups or as every process it may signal.
        if (m_pid <= 0)
            return;
        sorvane::test::signal_process(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// Runs `body` in a forked child; its result is the child's exit status.
int in_child(const std::function<int()>& body)
{
    const pid_t pid = fork();
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // program. A gtest failure recorded in the child would not reach the parent either, so bodies
    // report through their result.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no body's exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class corvix_startup_swarm_directory : public ::testing::Test {
protected:
    // Names at the top level only. Comparing the whole set also catches entries a test did not
    // expect, such as staging files or a second swarm directory.
    std::set<std::string> temporary_entries() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A leased-form directory nobody holds a lease on: what a killed creator leaves.
    std::string make_stale_directory(std::uint64_t id)
    {
        // The root follows TMPDIR, so the directory lands in the fixture's private one. It is made
        // with plain mkdir and no lock is taken, which is what marks it as abandoned for the
        // sweep.
        const std::string path = detail::private_swarm_root(id, true).string();
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        return path;
    }

    Temp_dir temporary;
    // Declared after temporary because it needs its path. Destruction runs in reverse, so TMPDIR
    // is restored before the directory it names goes away.
    Scoped_environment tmpdir{"TMPDIR", temporary.path()};
};

TEST_F(corvix_startup_swarm_directory, a_new_directory_is_private_leased_and_removed_with_its_files)
{
    Owned_state owned;
    const std::string path = detail::create_swarm_directory(owned.view());
    char name[48];
    // The name is the form prefix, the effective user id in decimal and the swarm id as 16
    // lower-case hex digits: user 1000 with id 0xa1 gives corvix-l1-1000-00000000000000a1. The
    // longest case, a ten-digit user id, takes 37 characters and the terminator, so 48 bytes are
    // enough.
    std::snprintf(name, sizeof name, "corvix-l1-%u-%016llx", geteuid(),
                  static_cast<unsigned long long>(owned.swarm_id));
    EXPECT_EQ(path, temporary.file(name));
    EXPECT_NE(owned.swarm_id, 0u);
    EXPECT_TRUE(owned.lease_in_use);
    EXPECT_TRUE(owned.identity.matches(Private_directory_identity(path)));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(lease_held(path));
    EXPECT_EQ(detail::find_swarm_directory(owned.swarm_id), path);

    // Puts files into the directory first, so the release below has to remove the contents and not
    // just an empty directory.
    detail::write_coordinator_swarm_files(path,
                                          run_marker_record_t{static_cast<std::uint32_t>(getpid()), 1, 2, 0});
    detail::release_owned_swarm_directory(path, owned.view());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(owned.lease.fd, -1);
    EXPECT_TRUE(temporary_entries().empty());
}

TEST_F(corvix_startup_swarm_directory,
       a_killed_coordinators_directory_is_swept_by_the_next_start_a_live_ones_stays)
{
    // The child reports its directory through this pipe. Because it writes the line only after
    // creation and both file writes are done, a complete line tells the parent that the files can
    // be checked.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t coordinator = fork();
    if (coordinator == 0) {
        // The child waits in pause() for ever, so the kernel is asked to kill it if the test
        // process dies before it can.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Owned_state owned; // held until the kill
        try {
            const std::string path = detail::create_swarm_directory(owned.view());
            detail::write_coordinator_swarm_files(
                path, run_marker_record_t{static_cast<std::uint32_t>(getpid()), 1, 2, 0});
            const std::string line = path + "\n";
            if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(1);
        } catch (...) {
            // Exiting closes the child's write end. The parent then reads end of file with an
            // incomplete path, and its check for the ABI file fails instead of the test hanging.
            _exit(1);
        }
        for (;;)
            pause();
    }
    // Takes charge of the pid before the first assertion that can return early, so the child is
    // killed and reaped on those paths too.
    Killed_child killed(coordinator);
    // The parent's own copy of the write end must go, or the read loop below would never see end
    // of file if the child died without a newline.
    close(report[1]);
    std::string stale;
    char byte;
    while (read(report[0], &byte, 1) == 1 && byte != '\n')
        stale += byte;
    close(report[0]);
    ASSERT_TRUE(exists(stale + "/corvix_abi.info"));
    // A plain-form directory is never swept, whoever made it.
    const std::string plain = detail::private_swarm_root(0x1234, false).string();
    ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);

    // This start sweeps while the first coordinator still holds its lock, so it must pass over
    // that directory. It is released before the next start so that the final listing holds just
    // the plain directory and the third one.
    Owned_state second;
    const std::string second_path = detail::create_swarm_directory(second.view());
    EXPECT_TRUE(exists(stale + "/corvix_run.marker")) << "the live coordinator's directory stays";
    detail::release_owned_swarm_directory(second_path, second.view());

    // Reaping matters as much as killing: once waitpid returns, the child's descriptors are closed
    // and its lock is gone, so the next sweep cannot find the directory still busy.
    killed.kill_and_reap();
    Owned_state third;
    const std::string third_path = detail::create_swarm_directory(third.view());
    EXPECT_FALSE(exists(stale)) << "the killed coordinator's directory is swept, files and all";
    EXPECT_EQ(temporary_entries(),
              (std::set<std::string>{fs::path(plain).filename(), fs::path(third_path).filename()}));
    detail::release_owned_swarm_directory(third_path, third.view());
}

// Each case fills an abandoned directory with something and runs the sweep. The directory goes
// only if everything in it is what the sweep may remove; one entry that is not keeps both that
// entry and the directory.
TEST_F(corvix_startup_swarm_directory, a_stale_directory_holding_what_it_may_not_remove_stays)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> fill; // returns the entry that must stay
        bool removed;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const std::string& path) {
             symlink("/etc/hostname", (path + "/link").c_str());
             return path + "/link";
         },
         false},
        {"a file with mode 0644",
         [](const std::string& path) {
             write_file(path + "/shared", "x", 0644);
             return path + "/shared";
         },
         false},
        {"a file of user 65534",
         [](const std::string& path) {
             write_file(path + "/foreign", "x", 0600);
             EXPECT_EQ(chown((path + "/foreign").c_str(), foreign_user, foreign_user), 0);
             return path + "/foreign";
         },
         false},
        {"five levels of subdirectories",
         [](const std::string& path) {
             std::string level = path;
             // Builds d1/d2/d3/d4/d5 and returns the deepest level. Together with the four-level
             // case below this pins the depth limit from both sides: four nested levels are
             // removed, five are not.
             for (int depth = 1; depth <= 5; ++depth) {
                 level += "/d" + std::to_string(depth);
                 mkdir(level.c_str(), 0700);
             }
             return level;
         },
         false},
        {"four levels of subdirectories and private files",
         [](const std::string& path) {
             std::string level = path;
             for (int depth = 1; depth <= 4; ++depth) {
                 level += "/d" + std::to_string(depth);
                 mkdir(level.c_str(), 0700);
                 write_file(level + "/ring", "data", 0600);
             }
             return level;
         },
         true},
    };
    std::uint64_t id = 0xabc0;
    for (const Case& stale_case : cases) {
        SCOPED_TRACE(stale_case.name);
        // chown to another user would fail without root, and the case would then hold an ordinary
        // private file.
        if (std::string(stale_case.name) == "a file of user 65534" && geteuid() != 0)
            continue;
        // A new id for each case, starting at 0xabc1, because the directories of the refused cases
        // stay in the temporary directory while later cases run.
        const std::string path = make_stale_directory(++id);
        // The marker is present in each case, also in the one that is removed. Process 1 is
        // running, so the pid in this text does not protect a directory; the missing lock decides.
        write_file(path + "/corvix_run.marker", "pid=1\n", 0600);
        const std::string entry = stale_case.fill(path);
        cleanup_stale_private_swarms(temporary.path());
        EXPECT_EQ(exists(path), !stale_case.removed);
        EXPECT_EQ(exists(entry), !stale_case.removed);
    }
}

TEST_F(corvix_startup_swarm_directory, nothing_is_swept_from_a_temporary_directory_others_may_fill)
{
    struct Case {
        const char* name;
        mode_t mode;
        // Zero stands for the user running the test, not for root; the chown below replaces it
        // with geteuid().
        uid_t owner;
        bool swept;
    };
    const Case cases[] = {
        {"group-writable without sticky bit", 0770, 0, false},
        {"writable by others without sticky bit", 0757, 0, false},
        {"owned by another user", 0700, foreign_user, false},
        {"shared with the sticky bit", 01777, 0, true},
        {"private", 0700, 0, true},
    };
    std::uint64_t id = 0x5000;
    for (const Case& temporary_case : cases) {
        SCOPED_TRACE(temporary_case.name);
        // A case with a foreign owner needs root. Root can still enter and change the directory
        // afterwards, so a stale directory that stays shows a refusal by the sweep and not a lack
        // of permission.
        if (temporary_case.owner != 0 && geteuid() != 0)
            continue;
        const std::string path = make_stale_directory(++id);
        // A group of -1 tells chown to leave the group as it is.
        ASSERT_EQ(chown(temporary.path().c_str(),
                        temporary_case.owner == 0 ? geteuid() : temporary_case.owner, static_cast<gid_t>(-1)),
                  0);
        ASSERT_EQ(chmod(temporary.path().c_str(), temporary_case.mode), 0);
        cleanup_stale_private_swarms(temporary.path());
        EXPECT_EQ(exists(path), !temporary_case.swept);
        // Ownership and mode go back before the next case makes its directory here. The rmdir
        // clears what a refused sweep left; after a successful sweep there is nothing to remove
        // and its failure is ignored.
        chown(temporary.path().c_str(), geteuid(), static_cast<gid_t>(-1));
        chmod(temporary.path().c_str(), 0700);
        rmdir(path.c_str());
    }
}

TEST_F(corvix_startup_swarm_directory, without_directory_locks_the_directory_is_plain_and_left_by_identity)
{
    // Refusing the lock at either place must end in the same result: one directory of the plain
    // form, no lease, and a lookup that finds it. With no lock to rely on, the release has the
    // recorded identity to go by.
    for (const char* refused : {"temporary", "swarm"}) {
        SCOPED_TRACE(refused);
        Scoped_environment refuse("CORVIX_TEST_FLOCK_REFUSED", refused);
        Owned_state owned;
        const std::string path = detail::create_swarm_directory(owned.view());
        EXPECT_EQ(fs::path(path).filename(), detail::private_swarm_root(owned.swarm_id, false).filename());
        EXPECT_FALSE(owned.lease_in_use);
        EXPECT_EQ(owned.lease.fd, -1);
        // A leased-form directory refused its lock is not left behind: nobody would sweep it.
        EXPECT_EQ(temporary_entries(), std::set<std::string>{fs::path(path).filename()});
        EXPECT_EQ(detail::find_swarm_directory(owned.swarm_id), path);
        detail::release_owned_swarm_directory(path, owned.view());
        EXPECT_TRUE(temporary_entries().empty());
    }
}

TEST_F(corvix_startup_swarm_directory, storage_that_cannot_make_private_directories_is_refused)
{
    // This umask takes away the owner's execute bit, so a mkdir with 0700 yields 0700 & ~0100 =
    // 0600, which is not the mode a private directory must have. The umask applies to the whole
    // process and is restored before any check can fail.
    const mode_t old_mask = umask(0100);
    Owned_state owned;
    std::string error;
    try {
        detail::create_swarm_directory(owned.view());
    } catch (const fs::filesystem_error& failure) {
        error = failure.what();
        EXPECT_EQ(failure.code(), std::error_code(EACCES, std::generic_category()));
    }
    umask(old_mask);
    EXPECT_NE(error.find("Corvix temporary storage must support private account ownership and permissions"),
              std::string::npos)
        << error;
    EXPECT_TRUE(temporary_entries().empty()) << "the directory that came out 0600 is removed again";
}

TEST_F(corvix_startup_swarm_directory, sixty_four_ids_without_a_usable_name_give_up)
{
    // Every name in a temporary directory this long is too long to look up.
    std::string deep = temporary.path();
    // Each component is at most 200 characters, below the usual limit of 255 for one name. From
    // length 3900 the last step adds a slash and 170 characters, giving 4071, which mkdir still
    // accepts. A leased name for user 0 adds 29 more, and 4100 is past Linux's path limit of 4096
    // bytes.
    while (deep.size() < 4060) {
        deep += "/" + std::string(std::min<std::size_t>(200, 4070 - deep.size()), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    Scoped_environment long_tmpdir("TMPDIR", deep);
    Owned_state owned;
    std::string error;
    try {
        detail::create_swarm_directory(owned.view());
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    EXPECT_EQ(error, "Corvix could not allocate a unique private swarm directory.");
}

TEST_F(corvix_startup_swarm_directory, exclusive_creation_tells_a_taken_name_from_unusable_storage)
{
    const std::string path = temporary.file("corvix-l1-0-0000000000000001");
    Private_directory_identity identity;
    EXPECT_EQ(detail::create_private_swarm_directory_exclusive(path, &identity, true), detail::created);
    EXPECT_TRUE(identity.matches(Private_directory_identity(path)));
    // The name exists now, so the same call reports it as taken. A missing parent directory gets a
    // different result, as no other name would help there. The identity pointer may be null when
    // the caller does not need it.
    EXPECT_EQ(detail::create_private_swarm_directory_exclusive(path, nullptr, true),
              detail::taken_or_replaced);
    EXPECT_EQ(
        detail::create_private_swarm_directory_exclusive(temporary.file("missing/parent"), nullptr, false),
        detail::unusable_storage);

    // An empty directory is removed only while it is the one identified and, leased, nobody holds its lock.
    Private_directory_lease holder;
    ASSERT_EQ(holder.acquire(path, &identity), Private_directory_lease::held);
    // The identity matches here, so the lock held by holder is the sole reason the directory
    // stays. After holder.close() the next call fails on the default identity alone, and the last
    // one meets both conditions.
    identity.remove_empty(path, true);
    EXPECT_TRUE(exists(path));
    holder.close();
    Private_directory_identity().remove_empty(path, true);
    EXPECT_TRUE(exists(path));
    identity.remove_empty(path, true);
    EXPECT_FALSE(exists(path));

    // A lease only on a private directory, and only on the one identified.
    const std::string shared = temporary.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    Private_directory_lease lease;
    EXPECT_EQ(lease.acquire(shared, nullptr), Private_directory_lease::not_private);
    EXPECT_EQ(lease.fd, -1);
    ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
    // The identity of a different directory stands for a path that was replaced after it was
    // identified. The refused attempt must not keep the lock, and a path that does not exist gives
    // the same result as a changed one.
    const Private_directory_identity another(temporary.path());
    EXPECT_EQ(lease.acquire(shared, &another), Private_directory_lease::busy_or_changed);
    EXPECT_FALSE(lease_held(shared));
    EXPECT_EQ(lease.acquire(temporary.file("gone"), nullptr), Private_directory_lease::busy_or_changed);
    const Private_directory_identity shared_identity(shared);
    EXPECT_EQ(lease.acquire(shared, &shared_identity), Private_directory_lease::held);
}

TEST_F(corvix_startup_swarm_directory, files_unlinked_by_another_thread_meanwhile_do_not_stop_a_removal)
{
    // A ring's last reader removes the ring's files while its process removes the swarm directory.
    constexpr int files = 2000;
    // The two ways into the removal, relative to an open parent descriptor and by path, must both
    // cope with entries that disappear between listing and unlinking.
    const auto removals = {
        std::function<bool(const std::string&)>([](const std::string& path) {
            const int parent = open(fs::path(path).parent_path().c_str(), O_DIRECTORY | O_CLOEXEC);
            const bool removed =
                detail::remove_private_directory_tree_at(parent, fs::path(path).filename().string(), 0, -1);
            close(parent);
            return removed;
        }),
        std::function<bool(const std::string&)>(
            [](const std::string& path) { return detail::remove_private_directory_tree(path, true); }),
    };
    int round = 0;
    for (const auto& remove : removals) {
        // The overlap of the two threads depends on timing, so each removal runs three times, on
        // directories vanishing-0 to vanishing-5 in all.
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE(round);
            const std::string directory = temporary.file("vanishing-" + std::to_string(round++));
            ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
            for (int index = 0; index < files; ++index)
                write_file(directory + "/" + std::to_string(index), "x", 0600);
            // Deletes from the highest index down while the removal works in its own order. The
            // result of unlink is ignored because the removal may have taken the file first.
            std::thread unlinker([&directory] {
                for (int index = files - 1; index >= 0; --index)
                    unlink((directory + "/" + std::to_string(index)).c_str());
            });
            const bool removed = remove(directory);
            // Joined before the checks: destroying a joinable thread would terminate the program,
            // and the directory path it captures by reference must stay alive until it ends.
            unlinker.join();
            EXPECT_TRUE(removed);
            EXPECT_FALSE(fs::exists(directory));
        }
    }
}

TEST_F(corvix_startup_swarm_directory, an_owned_directory_is_removed_only_while_it_is_still_the_one_created)
{
    // Refusing the lock gives the plain form without a lease, so the recorded identity alone has
    // to protect the directory in the steps below.
    Scoped_environment refuse("CORVIX_TEST_FLOCK_REFUSED", "temporary");
    Owned_state owned;
    const std::string path = detail::create_swarm_directory(owned.view());
    // The original keeps its identity under the new name, while its old path now leads to a
    // different directory. The release must leave both alone: the path no longer matches, and it
    // does not go looking for the moved one.
    ASSERT_EQ(rename(path.c_str(), temporary.file("moved").c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    detail::release_owned_swarm_directory(path, owned.view());
    EXPECT_TRUE(exists(path)) << "a directory put in its place is not ours";
    EXPECT_TRUE(exists(temporary.file("moved")));

    // Without identity and lease: by path, after the marker was moved aside.
    write_file(path + "/corvix_run.marker", "pid=5\n", 0600);
    mkdir((path + "/rings").c_str(), 0700);
    // A private file inside a subdirectory makes the removal by path descend, not just clear the
    // top level.
    write_file(path + "/rings/req", "x", 0600);
    cleanup_owned_swarm_directory(path, -1, false, nullptr);
    EXPECT_FALSE(exists(path));
    const std::string kept = temporary.file("moved");
    write_file(kept + "/corvix_run.marker", "pid=5\n", 0600);
    symlink("/etc/hostname", (kept + "/link").c_str());
    cleanup_owned_swarm_directory(kept, -1, false, nullptr);
    EXPECT_TRUE(exists(kept + "/link")) << "removal by path stops at a link too";
}

TEST_F(corvix_startup_swarm_directory, a_joining_process_finds_exactly_one_private_directory)
{
    const std::uint64_t id = 0x42;
    const std::string leased = detail::private_swarm_root(id, true).string();
    const std::string plain = detail::private_swarm_root(id, false).string();
    struct Case {
        const char* name;
        std::function<void()> make;
        // Exactly one candidate that is a real directory with private permissions is accepted.
        // Having both forms is refused even though each would pass alone, because a joiner could
        // not tell which one its swarm uses.
        std::string found; // empty: refused
    };
    const Case cases[] = {
        {"leased form", [&] { mkdir(leased.c_str(), 0700); }, leased},
        {"plain form", [&] { mkdir(plain.c_str(), 0700); }, plain},
        {"both forms",
         [&] {
             mkdir(leased.c_str(), 0700);
             mkdir(plain.c_str(), 0700);
         },
         ""},
        {"leased form with mode 0755",
         [&] {
             mkdir(leased.c_str(), 0700);
             chmod(leased.c_str(), 0755);
         },
         ""},
        {"a link to a private directory",
         [&] {
             mkdir(temporary.file("elsewhere").c_str(), 0700);
             symlink(temporary.file("elsewhere").c_str(), leased.c_str());
         },
         ""},
        {"neither", [] {}, ""},
    };
    for (const Case& lookup : cases) {
        SCOPED_TRACE(lookup.name);
        lookup.make();
        std::string found;
        std::string error;
        try {
            found = detail::find_swarm_directory(id);
        } catch (const fs::filesystem_error& failure) {
            error = failure.what();
            // Every refusal names the plain path, including the cases where only the leased form
            // exists with a wrong mode or as a link.
            EXPECT_EQ(failure.path1(), plain);
            EXPECT_EQ(failure.code(), std::error_code(EACCES, std::generic_category()));
        }
        EXPECT_EQ(found, lookup.found);
        if (lookup.found.empty()) {
            EXPECT_NE(error.find("Corvix working directory is missing, ambiguous, or not private"),
                      std::string::npos)
                << error;
        }
        // Each case must start from an empty directory, or leftovers would turn the next one into
        // the ambiguous case. The names were collected beforehand, so removing entries does not
        // disturb the loop, and remove_all deletes a link without following it.
        for (const std::string& name : temporary_entries())
            fs::remove_all(temporary.file(name));
    }
    EXPECT_THROW(detail::find_swarm_directory(0), fs::filesystem_error);
}

TEST_F(corvix_startup_swarm_directory, swarm_names_are_this_users_lower_case_non_zero_ids)
{
    const std::string user = std::to_string(geteuid());
    struct Case {
        std::string name;
        bool leased;
        bool accepted;
    };
    // A name must match the form asked for, as well as carry this user's id and exactly 16
    // lower-case hex digits that are not all zero. The entries with 15 and 17 digits test the
    // length from both sides, and the one with an extra 1 turns user 1000 into 10001, whose
    // directories are not this user's.
    const Case cases[] = {
        {"corvix-l1-" + user + "-00000000000000a1", true, true},
        {"corvix-" + user + "-00000000000000a1", false, true},
        {"corvix-" + user + "-00000000000000a1", true, false},
        {"corvix-l1-" + user + "-00000000000000a1", false, false},
        {"corvix-l1-" + user + "-00000000000000A1", true, false},
        {"corvix-l1-" + user + "-0000000000000000", true, false},
        {"corvix-l1-" + user + "-00000000000000a", true, false},
        {"corvix-l1-" + user + "-00000000000000a12", true, false},
        {"corvix-l1-" + user + "1-00000000000000a1", true, false},
        {"corvix-l1-" + user + "-00000000000000g1", true, false},
    };
    for (const Case& name_case : cases)
        EXPECT_EQ(detail::private_swarm_name(name_case.name, name_case.leased), name_case.accepted)
            << name_case.name;
}

// A forked child inherits the descriptor and with it the same lock, so a copy left open there
// would keep the directory locked after the parent died. The child must therefore start with fd
// -1, and its release must neither unlock nor remove what the parent holds.
TEST_F(corvix_startup_swarm_directory, a_child_forked_after_a_lease_holds_none_and_takes_its_own)
{
    Owned_state owned;
    const std::string path = detail::create_swarm_directory(owned.view());
    const std::string other = temporary.file("other");
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    // Each step returns its own number from 10 to 13, so the exit status tells which one failed.
    const int status = in_child([&] {
        if (owned.lease.fd != -1)
            return 10;
        detail::release_owned_swarm_directory(path, owned.view()); // not its lease: only closed
        if (!exists(path))
            return 11;
        Private_directory_lease mine;
        // The parent's lock is still in force, so the child's own attempt on the same directory is
        // refused like any other process's.
        if (mine.acquire(path, nullptr) != Private_directory_lease::busy_or_changed)
            return 12;
        if (mine.acquire(other, nullptr) != Private_directory_lease::held || !lease_held(other))
            return 13;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lease_held(path)) << "the parent's lease outlives the child";
    EXPECT_FALSE(lease_held(other)) << "the child's own lease ended with it";

    // A child made by the raw system call skipped the fork handlers: it must exec.
    const pid_t raw = static_cast<pid_t>(syscall(SYS_fork));
    if (raw == 0) {
        Private_directory_lease lease;
        try {
            // Exit status 0 stands for the expected text, 2 for a different one and 3 for an
            // acquire that did not throw.
            lease.acquire(other, nullptr);
        } catch (const std::runtime_error& failure) {
            _exit(std::string(failure.what()) ==
                          "Corvix coordinator initialization after raw fork requires exec."
                      ? 0
                      : 2);
        }
        _exit(3);
    }
    int raw_status = 0;
    waitpid(raw, &raw_status, 0);
    EXPECT_TRUE(WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0) << raw_status;
    detail::release_owned_swarm_directory(path, owned.view());
}

TEST_F(corvix_startup_swarm_directory, the_private_file_writers_leave_private_files_and_no_staging)
{
    const std::string file = temporary.file("file");
    EXPECT_TRUE(detail::write_private_file(file, "first"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // One byte over the earlier five: a size of 1 afterwards shows that the old content was cut
    // off, not just overwritten at the start.
    EXPECT_TRUE(detail::write_private_file(file, "2"));
    EXPECT_EQ(fs::file_size(file), 1u) << "rewritten in place";
    EXPECT_TRUE(detail::publish_private_file(file, "published"));
    EXPECT_EQ(fs::file_size(file), 9u);

    write_file(temporary.file("shared"), "x", 0644);
    // An existing file with wider permissions is refused instead of being tightened, and a link is
    // refused although its target is a private file.
    EXPECT_FALSE(detail::write_private_file(temporary.file("shared"), "y"));
    symlink(file.c_str(), temporary.file("link").c_str());
    EXPECT_FALSE(detail::write_private_file(temporary.file("link"), "y"));

    // A rename onto a directory that is not empty fails.
    const std::string occupied = temporary.file("occupied");
    mkdir(occupied.c_str(), 0700);
    write_file(occupied + "/inside", "x", 0600);
    EXPECT_FALSE(detail::publish_private_file(occupied, "text"));
    // A write beyond the file size limit fails.
    EXPECT_EQ(in_child([&] {
                  // Going over the limit raises SIGXFSZ, which by default would kill the child;
                  // ignored, the write fails with an error that the writer has to handle. All this
                  // happens in a child because the limit applies to the whole process, and a
                  // lowered hard limit cannot be raised again without privilege.
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{4, 4};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  // The result is inverted so that exit status 0 means the publication failed as
                  // expected: the text has 16 bytes and the limit is 4.
                  return detail::publish_private_file(temporary.file("large"), "longer than four") ? 1 : 0;
              }),
              0);
    // The complete listing shows that both failed publications removed their staging files and
    // that "large" never appeared.
    const std::set<std::string> expected{"file", "shared", "link", "occupied"};
    EXPECT_EQ(temporary_entries(), expected);
}

} // namespace
} // namespace corvix::test
