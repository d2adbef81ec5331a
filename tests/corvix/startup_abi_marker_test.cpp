// The ABI token and its check by a joining process, and the run marker: its
// reading table, writing, the clean-up twin, and seeded random contents.

#include "support/swarm_node_run.h"
#include "support/test_seed.h"
#include "support/temp_dir.h"

#include <corvix/detail/process/abi_token.h>
#include <corvix/detail/process/run_marker.h>
#include <corvix/detail/process/swarm_description.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

// Checks the startup files through which a coordinator and a joining process recognise each other:
// one side writes them, the other reads them and accepts or refuses. The helpers plant contents,
// read them back and turn a thrown std::runtime_error into its text, so a test can compare whole
// messages. The functions are called directly in this process, and two tests also start a node
// with run_swarm_node and hold its report against the same expectations. Tests that touch files
// work in their own Temp_dir, so nothing carries over between them.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0600)
{
    // The stream is a temporary, so it is flushed and closed when this statement ends, and the
    // mode below is set on a finished file.
    std::ofstream(path, std::ios::binary) << content;
    // An explicit chmod gives the exact mode whatever the umask is, and resets it when the file
    // already existed.
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Every byte is kept, line ends included. A file that cannot be opened also reads as "", so a
    // test expecting empty content has to check existence separately.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the test.
std::string runtime_error_of(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "";
}

// The token of this build, from the toolchain's own macros.
std::string expected_token()
{
#if defined(__GNUC__) && !defined(__clang__) && defined(__GLIBCXX__) && defined(__linux__) &&                \
    defined(__x86_64__)
    // With __GNUC__ 14, __GNUC_MINOR__ 2 and __GNUC_PATCHLEVEL__ 0 the text begins
    // "compiler=gcc-14.2.0;".
    return "compiler=gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__) + ";stdlib=libstdc++-" + std::to_string(__GLIBCXX__) +
           ";platform=linux;arch=x86_64;ring_abi=12";
#else
    // Empty tells the caller to skip. Clang defines __GNUC__ too, so the condition has to exclude
    // it by name.
    return "";
#endif
}

TEST(corvix_startup_abi, the_token_and_its_description_come_from_the_build)
{
    if (expected_token().empty())
        GTEST_SKIP() << "the expected token is written for gcc with libstdc++ on x86_64 Linux";
    EXPECT_EQ(detail::abi_token(), expected_token());
    EXPECT_EQ(detail::describe_abi_token(detail::abi_token()), detail::abi_description());
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(detail::abi_description().rfind("compiler gcc-", 0), 0u);
    EXPECT_NE(detail::abi_description().find(", platform linux, architecture x86_64, ring ABI 12"),
              std::string::npos);

    // The node is a process of its own, so this shows that two processes of one build arrive at
    // the same token.
    const Swarm_node_run run = run_swarm_node({"abi"});
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.event("abi").value("token").toString().toStdString(), expected_token());
    EXPECT_EQ(run.event("abi").value("description").toString().toStdString(), detail::abi_description());
    // toLongLong gives 0 for a missing or non-numeric text, so the comparison also rejects those.
    EXPECT_EQ(run.event("abi").value("pid").toString().toLongLong() > 0, true);
}

TEST(corvix_startup_abi, tokens_are_described_component_by_component)
{
    // Pieces are split at ";" and then at their first "=", so "stdlib=a=b" keeps "a=b" as its
    // value. Known keys get a readable name and others stay as they are. Empty pieces vanish, as
    // in "x=1;;ring_abi=3", but an empty key or value leaves its blank: "=v;k=" becomes " v, k ".
    // A token without any piece, such as ";", is shown unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", "(unspecified ABI)"},
        {"plain", "plain"},
        {";", ";"},
        {"compiler=x;", "compiler x"},
        {"color=blue", "color blue"},
        {"=v;k=", " v, k "},
        {"x=1;;ring_abi=3", "x 1, ring ABI 3"},
        {"compiler=clang-23.1.6;stdlib=libc++-230106;platform=apple;arch=aarch64;ring_abi=12",
         "compiler clang-23.1.6, standard library libc++-230106, platform apple, architecture aarch64, ring "
         "ABI 12"},
        {"stdlib=a=b", "standard library a=b"},
    };
    for (const auto& [token, description] : cases)
        EXPECT_EQ(detail::describe_abi_token(token), description) << token;
}

TEST(corvix_startup_abi, a_joining_process_accepts_only_a_private_file_with_its_own_token)
{
    const std::string not_private = "Corvix coordinator ABI fingerprint is not private to this account.";
    const std::string mismatch_start = "Corvix ABI mismatch detected. The coordinator reports ";
    const std::string mismatch_end = ", while this process was built with " + detail::abi_description() +
                                     ". Mixing toolchains (for example MSVC and MinGW) is not supported.";
    const std::string apple =
        "compiler=clang-23.1.6;stdlib=libc++-230106;platform=apple;arch=aarch64;ring_abi=12";
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::string error;
    };
    // A missing file, a readable one and a link share one message, while a private file with wrong
    // content gets the mismatch text. Only the first line counts: "\nrest" after the own token is
    // still accepted.
    const Case cases[] = {
        {"missing", [](const std::string&) {}, not_private},
        {"mode 0644", [](const std::string& file) { write_file(file, detail::abi_token(), 0644); },
         not_private},
        {"a link to a private file",
         [](const std::string& file) {
             // The target has the default mode 0600 and the right token, so the link itself is the
             // only reason to refuse.
             write_file(file + ".real", detail::abi_token());
             symlink((file + ".real").c_str(), file.c_str());
         },
         not_private},
        {"empty", [](const std::string& file) { write_file(file, ""); },
         mismatch_start + "(unspecified ABI)" + mismatch_end},
        {"another build's token", [&](const std::string& file) { write_file(file, apple); },
         mismatch_start +
             "compiler clang-23.1.6, standard library libc++-230106, platform apple, architecture aarch64, "
             "ring ABI 12" +
             mismatch_end},
        {"own token with a line end",
         [](const std::string& file) { write_file(file, detail::abi_token() + "\nrest"); }, ""},
        {"own token", [](const std::string& file) { write_file(file, detail::abi_token()); }, ""},
    };
    for (const Case& abi_case : cases) {
        SCOPED_TRACE(abi_case.name);
        // A fresh directory for each case keeps "missing" truly missing and stops modes and links
        // from leaking into the next case.
        Temp_dir directory;
        abi_case.make(detail::abi_file_path(directory.path()));
        EXPECT_EQ(runtime_error_of([&] { detail::check_coordinator_abi(directory.path()); }), abi_case.error);
    }
}

TEST(corvix_startup_abi, the_coordinator_writes_its_marker_and_token_or_says_which_failed)
{
    Temp_dir directory;
    detail::write_coordinator_swarm_files(directory.path(), run_marker_record_t{7, 8, 9, 1});
    const std::string abi_file = detail::abi_file_path(directory.path());
    EXPECT_EQ(read_file(abi_file), detail::abi_token()) << "no line end";
    EXPECT_EQ(fs::status(abi_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(runtime_error_of([&] { detail::check_coordinator_abi(directory.path()); }), "");
    EXPECT_EQ(read_file(run_marker_path(directory.path())),
              "pid=7\nstart_ns=8\ncreated_ns=9\noccurrence=1\n");

    // Neither file can be written in a directory that does not exist. The message names the
    // marker, which pins that its failure is the one reported, and it gives the directory rather
    // than the marker's own path.
    const std::string missing = directory.file("missing");
    EXPECT_EQ(runtime_error_of([&] {
                  detail::write_coordinator_swarm_files(missing, {7, 8, 9, 1});
              }),
              "Corvix failed to persist the coordinator run marker at " + missing);
    Temp_dir blocked;
    // A directory occupying the token's file name makes that one write fail while the marker can
    // still be written.
    ASSERT_EQ(mkdir(detail::abi_file_path(blocked.path()).c_str(), 0700), 0);
    EXPECT_EQ(runtime_error_of([&] {
                  detail::write_coordinator_swarm_files(blocked.path(), {7, 8, 9, 1});
              }),
              "Corvix failed to persist the ABI fingerprint file at " +
                  detail::abi_file_path(blocked.path()));
}

// An empty record means that the reader must refuse the content.
struct Marker_case {
    const char* name;
    std::string content;
    std::optional<run_marker_record_t> record;
};

bool same_record(const std::optional<run_marker_record_t>& a, const std::optional<run_marker_record_t>& b)
{
    // Two absent records count as equal; one absent and one present do not.
    if (!a || !b)
        return !a && !b;
    return a->pid == b->pid && a->start_ns == b->start_ns && a->created_ns == b->created_ns &&
           a->occurrence == b->occurrence;
}

TEST(corvix_startup_marker, markers_read_as_the_table_says)
{
    const run_marker_record_t whole{12, 5, 7, 2};
    // The fields differ in how they treat large numbers. Occurrence keeps its low 32 bits, so
    // 4294967298 - 4294967296 reads as 2. A pid of 4294967296 is refused, as is pid 0, and a start
    // of 2^64 refuses the whole marker. Times and occurrence may be absent and then read as 0, but
    // a pid is required.
    const Marker_case cases[] = {
        {"four lines", "pid=12\nstart_ns=5\ncreated_ns=7\noccurrence=2\n", whole},
        {"no final line end", "pid=12\nstart_ns=5\ncreated_ns=7\noccurrence=2", whole},
        {"another order", "occurrence=2\ncreated_ns=7\npid=12\nstart_ns=5\n", whole},
        {"lines without = and unknown keys",
         "hello\npid=12\ncolour=3\nstart_ns=5\n\ncreated_ns=7\noccurrence=2\n", whole},
        {"digits then letters", "pid=12abc\nstart_ns=5\ncreated_ns=7\noccurrence=2\n", whole},
        {"a later line wins", "pid=3\npid=12\nstart_ns=5\ncreated_ns=7\noccurrence=2\n", whole},
        {"only a pid", "pid=12", run_marker_record_t{12, 0, 0, 0}},
        {"occurrence beyond 32 bits", "pid=1\noccurrence=4294967298\n", run_marker_record_t{1, 0, 0, 2}},
        {"no pid", "start_ns=5\ncreated_ns=7\n", std::nullopt},
        {"pid 0", "pid=0\nstart_ns=5\n", std::nullopt},
        {"pid 2^32", "pid=4294967296\n", std::nullopt},
        {"pid of letters", "pid=abc\n", std::nullopt},
        {"start beyond 64 bits", "pid=12\nstart_ns=18446744073709551616\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    Temp_dir directory;
    const std::string file = directory.file("marker");
    for (const Marker_case& marker_case : cases) {
        SCOPED_TRACE(marker_case.name);
        write_file(file, marker_case.content);
        // Starts false so that the reader has to set it. The flag says that the file was read, not
        // that its content was valid, so refused contents expect true as well.
        bool complete = false;
        EXPECT_TRUE(same_record(read_run_marker(file, &complete), marker_case.record));
        EXPECT_TRUE(complete);
    }
    // Starts true here, the opposite of the loop above, so that an untouched flag would fail the
    // check.
    bool complete = true;
    EXPECT_FALSE(read_run_marker(directory.file("missing"), &complete));
    EXPECT_FALSE(complete) << "a missing file clears the flag";

    // The largest 64-bit value would lose digits as a JSON double, so the node reports the pid and
    // both times as strings.
    write_file(file, "start_ns=18446744073709551615\npid=12\noccurrence=2\ncreated_ns=7");
    const Swarm_node_run run = run_swarm_node({"marker", file});
    ASSERT_EQ(run.exit_status, 0);
    const QJsonObject record = run.event("marker").value("record").toObject();
    EXPECT_EQ(record.value("pid").toString(), "12");
    EXPECT_EQ(record.value("start_ns").toString(), "18446744073709551615");
    EXPECT_EQ(record.value("created_ns").toString(), "7");
    EXPECT_EQ(record.value("occurrence").toInt(), 2);
    EXPECT_TRUE(run.event("marker").value("complete").toBool());
    const Swarm_node_run missing = run_swarm_node({"marker", directory.file("missing")});
    EXPECT_TRUE(missing.event("marker").value("record").isNull());
    EXPECT_FALSE(missing.event("marker").value("complete").toBool());
}

TEST(corvix_startup_marker, a_written_marker_reads_back_and_is_moved_aside_once_for_clean_up)
{
    Temp_dir directory;
    // The pid and occurrence lie above the signed 32-bit range and the start above the signed
    // 64-bit range, so a signed conversion on either path would show.
    const run_marker_record_t record{4000000000u, 18446744073709551615ull, 3, 4294967295u};
    ASSERT_TRUE(write_run_marker(directory.path(), record));
    EXPECT_EQ(fs::status(run_marker_path(directory.path())).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(same_record(read_run_marker(run_marker_path(directory.path())), record));
    EXPECT_FALSE(write_run_marker(directory.file("missing"), record));

    // Read before marking, because marking moves the marker away.
    const std::string text = read_file(run_marker_path(directory.path()));
    mark_run_directory_for_cleanup(directory.path());
    EXPECT_FALSE(fs::exists(run_marker_path(directory.path())));
    EXPECT_EQ(read_file(run_marker_cleanup_path(directory.path())), text);

    Temp_dir unmarked;
    // Without a marker to move, marking still leaves an empty clean-up file.
    mark_run_directory_for_cleanup(unmarked.path());
    EXPECT_TRUE(fs::exists(run_marker_cleanup_path(unmarked.path())));
    EXPECT_EQ(read_file(run_marker_cleanup_path(unmarked.path())), "");
    // A new marker beside an existing clean-up file must stay in place; had the second marking
    // moved it, the clean-up file would now hold its text.
    ASSERT_TRUE(write_run_marker(unmarked.path(), record));
    mark_run_directory_for_cleanup(unmarked.path());
    EXPECT_EQ(read_file(run_marker_cleanup_path(unmarked.path())), "") << "a second marking changes nothing";
    EXPECT_TRUE(fs::exists(run_marker_path(unmarked.path())));
}

// CORVIX_TEST_SEED repeats a run; meant for the sanitizer builds as much as for this one.
TEST(corvix_startup_marker, random_markers_and_tokens_read_without_harm)
{
    std::minstd_rand random(announced_test_seed());
    const char* const fragments[] = {
        "pid", "start_ns", "created_ns", "occurrence",           "=", "\n", ";", "compiler", "ring_abi",
        "0",   "12",       "4294967296", "18446744073709551616", "-", " ",  "x", "\r",       "\xff",
        "==",  "arch"};
    Temp_dir directory;
    const std::string file = directory.file("marker");
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const unsigned length = random() % 24;
        for (unsigned fragment = 0; fragment < length; ++fragment) {
            // About one piece in eight is a raw byte, which can be NUL or invalid UTF-8.
            if (random() % 8 == 0)
                text += static_cast<char>(random() % 256);
            else
                text += fragments[random() % std::size(fragments)];
        }
        // About one text in sixteen ends in 5000 to 9999 digits, far more than 64 bits can hold.
        if (random() % 16 == 0)
            text += std::string(5000 + random() % 5000, '7');
        write_file(file, text);
        bool complete = false;
        const std::optional<run_marker_record_t> record = read_run_marker(file, &complete);
        ASSERT_TRUE(complete) << "round " << round;
        if (record) {
            // Pid 0 stands for no valid process, so a returned record must never carry it.
            ASSERT_NE(record->pid, 0u) << "round " << round;
        }
        // Holds for an empty text too, since that is described as "(unspecified ABI)".
        ASSERT_FALSE(detail::describe_abi_token(text).empty()) << "round " << round;
    }
}

} // namespace
} // namespace corvix::test
