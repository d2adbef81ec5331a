// The ring's three files: who creates, attaches and removes them, the data
// mapped twice back to back, and the files a ring refuses to touch.

#include "support/ring_place.h"
#include "support/ring_records.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

using Writer_side = Ring<char, false>;
using Reader_side = Ring<char, true>;
using Anchor = Ring_lifecycle_guard_base::Anchor;

constexpr auto private_directory = ring_directory_policy::private_directory;

// Builds the whole message a refusal must carry, so a test compares full texts and not fragments.
// %016llx pads to sixteen digits: 0x77 appears as 0x0000000000000077. With the subjects used here
// the text is about 215 characters; snprintf would cut a much longer one to fit the buffer.
std::string mismatch_text(const char* subject, std::uint64_t expected, std::uint64_t found)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s ABI fingerprint mismatch (this build expects 0x%016llx, shared file holds 0x%016llx). "
                  "Rebuild every participant in the swarm against the same corvix version and configuration.",
                  subject, static_cast<unsigned long long>(expected), static_cast<unsigned long long>(found));
    return text;
}

// The file is zero bytes apart from `prefix`, copied in native byte order to offset 0, where these
// tests expect a fingerprint. The min keeps the copy inside a file shorter than eight bytes.
void write_private_file(const std::string& path, std::size_t size, std::uint64_t prefix)
{
    std::vector<char> bytes(size);
    std::memcpy(bytes.data(), &prefix, std::min(size, sizeof prefix));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    // The stream is a temporary, so the file is already flushed and closed here. It was created
    // under the umask; chmod gives it exactly 0600, the mode the ring's own files have, so that
    // the mode is no reason for a refusal.
    chmod(path.c_str(), 0600);
}

// A file that cannot be opened gives an empty vector, not an error. Tests that compare bytes
// before and after therefore also check which files exist.
std::vector<char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Runs `body` in a forked child; returns its wait status.
int in_child(const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        // _exit runs no destructors or exit handlers, so the child does not tear down the fixture
        // it inherited. A failed expectation in the child stays in the child: the parent learns
        // only what the wait status says.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Each test works on one ring named "r", opened through open() with the private directory policy.
// The three paths let a test look at or damage the files behind the ring's back.
class corvix_ring_files : public Ring_test {
protected:
    template <typename Side> std::unique_ptr<Side> open(std::size_t size = ring_size)
    {
        return std::make_unique<Side>(place.path(), "r", size, private_directory);
    }

    // Expects the constructor to fail with exactly this exception text.
    template <typename Exception, typename Side = Reader_side>
    void expect_refusal(const std::string& text, std::size_t size = ring_size)
    {
        // An exception of another type is not caught here and fails the test as an uncaught one.
        // If the constructor succeeds, the ring is a temporary that detaches at the end of the
        // statement.
        try {
            open<Side>(size);
            ADD_FAILURE() << "the ring was opened";
        } catch (const Exception& exception) {
            EXPECT_EQ(exception.what(), text);
        }
    }

    // The reference points into the mapping and is good only while `view` lives. A temporary view
    // is enough inside a single expression, since it lasts until that expression ends.
    Anchor& anchor_of(const ipc::mapped_region& view) { return *static_cast<Anchor*>(view.address()); }

    const std::string data = place.file("r");
    const std::string control = place.file("r_control");
    const std::string anchor = place.file("r_lifecycle");
};

TEST(corvix_ring_files_names, base_names_carry_custody_and_occurrence_only_when_set)
{
    // The arguments are given as occurrence 3, then custody 7, but the name puts custody first.
    // The id is written in lower-case hex without leading zeros.
    EXPECT_EQ(get_base_filename("req", 0x1ff, 3, 7), "req1ff_cust7_occ3");
    EXPECT_EQ(get_base_filename("req", 0x1ff, 3, 0), "req1ff_occ3");
    EXPECT_EQ(get_base_filename("rep", 0x1ff, 0, 0), "rep1ff");
    // An id wider than 32 bits keeps all its digits; only the leading zero goes.
    EXPECT_EQ(get_base_filename("rep", 0x0200000000000001ULL, 0, 0), "rep200000000000001");
}

TEST_F(corvix_ring_files, the_first_ring_creates_three_private_files_and_the_last_removes_two)
{
    auto writer = open<Writer_side>();
    EXPECT_EQ(place.files(), (std::vector<std::string>{"r", "r_control", "r_lifecycle"}));
    // The control and anchor sizes are written as plain numbers, so a change of either layout
    // fails here even if the code agrees with itself.
    const std::pair<std::string, std::uintmax_t> sizes[] = {{data, ring_size}, {control, 42112}, {anchor, 2304}};
    for (const auto& [path, size] : sizes) {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link in place of a file would show its own
        // size and mode. The mask 07777 also covers the set-id and sticky bits.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(static_cast<std::uintmax_t>(info.st_size), size) << path;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
        EXPECT_EQ(info.st_uid, geteuid()) << path;
    }
    EXPECT_EQ(writer->control()->lifecycle_attachments, 1u);
    auto reader = open<Reader_side>();
    EXPECT_EQ(writer->control()->lifecycle_attachments, 2u);
    reader.reset();
    EXPECT_EQ(writer->control()->lifecycle_attachments, 1u);
    EXPECT_EQ(place.files().size(), 3u);
    // The anchor outlives the last ring, and its removal_pending reads 0 again: the flag is raised
    // only for the time the other two files are being removed.
    writer.reset();
    EXPECT_EQ(place.files(), std::vector<std::string>{"r_lifecycle"});
    EXPECT_EQ(anchor_of(ipc::mapped_region(detail::open_private_file(anchor, ipc::read_only), ipc::read_only))
                  .removal_pending,
              0u);
}

TEST_F(corvix_ring_files, the_data_shows_each_byte_at_offset_x_and_x_plus_the_ring_size)
{
    auto writer = open<Writer_side>();
    auto reader = open<Reader_side>();
    // Offset ring_size - 1 is in the first view and ring_size is the first byte of the second.
    // Each write must show up one ring_size away, also through the reader's own mapping, so a
    // range that crosses the end can be used as one contiguous piece.
    writer->base()[ring_size - 1] = 'x';
    writer->base()[ring_size] = 'y';
    EXPECT_EQ(writer->base()[2 * ring_size - 1], 'x');
    EXPECT_EQ(writer->base()[0], 'y');
    EXPECT_EQ(reader->base()[2 * ring_size - 1], 'x');
    EXPECT_EQ(reader->base()[0], 'y');
}

TEST_F(corvix_ring_files, files_of_a_ring_nobody_is_attached_to_start_afresh)
{
    // The child is reaped before in_child returns, so the attachment record it left names a
    // process that no longer exists.
    const int status = in_child([this] {
        auto writer = open<Writer_side>();
        writer->base()[100] = 'x';
        writer->control()->eviction_count = 7;
        _exit(0); // no detach: the files stay with a stale record
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(place.files().size(), 3u);
    auto reader = open<Reader_side>();
    // The zero byte and the zero count show that neither the old data nor the old control block
    // was carried over. One attachment means the dead writer's record was not counted.
    EXPECT_EQ(reader->base()[100], 0);
    EXPECT_EQ(reader->control()->eviction_count, 0u);
    EXPECT_EQ(reader->control()->lifecycle_attachments, 1u);
}

TEST_F(corvix_ring_files, data_and_control_without_an_anchor_are_refused_and_kept)
{
    write_private_file(data, ring_size, 0);
    // Size and fingerprint are the right ones, so the missing anchor is the only ground for
    // refusal.
    write_private_file(control, sizeof(detail::Ring_control), detail::Ring_control::fingerprint_value);
    expect_refusal<ring_acquisition_failure_exception>(
        "Ring data/control files exist without a lifecycle anchor; refusing to attach or delete them.");
    // The refused constructor must not leave an anchor behind either: with one, the next
    // constructor would no longer see the same situation.
    EXPECT_EQ(place.files(), (std::vector<std::string>{"r", "r_control"}));
    std::filesystem::remove(data);
    std::filesystem::remove(control);
}

TEST_F(corvix_ring_files, a_foreign_anchor_is_refused_naming_the_anchor)
{
    struct Case {
        std::size_t size;
        std::uint64_t fingerprint;
    };
    // One byte short, one byte long, then the right size with another fingerprint. In the first
    // two cases the message shows the same value as expected and found, because only the size is
    // wrong.
    const Case cases[] = {{2303, Anchor::fingerprint_value}, {2305, Anchor::fingerprint_value}, {2304, 0x1122}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.size);
        write_private_file(anchor, item.size, item.fingerprint);
        const std::vector<char> before = file_bytes(anchor);
        expect_refusal<ring_abi_mismatch_exception>(
            mismatch_text("Ring lifecycle anchor", Anchor::fingerprint_value, item.fingerprint));
        EXPECT_EQ(file_bytes(anchor), before);
        EXPECT_EQ(place.files(), std::vector<std::string>{"r_lifecycle"});
    }
}

TEST_F(corvix_ring_files, a_foreign_control_block_or_data_size_is_refused_while_the_ring_is_in_use)
{
    auto writer = open<Writer_side>();
    // The value is changed in the live shared mapping while the writer stays attached, and put
    // back before the next case so that each refusal has one cause.
    writer->control()->abi_fingerprint = 0x77;
    expect_refusal<ring_abi_mismatch_exception>(
        mismatch_text("Ring control block", detail::Ring_control::fingerprint_value, 0x77));
    writer->control()->abi_fingerprint = detail::Ring_control::fingerprint_value;

    // Growing the file by one byte leaves its contents and fingerprint intact, so the size alone
    // is wrong. Cutting it back drops just that added byte.
    ASSERT_EQ(truncate(control.c_str(), sizeof(detail::Ring_control) + 1), 0);
    expect_refusal<ring_acquisition_failure_exception>("Failed to acquire ring buffer.");
    ASSERT_EQ(truncate(control.c_str(), sizeof(detail::Ring_control)), 0);

    expect_refusal<ring_acquisition_failure_exception>("Failed to acquire ring buffer.", 2 * ring_size);
    // None of the refused attempts may leave an attachment behind. The temporary reader on the
    // next line lives until the comparison is done, so it is counted as the second.
    EXPECT_EQ(writer->control()->lifecycle_attachments, 1u);
    EXPECT_EQ(open<Reader_side>()->control()->lifecycle_attachments, 2u);
}

TEST_F(corvix_ring_files, a_size_beyond_any_double_mapping_is_refused_before_a_file_is_made)
{
    // Two views of 2^63 bytes need 2^64, which wraps to 0 in a 64-bit size_t. The check has to
    // come before any file is created, the anchor included.
    expect_refusal<std::invalid_argument>("Ring mapping reservation size cannot fit in size_t.",
                                          std::size_t{1} << 63);
    EXPECT_TRUE(place.files().empty());
}

TEST_F(corvix_ring_files, a_removal_cut_short_by_a_kill_is_finished_by_the_next_constructor)
{
    for (const char* point : {"removal.pending", "removal.control_removed"}) {
        SCOPED_TRACE(point);
        // The writer is destroyed when the body ends. As the only ring it starts the removal, and
        // the armed point kills the child in the middle of it.
        const int status = in_child([this, point] {
            detail::arm_ring_test_point(point, SIGKILL, 1);
            auto writer = open<Writer_side>();
            writer->base()[100] = 'x';
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        {
            const ipc::file_mapping file = detail::open_private_file(anchor, ipc::read_only);
            EXPECT_EQ(anchor_of(ipc::mapped_region(file, ipc::read_only)).removal_pending, 1u);
        }
        // The data file is still there at both points, so the control file goes first. The reader
        // below has to cope with data that has no control file.
        EXPECT_TRUE(std::filesystem::exists(data));
        // This reader is the last ring when the pass ends, so its destructor removes data and
        // control again and the second point starts from the anchor alone.
        auto reader = open<Reader_side>();
        EXPECT_EQ(reader->base()[100], 0);
        const ipc::file_mapping file = detail::open_private_file(anchor, ipc::read_only);
        EXPECT_EQ(anchor_of(ipc::mapped_region(file, ipc::read_only)).removal_pending, 0u);
    }
}

// The anchor is one page: cut to a few bytes, it faults nowhere, and its lock word reads zero.
TEST_F(corvix_ring_files, an_anchor_cut_short_under_the_lifecycle_lock_is_the_anchor_s_cut_not_a_foreign_owner)
{
    const std::string log = log_file("anchor.err");
    const pid_t child = fork();
    if (child == 0) {
        // The child's stderr goes to a file because the parent can only judge the message after
        // the child has ended.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            dup2(fd, STDERR_FILENO);
        detail::arm_ring_test_point("removal.pending", SIGSTOP, 1);
        open<Writer_side>().reset();
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a child that has stopped. Without it the parent would
    // wait for an end that cannot come before SIGCONT.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    // The child is frozen in the middle of its removal with the anchor mapped, so the cut happens
    // at a known step. After SIGCONT it must report the cut and still exit with 0.
    ASSERT_EQ(truncate(anchor.c_str(), 32), 0);
    sorvane::test::signal_process(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<char> said = file_bytes(log);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(text.find("Lifecycle token changed"), std::string::npos) << text;
    EXPECT_NE(text.find("[corvix][ring] Lifecycle anchor cut short: " + anchor), std::string::npos) << text;
    ASSERT_EQ(truncate(anchor.c_str(), sizeof(Anchor)), 0);
}

TEST_F(corvix_ring_files, records_of_exited_processes_reused_ids_and_ids_of_no_process_are_swept)
{
    auto writer = open<Writer_side>();
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // Reaping the child matters: until then its id still belongs to a zombie, and record 6 would
    // not name a process that is gone.
    waitpid(gone, nullptr, 0);
    {
        const ipc::file_mapping file = detail::open_private_file(anchor, ipc::read_write);
        const ipc::mapped_region view(file, ipc::read_write);
        Anchor& records = anchor_of(view);
        // This process's id under another start: a later process reused the id.
        records.records[5] = {current_process_start_stamp().stamp + 1, static_cast<std::uint32_t>(getpid()), 0};
        records.records[6] = {1, static_cast<std::uint32_t>(gone), 0};
        // Ids that a cast to pid_t would make -1 (every process) and a process group: no live owner.
        records.records[7] = {1, 0xffffffffu, 0};
        records.records[8] = {1, 0x80000000u, 0};
        // A free record that kept a stamp.
        records.records[9] = {current_process_start_stamp().stamp, 0, 0};
    }
    auto reader = open<Reader_side>();
    // Only the writer and the new reader count; none of the five planted records does. Record 9
    // had pid 0 from the start, so for it this count is the telling check.
    EXPECT_EQ(writer->control()->lifecycle_attachments, 2u);
    const ipc::file_mapping file = detail::open_private_file(anchor, ipc::read_only);
    const ipc::mapped_region view(file, ipc::read_only);
    for (const int swept : {5, 6, 7, 8, 9})
        EXPECT_EQ(anchor_of(view).records[swept].pid, 0u) << swept;
}

TEST_F(corvix_ring_files, the_129th_attachment_fails)
{
    auto first = open<Reader_side>();
    // 126 more attachments of this process, written as the constructor writes them.
    const ipc::file_mapping file = detail::open_private_file(anchor, ipc::read_write);
    const ipc::mapped_region view(file, ipc::read_write);
    auto& records = anchor_of(view).records;
    const ring_lifecycle_attachment_record mine{current_process_start_stamp().stamp,
                                                static_cast<std::uint32_t>(getpid()), 0};
    // With `first` these make 127 attachments, and `last` takes the 128th and final record. They
    // carry a live process's id and start stamp, so a sweep must keep them.
    for (int index = 1; index <= 126; ++index)
        records[index] = mine;
    auto last = open<Reader_side>();
    EXPECT_EQ(first->control()->lifecycle_attachments, 128u);
    expect_refusal<ring_acquisition_failure_exception>("Failed to acquire ring buffer.");
    // Cleared by hand because no ring object owns them. Left in place they would count as live
    // attachments, and the last ring to go would not be the last.
    for (int index = 1; index <= 126; ++index)
        records[index] = {};
}

TEST_F(corvix_ring_files, a_ring_destroyed_in_a_forked_child_changes_nothing)
{
    auto writer = open<Writer_side>();
    const std::vector<char> anchor_before = file_bytes(anchor);
    const std::vector<char> control_before = file_bytes(control);
    // The child holds a copy of the writer object, but the attachment belongs to the parent. If
    // the child's destructor detached it, the count and the record would change and the files
    // could vanish under the parent.
    const int status = in_child([&writer] { writer.reset(); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(file_bytes(anchor), anchor_before);
    EXPECT_EQ(file_bytes(control), control_before);
    EXPECT_EQ(place.files().size(), 3u);
}

} // namespace
} // namespace corvix::test
