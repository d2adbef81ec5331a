/*
 * Checks how a store file comes to be: its size and header for a given geometry, the input the
 * constructor refuses, and the helpers that choose directory, name and generation. A refused store
 * shows as is_mapped() being false, mostly with an empty path(), and the tests then look into the
 * directory itself for files created, left behind or changed. Two tests alter the whole process
 * while they run, one its file size limit and the other its working directory. The last two tests
 * call the helpers alone and create no store.
 */
#include "framebuffer_fixture.h"

#include "hosted_worker/framebuffer_store_directory.h"
#include "hosted_worker/framebuffer_store_name.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hosted_worker_test {
namespace {

using qvx::Framebuffer_store;

// Links count as entries of their own, dangling ones too, since the iteration does not follow
// them.
std::size_t entries_in(const std::filesystem::path& directory)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(directory), {}));
}

std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs in a directory of its own, so that a file created relative to the working directory shows.
class Working_directory {
public:
    // The old directory is saved in the initialiser, before the body changes it, so that the
    // destructor can go back.
    explicit Working_directory(const std::filesystem::path& directory)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~Working_directory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

}

TEST(hosted_worker_framebuffer, geometry_decides_slot_and_file_size)
{
    QTemporaryDir directory;
    // A slot is its header plus 4 bytes per pixel, rounded up, and the file is 72 bytes plus three
    // slots. For 1x1 that gives 192 and 72 + 3 * 192 = 648; 4x4 has 64 bytes of pixels and needs
    // 256; 1920x1080 has 8294400 bytes of pixels and needs 192 more.
    const struct {
        int width, height;
        std::uint32_t slot_size;
        std::uint64_t file_size;
    } accepted[] = {
        {1, 1, 192, 648},
        {1920, 1080, 8294592, 24883848},
        {2, 2, 192, 648},
        {4, 4, 256, 840},
        // The largest pixel area whose slot still fits 32 bits: 12 GiB of file, almost all of it holes.
        {32767, 32768, 4294836416u, 12884509320u},
    };
    int index = 0;
    for (const auto& c : accepted) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string name = "accepted" + std::to_string(index++);
        const Framebuffer_store store(directory_of(directory), name, c.width, c.height, 5);
        ASSERT_TRUE(store.is_mapped());
        EXPECT_EQ(store.path(), directory_of(directory) / (name + ".qrui"));
        EXPECT_EQ(store.slot_size(), c.slot_size);
        EXPECT_EQ(store.file_size(), c.file_size);
        struct stat status {};
        ASSERT_EQ(stat(store.path().c_str(), &status), 0);
        EXPECT_EQ(std::uint64_t(status.st_size), c.file_size);
        // The mask keeps the set-id and sticky bits, so the mode must be exactly read and write
        // for the owner.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // Sizing leaves holes: only the pages of the headers are ever touched.
        EXPECT_LT(std::uint64_t(status.st_blocks) * 512, std::uint64_t{1} << 20);
        // The file header as raw bytes: the generation at 8, the published sequence at 16, the
        // number of slots at 24, then slot size, width and height. The 32 zero bytes from 40 on
        // bring it to 72.
        const unsigned char* file = store.file_bytes();
        EXPECT_EQ(peek<std::uint32_t>(file), 0x51525549u);
        EXPECT_EQ(peek<std::uint32_t>(file + 4), 1u);
        EXPECT_EQ(peek<std::uint64_t>(file + 8), 5u);
        EXPECT_EQ(peek<std::uint64_t>(file + 16), 0u);
        EXPECT_EQ(peek<std::uint32_t>(file + 24), 3u);
        EXPECT_EQ(peek<std::uint32_t>(file + 28), c.slot_size);
        EXPECT_EQ(peek<std::int32_t>(file + 32), c.width);
        EXPECT_EQ(peek<std::int32_t>(file + 36), c.height);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file + 40), 32), std::string(32, '\0'));
        // The refused cases below expect an empty directory, so each accepted file has to go.
        std::filesystem::remove(store.path());
    }

    // A width of 2^29 makes a row of 2^31 bytes, too many for a signed 32-bit number. 32768 *
    // 32768 * 4 is exactly 2^32, the first size past a 32-bit slot size. Generation 0 is refused
    // whatever the geometry.
    const struct {
        const char* name;
        int width, height;
        std::uint64_t generation;
    } refused[] = {
        {"width 2^29", 1 << 29, 1, 1},
        {"height 0", 1, 0, 1},
        {"width 0", 0, 1, 1},
        {"negative width", -1, 1, 1},
        {"32768 squared", 32768, 32768, 1},
        {"generation 0", 1, 1, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Framebuffer_store store(directory_of(directory), "refused", c.width, c.height, c.generation);
        EXPECT_FALSE(store.is_mapped());
        EXPECT_TRUE(store.path().empty());
        EXPECT_EQ(store.file_bytes(), nullptr);
        EXPECT_EQ(entries_in(directory_of(directory)), 0u);
    }
}

TEST(hosted_worker_framebuffer, a_name_already_taken_is_refused_and_left_as_it_was)
{
    QTemporaryDir directory;
    const std::filesystem::path root = directory_of(directory);
    {
        // Each temporary stream closes at the end of its statement, so the text is in the file
        // before a store is tried.
        std::ofstream(root / "taken.qrui") << "kept";
        std::ofstream(root / "target") << "target kept";
    }
    // One link leads to a file and one to nothing: a creation that followed links would overwrite
    // target or bring missing into being.
    std::filesystem::create_symlink(root / "target", root / "linked.qrui");
    std::filesystem::create_symlink(root / "missing", root / "dangling.qrui");
    for (const char* name : {"taken", "linked", "dangling"}) {
        SCOPED_TRACE(name);
        const Framebuffer_store store(root, name, 8, 8, 1);
        EXPECT_FALSE(store.is_mapped());
        EXPECT_TRUE(store.path().empty());
    }
    EXPECT_EQ(contents_of(root / "taken.qrui"), "kept");
    EXPECT_EQ(contents_of(root / "target"), "target kept");
    EXPECT_TRUE(std::filesystem::is_symlink(root / "linked.qrui"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "dangling.qrui"));
    EXPECT_FALSE(std::filesystem::exists(root / "missing"));
    // The two files and the two links, nothing more.
    EXPECT_EQ(entries_in(root), 4u);

    // A directory that does not exist is not created on the way.
    const Framebuffer_store nowhere(root / "no such directory", "store", 8, 8, 1);
    EXPECT_FALSE(nowhere.is_mapped());
    EXPECT_EQ(entries_in(root), 4u);
}

TEST(hosted_worker_framebuffer, a_file_that_cannot_be_sized_is_removed_again)
{
    QTemporaryDir directory;
    // Past the file size limit ftruncate fails (with SIGXFSZ, ignored here) after the file was created.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // The hard limit stays as it was, so the process may raise the soft one again without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // One slot of 64 * 64 pixels takes 16384 bytes and goes past the limit of 4096. The 1x1 store
    // needs 648 bytes and shows that the limit alone does not stop creation.
    const Framebuffer_store too_big(directory_of(directory), "too_big", 64, 64, 1);
    const Framebuffer_store fits(directory_of(directory), "fits", 1, 1, 1);
    // Limit and handler are put back before the checks, so that a failure report is not written
    // under them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_FALSE(too_big.is_mapped());
    EXPECT_TRUE(too_big.path().empty());
    EXPECT_TRUE(fits.is_mapped());
    EXPECT_EQ(entries_in(directory_of(directory)), 1u);
}

TEST(hosted_worker_framebuffer, a_relative_directory_is_refused)
{
    QTemporaryDir directory;
    // The subdirectory exists, so a refusal comes from the path being relative and not from a
    // missing directory.
    std::filesystem::create_directory(directory_of(directory) / "relative");
    // Declared after the temporary directory and so destroyed first: the process leaves the
    // directory before it is removed.
    const Working_directory inside(directory_of(directory));
    for (const char* relative : {"", "relative", "relative/", "."}) {
        SCOPED_TRACE(relative);
        const Framebuffer_store store(relative, "store", 8, 8, 1);
        EXPECT_FALSE(store.is_mapped());
    }
    // These are the places where an accepted relative path would have put the file.
    EXPECT_FALSE(std::filesystem::exists("store.qrui"));
    EXPECT_FALSE(std::filesystem::exists("relative/store.qrui"));
}

TEST(hosted_worker_framebuffer, directory_comes_from_the_first_environment_value_that_is_not_empty)
{
    using Environment = std::map<std::string, std::string>;
    // The order is TMPDIR, TMP, TEMP and then /tmp. A slash is added unless the value already ends
    // in a separator: /run/a becomes /run/a/, while /b/ stays as it is.
    const struct {
        const char* name;
        Environment environment;
        const char* directory;
    } cases[] = {
        {"nothing set", {}, "/tmp/"},
        {"TMPDIR", {{"TMPDIR", "/run/a"}, {"TMP", "/b"}, {"TEMP", "/c"}}, "/run/a/"},
        {"TMP", {{"TMP", "/b/"}, {"TEMP", "/c"}}, "/b/"},
        {"TEMP", {{"TEMP", "/c"}}, "/c/"},
        // An empty value would put the files in the host's working directory: it counts as unset.
        {"TMPDIR empty", {{"TMPDIR", ""}, {"TMP", "/b"}}, "/b/"},
        {"TMPDIR and TMP empty", {{"TMPDIR", ""}, {"TMP", ""}, {"TEMP", "/c"}}, "/c/"},
        {"all empty", {{"TMPDIR", ""}, {"TMP", ""}, {"TEMP", ""}}, "/tmp/"},
        {"a backslash ends it already", {{"TMPDIR", "/odd\\"}}, "/odd\\"},
        {"relative, kept for the store to refuse", {{"TMPDIR", "scratch"}}, "scratch/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers like getenv: null for a name that is not set, which differs from an empty value.
        // The pointer leads into the case's own map, which outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(qvx::framebuffer_store_directory(lookup), c.directory);
    }
}

TEST(hosted_worker_framebuffer, store_names_carry_process_and_generations)
{
    using qvx::remote_ui_host_detail::make_remote_ui_surface_store_name;
    // The last argument is 2^64 - 1, so a conversion to a signed or narrower type would show in
    // the name.
    const std::string name = make_remote_ui_surface_store_name(42, 7, 18446744073709551615u);
    // The whole name has to match: the process id, a version 4 UUID in lower case, then the three
    // arguments.
    const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("ui_surface_([0-9]+)_([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                       "[0-9a-f]{12})_42_gen7_surf18446744073709551615")));
    const QRegularExpressionMatch parts = shape.match(QString::fromStdString(name));
    ASSERT_TRUE(parts.hasMatch()) << name;
    EXPECT_EQ(parts.captured(1).toStdString(), std::to_string(getpid()));
    // One lifetime per process.
    EXPECT_EQ(make_remote_ui_surface_store_name(42, 7, 18446744073709551615u), name);
    EXPECT_NE(make_remote_ui_surface_store_name(42, 7, 1), name);

    // Generations are unique across threads and never 0.
    std::vector<std::vector<std::uint64_t>> taken(4);
    std::vector<std::thread> threads;
    // Each thread appends to a list of its own and taken keeps its size, so no lock is needed. The
    // lists are read after the joins.
    for (auto& list : taken)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i)
                list.push_back(qvx::next_framebuffer_store_generation());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::uint64_t> all;
    for (const auto& list : taken)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_NE(all.front(), 0u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // 4000 distinct numbers whose ends lie 3999 apart leave no gap. This needs that nothing else
    // in the process takes a generation meanwhile.
    EXPECT_EQ(all.back() - all.front(), all.size() - 1);
}

}
