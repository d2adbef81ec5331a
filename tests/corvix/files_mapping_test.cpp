// Files and their views: any offset maps from the page below it, and every
// refusal names its reason.

#include "support/temp_dir.h"

#include <corvix/detail/ipc/file_mapping.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace corvix::test {
namespace {

// Maps a real file in a temporary directory and checks which addresses and bytes a view exposes,
// which writes reach the disk and how bad requests are refused. The fixture writes a fresh
// three-page file of 12288 bytes for each test, so nothing written by one test shows in another.
// Tests open a file_mapping on it and build mapped_region views from that. Requests that must fail
// stand in tables run by expect_refusals, which compares both the text and the error code.
constexpr std::size_t file_size = 3 * 4096;

// An operation that must throw std::system_error: its text (without the
// code's own message, which follows it) and its code.
struct Refusal {
    const char* expected;
    std::errc code;
    std::function<void()> operation;
};

void expect_refusals(const std::vector<Refusal>& refusals)
{
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.expected);
        // Another exception type is not caught here: it leaves the function, and the remaining
        // rows do not run.
        try {
            refusal.operation();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::system_error& exception) {
            // The message part comes from the caught code itself, so the comparison does not
            // depend on the platform's wording.
            EXPECT_EQ(exception.what(), std::string(refusal.expected) + ": " + exception.code().message());
            EXPECT_EQ(exception.code(), refusal.code);
        }
    }
}

class corvix_files_mapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream out(path, std::ios::binary);
        // The byte at offset n is n * 7 % 251. Since 251 does not divide 4096, pages differ:
        // offset 0 holds 0, offset 4096 holds 58, and a view of the wrong page is noticed.
        for (std::size_t at = 0; at < file_size; ++at)
            out.put(static_cast<char>(at * 7 % 251));
        // Closing flushes the stream's buffer; a mapping made before that could see a shorter
        // file.
        out.close();
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    ipc::file_mapping open(ipc::map_mode_t mode) const
    {
        ipc::file_mapping file;
        file.open_impl(path, mode, ipc::file_link_policy_t::no_follow);
        return file;
    }

    Temp_dir directory;
    // Initialised from directory, so it must stay declared after it.
    const std::string path = directory.file("data");
};

TEST_F(corvix_files_mapping, an_offset_inside_a_page_maps_from_the_page_start)
{
    // The numbers below hold for 4096-byte pages only.
    ASSERT_EQ(detail::query_system_page_size(), 4096u);
    const ipc::file_mapping file = open(ipc::read_only);
    const ipc::mapped_region view(file, ipc::read_only, 5000, 100);
    const auto address = reinterpret_cast<std::uintptr_t>(view.address());
    // mmap takes page-aligned offsets, and 5000 is 4096 + 904, so the view's address lies 904
    // bytes into its page while its size stays the 100 bytes asked for.
    EXPECT_EQ(address % 4096, 904u);
    EXPECT_EQ(view.size(), 100u);
    const auto* bytes = static_cast<const unsigned char*>(view.address());
    EXPECT_EQ(bytes[0], 5000 * 7 % 251);
    EXPECT_EQ(bytes[99], 5099 * 7 % 251);
}

TEST_F(corvix_files_mapping, writes_reach_the_file_only_through_a_shared_view)
{
    const ipc::file_mapping file = open(ipc::read_write);
    {
        ipc::mapped_region copy(file, ipc::copy_on_write);
        static_cast<char*>(copy.address())[0] = 'c';
        // Length 0 means up to the end of the file: 12288 - 4096 = 8192 bytes.
        ipc::mapped_region shared(file, ipc::read_write, 4096, 0);
        EXPECT_EQ(shared.size(), file_size - 4096);
        static_cast<char*>(shared.address())[1] = 's';
        shared.flush(0, 0);
        // Covers just the byte written above, from an offset that is not page-aligned.
        shared.flush(1, 1);
    }
    ipc::file_mapping writable = open(ipc::read_write);
    writable.flush_file();
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    // Byte 0 was written as 0 by SetUp, so a 'c' here would mean the private copy had leaked into
    // the file.
    EXPECT_EQ(content[0], static_cast<char>(0));
    EXPECT_EQ(content[4097], 's');
}

TEST_F(corvix_files_mapping, views_that_cannot_be_made_are_refused_with_their_reason)
{
    const ipc::file_mapping read_only = open(ipc::read_only);
    const ipc::file_mapping read_write = open(ipc::read_write);
    // The limits are tried at their edges: offset 12289 is past the end, offset 12288 leaves
    // nothing to map, and 4096 + 12288 ends past the file. In a 100-byte view, flush(50, 51) would
    // end at 101.
    expect_refusals({
        {"mapped_region: read_write view requires read_write file", std::errc::operation_not_permitted,
         [&] { ipc::mapped_region(read_only, ipc::read_write); }},
        {"mapped_region: offset beyond end of file", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, file_size + 1); }},
        {"mapped_region: zero-length mapping", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, file_size); }},
        {"mapped_region: mapping extends beyond file size", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, 4096, file_size); }},
        {"mapped_region: MAP_ANONYMOUS not valid with file-backed mapping", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, 0, 0, nullptr, MAP_ANONYMOUS); }},
        {"mapped_region::flush: offset beyond mapping size", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, 0, 100).flush(101, 0); }},
        {"mapped_region::flush: length exceeds mapping size", std::errc::invalid_argument,
         [&] { ipc::mapped_region(read_write, ipc::read_write, 0, 100).flush(50, 51); }},
    });
}

TEST_F(corvix_files_mapping, files_that_cannot_be_mapped_are_refused_with_their_reason)
{
    const std::string link = directory.file("link");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    expect_refusals({
        {"file_mapping: empty filename", std::errc::invalid_argument,
         [] { ipc::file_mapping().open_impl("", ipc::read_only, ipc::file_link_policy_t::no_follow); }},
        {"open failed", std::errc::no_such_file_or_directory,
         [&] {
             ipc::file_mapping().open_impl(directory.file("missing"), ipc::read_only,
                                           ipc::file_link_policy_t::follow);
         }},
        {"open failed", std::errc::too_many_symbolic_link_levels,
         [&] { ipc::file_mapping().open_impl(link, ipc::read_only, ipc::file_link_policy_t::no_follow); }},
        {"file_mapping: not a regular file", std::errc::invalid_argument,
         [&] {
             // A directory can be opened for reading, so this refusal comes from the check of the
             // file type and not from open.
             ipc::file_mapping().open_impl(directory.path(), ipc::read_only, ipc::file_link_policy_t::follow);
         }},
        {"file_mapping: invalid native file", std::errc::invalid_argument,
         [] { ipc::file_mapping(-1, ipc::read_only); }},
        {"file_mapping: invalid native file", std::errc::invalid_argument,
         [&] { ipc::file_mapping(::open(directory.path().c_str(), O_RDONLY | O_CLOEXEC), ipc::read_only); }},
    });
    // The link refused above under no_follow is accepted under follow, and the size is that of its
    // target.
    ipc::file_mapping followed;
    followed.open_impl(link, ipc::read_only, ipc::file_link_policy_t::follow);
    EXPECT_EQ(followed.size(), file_size);
}

} // namespace
} // namespace corvix::test
