// The private ring directory: what it refuses, and how files are created,
// opened and published inside it.

#include "support/temp_dir.h"

#include <corvix/detail/ipc/ring_directory.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_file_publish.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

// Checks, on real files in a temporary directory, which directories and files the private ring
// code accepts and what it leaves behind when it refuses. Most tests make a 0700 directory,
// construct a ring_directory on it and then create, open or publish files by full path. The three
// report failure differently: create returns false, open throws, and publish returns a result
// value. Tables of cases spoil one property at a time, and cases that change an owner are skipped
// unless the test runs as root.
constexpr uid_t foreign_user = 65534;

// Turns the expected exception into its message so that a test can compare text. Other exception
// types pass through and fail the test, and the fallback text matches none of the expected
// messages, so a missing throw shows up too.
std::string acquisition_failure(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const ring_acquisition_failure_exception& exception) {
        return exception.what();
    }
    return "nothing thrown";
}

void write_file(const std::string& path, const std::string& content)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so callers
    // can chmod or open the file right away. The mode follows the umask, which is why callers set
    // it themselves.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators copy raw bytes, whitespace and zeros included. A file that cannot be
    // opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class corvix_files_directory : public ::testing::Test {
protected:
    // A directory the way the runtime makes one: 0700, ours.
    std::string make_private_directory(const std::string& name)
    {
        const std::string path = root.file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        // The umask can remove bits from the mode given to mkdir; chmod is not subject to it and
        // makes the mode exactly 0700.
        EXPECT_EQ(chmod(path.c_str(), 0700), 0);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so several tests can use a name such
    // as "rings" without meeting each other's files.
    Temp_dir root;
};

TEST_F(corvix_files_directory, a_directory_that_is_not_private_is_refused)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> spoil; // returns the path to open
        // Giving a file or directory to another user takes root, so these cases are skipped for an
        // ordinary account.
        bool needs_root;
    };
    const Case cases[] = {
        {"mode 0750",
         [](const std::string& path) {
             chmod(path.c_str(), 0750);
             return path;
         },
         false},
        {"owned by another user",
         [](const std::string& path) {
             EXPECT_EQ(chown(path.c_str(), foreign_user, foreign_user), 0);
             return path;
         },
         true},
        {"symbolic link to a private directory",
         [](const std::string& path) {
             // The target stays private and only the link's path is returned, so the refusal must
             // come from the link itself.
             const std::string link = path + ".link";
             EXPECT_EQ(symlink(path.c_str(), link.c_str()), 0);
             return link;
         },
         false},
        {"a regular file",
         [](const std::string& path) {
             // The empty directory is removed first so that a regular file can take over its name.
             rmdir(path.c_str());
             write_file(path, "x");
             return path;
         },
         false},
    };
    for (const Case& spoiled : cases) {
        SCOPED_TRACE(spoiled.name);
        if (spoiled.needs_root && geteuid() != 0)
            continue;
        // The case name is also the directory name, so it must be unique within the table or mkdir
        // fails.
        const std::string path = spoiled.spoil(make_private_directory(spoiled.name));
        EXPECT_EQ(
            acquisition_failure([&] { ring_directory(path, ring_directory_policy::private_directory); }),
            "Private ring directory is unavailable.");
    }
    // The counterpart to the table: the same directory left unspoiled is accepted, which ties the
    // refusals above to the spoiling.
    const std::string good = make_private_directory("good");
    EXPECT_TRUE(ring_directory(good, ring_directory_policy::private_directory).named_directory_still_owned());
}

TEST_F(corvix_files_directory, a_directory_that_changes_after_construction_is_no_longer_used)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool needs_root;
    };
    const Case cases[] = {
        {"replaced by another private directory",
         [](const std::string& path) {
             // The replacement is just as private as the original, so mode and owner cannot give
             // it away. Only a check that the name still leads to the same directory can.
             fs::rename(path, path + ".old");
             mkdir(path.c_str(), 0700);
             chmod(path.c_str(), 0700);
         },
         false},
        {"opened to the group", [](const std::string& path) { chmod(path.c_str(), 0750); }, false},
        {"given to another user", [](const std::string& path) { chown(path.c_str(), foreign_user, 0); },
         true},
    };
    for (const Case& changed : cases) {
        SCOPED_TRACE(changed.name);
        if (changed.needs_root && geteuid() != 0)
            continue;
        const std::string path = make_private_directory(changed.name);
        write_file(path + "/ring", std::string(64, '\0'));
        chmod((path + "/ring").c_str(), 0600);
        const ring_directory directory(path, ring_directory_policy::private_directory);
        // Opening must work before the change; otherwise the later refusals could have some other
        // cause.
        ASSERT_NO_THROW(directory.open(path + "/ring", ipc::read_write));
        changed.change(path);
        EXPECT_FALSE(directory.named_directory_still_owned());
        // From here on every operation has to refuse, not just the ownership query, and each does
        // so in its own way.
        EXPECT_FALSE(directory.create(path + "/fresh", 64, false));
        EXPECT_EQ(acquisition_failure([&] { directory.open(path + "/ring", ipc::read_write); }),
                  "Private ring directory disappeared.");
        EXPECT_EQ(directory.publish(path + "/ring", path + "/published"),
                  detail::publish_file_result::failed);
        // After the replacement this path leads into the new directory, so the check shows that
        // nothing was written there through the old object.
        EXPECT_FALSE(fs::exists(path + "/fresh"));
        EXPECT_FALSE(fs::exists(path + "/published"));
    }
}

TEST_F(corvix_files_directory, files_that_are_not_private_are_refused)
{
    const std::string path = make_private_directory("rings");
    const ring_directory directory(path, ring_directory_policy::private_directory);
    // Serves as the target of the symbolic link case: a file that would be accepted under its own
    // name.
    ASSERT_TRUE(directory.create(path + "/private", 64, false));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* expected;
        bool needs_root;
    };
    const Case cases[] = {
        {"mode 0640",
         [](const std::string& file) {
             write_file(file, "x");
             chmod(file.c_str(), 0640);
         },
         "Ring backing file is not private to this account.", false},
        {"owned by another user",
         [](const std::string& file) {
             write_file(file, "x");
             chmod(file.c_str(), 0600);
             chown(file.c_str(), foreign_user, foreign_user);
         },
         "Ring backing file is not private to this account.", true},
        {"symbolic link to a private file",
         [&](const std::string& file) { symlink((path + "/private").c_str(), file.c_str()); },
         "Ring backing file is unavailable.", false},
        {"missing", [](const std::string&) {}, "Ring backing file is unavailable.", false},
    };
    int index = 0;
    for (const Case& file : cases) {
        SCOPED_TRACE(file.name);
        if (file.needs_root && geteuid() != 0)
            continue;
        // The number advances only for cases that run, so skipped ones leave no gap: file0, file1
        // and so on.
        const std::string name = path + "/file" + std::to_string(index++);
        file.make(name);
        // Both modes are tried because asking for read access only must not relax the privacy
        // check.
        for (const ipc::map_mode_t mode : {ipc::read_only, ipc::read_write})
            EXPECT_EQ(acquisition_failure([&] { directory.open(name, mode); }), file.expected);
    }
}

// Tests the lower-level function, which reports a filesystem or system error with a code where
// ring_directory gives its own exception.
TEST_F(corvix_files_directory, open_private_file_refuses_shared_files_and_links)
{
    const std::string path = make_private_directory("plain");
    write_file(path + "/shared", "x");
    chmod((path + "/shared").c_str(), 0640);
    write_file(path + "/private", "x");
    chmod((path + "/private").c_str(), 0600);
    symlink((path + "/private").c_str(), (path + "/link").c_str());

    try {
        // The failure on the next line is reached only if this call returns, so a file wrongly
        // opened cannot pass unnoticed.
        detail::open_private_file(path + "/shared", ipc::read_only);
        ADD_FAILURE() << "a 0640 file was opened";
    } catch (const fs::filesystem_error& exception) {
        EXPECT_EQ(exception.code(), std::errc::permission_denied);
        EXPECT_EQ(exception.path1(), path + "/shared");
        EXPECT_NE(std::string(exception.what()).find("IPC file is not private to this account"),
                  std::string::npos);
    }
    try {
        detail::open_private_file(path + "/link", ipc::read_only);
        ADD_FAILURE() << "a symbolic link was followed";
    } catch (const std::system_error& exception) {
        // This is ELOOP, which open reports for a link it was told not to follow. The link's
        // target is private, so a permission error would not fit.
        EXPECT_EQ(exception.code(), std::errc::too_many_symbolic_link_levels);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(exception.what()).rfind("open failed", 0), 0u);
    }
    EXPECT_EQ(detail::open_private_file(path + "/private", ipc::read_write).size(), 1u);
}

TEST_F(corvix_files_directory, create_makes_a_new_owner_only_file_and_never_reuses_a_name)
{
    const std::string path = make_private_directory("rings");
    const ring_directory directory(path, ring_directory_policy::private_directory);
    ASSERT_TRUE(directory.create(path + "/ring", 8192, false));
    struct stat info {};
    // lstat does not follow links, so mode and size belong to the entry itself.
    ASSERT_EQ(lstat((path + "/ring").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 8192);
    // The refused second call asks for 64 bytes; the size of 8192 read next shows that the first
    // file was not truncated or replaced.
    EXPECT_FALSE(directory.create(path + "/ring", 64, false));
    EXPECT_EQ(directory.open(path + "/ring", ipc::read_write).size(), 8192u);
    EXPECT_TRUE(directory.remove(path + "/ring"));
    EXPECT_FALSE(directory.remove(path + "/ring"));
}

// A regular file where a directory should be is somebody's data: it is kept.
TEST_F(corvix_files_directory, a_regular_file_in_the_way_of_a_directory_is_kept_and_refused)
{
    const std::string path = root.file("swarm");
    write_file(path, "somebody's data");
    std::error_code error;
    EXPECT_FALSE(check_or_create_directory(path, &error));
    EXPECT_EQ(error, std::errc::not_a_directory);
    EXPECT_FALSE(create_ring_backing_file(path + "/ring", 64, &path));
    const ring_directory plain(path, ring_directory_policy::plain_paths);
    // Passing true asks for the directory to be made on demand, yet even that must not displace
    // the file.
    EXPECT_FALSE(plain.create(path + "/ring", 64, true));
    EXPECT_EQ(read_file(path), "somebody's data");
}

TEST_F(corvix_files_directory, plain_paths_make_the_directory_on_demand)
{
    const std::string path = root.file("plain");
    std::error_code error;
    EXPECT_TRUE(check_or_create_directory(path, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(fs::is_directory(path));
    // An existing directory counts as success, so callers can repeat the call.
    EXPECT_TRUE(check_or_create_directory(path, &error));

    const std::string nested = root.file("later");
    const ring_directory plain(nested, ring_directory_policy::plain_paths);
    // With false as the last argument the missing directory is not made and create fails; with
    // true it is made first.
    EXPECT_FALSE(plain.create(nested + "/ring", 64, false));
    ASSERT_TRUE(plain.create(nested + "/ring", 64, true));
    EXPECT_EQ(plain.open(nested + "/ring", ipc::read_only).size(), 64u);
    // True covers only the directory: a file name already taken is still refused.
    EXPECT_FALSE(plain.create(nested + "/ring", 64, true));
}

// Read back below as raw bytes, so it must stay trivially copyable. Its two 64-bit fields make a
// file of 16 bytes.
struct Record {
    std::uint64_t fingerprint;
    std::uint64_t value;
};

TEST_F(corvix_files_directory, a_published_file_appears_whole_under_one_name_and_only_once)
{
    const std::string path = make_private_directory("rings");
    const ring_directory directory(path, ring_directory_policy::private_directory);
    // Both calls aim at the same name with different values, so the value read at the end tells
    // which call won.
    const auto publish = [&](std::uint64_t value) {
        return detail::publish_initialized_ring_file<Record>(
            path + "/control", directory,
            [value](Record* record) {
                record->fingerprint = 0xfeed;
                record->value = value;
            },
            false);
    };
    EXPECT_EQ(publish(1), detail::publish_file_result::published);
    EXPECT_EQ(publish(2), detail::publish_file_result::already_exists);
    // An exception from the initialiser does not escape; it becomes a failed result, and the name
    // must not appear.
    const auto failing = detail::publish_initialized_ring_file<Record>(
        path + "/other", directory, [](Record*) { throw std::runtime_error("initialiser failed"); }, false);
    EXPECT_EQ(failing, detail::publish_file_result::failed);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // An exact match on the whole listing rules out both "other" and any temporary file left by
    // the refused or failed calls.
    EXPECT_EQ(names, std::vector<std::string>{"control"});
    Record record{};
    const std::string bytes = read_file(path + "/control");
    // The size is asserted first because memcpy would read past the end of a shorter file.
    ASSERT_EQ(bytes.size(), sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.fingerprint, 0xfeedu);
    EXPECT_EQ(record.value, 1u);
}

TEST_F(corvix_files_directory, temporary_names_carry_process_thread_and_a_count)
{
    const std::string first = detail::make_ring_publish_temp_path("/swarm/ring.ctl").string();
    const std::string second = detail::make_ring_publish_temp_path("/swarm/ring.ctl").string();
    const std::string prefix =
        "/swarm/ring.ctl.tmp." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".";
    // Asserted rather than expected, since the lines below cut the name at the prefix length and
    // parse what is left.
    ASSERT_EQ(first.rfind(prefix, 0), 0u);
    ASSERT_EQ(second.rfind(prefix, 0), 0u);
    // The counts are compared as numbers, so a step from 9 to 10 works too. The difference is
    // exactly 1 because no other name is made between the two calls.
    EXPECT_EQ(std::stoull(second.substr(prefix.size())), std::stoull(first.substr(prefix.size())) + 1);
}

} // namespace
} // namespace corvix::test
