// The runtime's start-up and teardown end to end: corvix_swarm_node founding
// a swarm alone in a private TMPDIR (what a killed or a live coordinator
// leaves, and the next start's sweep), joining texts for each broken swarm
// directory, failed starts that exit inside init, and repeated init and
// finalise cycles in one process.

#include "support/probe_child.h"
#include "support/sanitized_build.h"
#include "support/swarm_node_run.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <corvix/detail/coordinator.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/abi_token.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries_of(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The swarm directories in a temporary directory, which also holds the test's own output files.
std::set<std::string> swarm_directories_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const std::string& name : entries_of(directory)) {
        if (name.rfind("corvix-", 0) == 0)
            names.insert(name);
    }
    return names;
}

bool leased_swarm_name(const std::string& path)
{
    const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("corvix-l1-%1-[0-9a-f]{16}").arg(geteuid())));
    return form.match(QString::fromStdString(fs::path(path).filename().string())).hasMatch();
}

// Every test runs with TMPDIR set to a fresh private directory, which its children inherit.
class corvix_startup_solo : public ::testing::Test {
protected:
    Temp_dir temporary;
    Scoped_environment tmpdir{"TMPDIR", temporary.path()};

    // A solo coordinator that holds its swarm until it is killed; its "dir".
    std::string start_holding(std::unique_ptr<Probe_child>& child)
    {
        Probe_child::Options options;
        options.program = CORVIX_SWARM_NODE;
        child =
            std::make_unique<Probe_child>(std::vector<std::string>{"solo", "--hold-ms=60000"},
                                          m_outputs.file("stderr-" + std::to_string(++m_children)), options);
        const auto ready = child->read_json(20s);
        if (!ready || ready->value("event").toString() != "ready")
            return "";
        return ready->value("dir").toString().toStdString();
    }

private:
    Temp_dir m_outputs;
    int m_children = 0;
};

TEST_F(corvix_startup_solo, returning_from_main_leaves_nothing_behind)
{
    const Swarm_node_run run = run_swarm_node({"solo"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_output << run.standard_error;
    const QJsonObject ready = run.event("ready");
    EXPECT_EQ(ready.value("process_index").toInt(), 2);
    const std::string directory = ready.value("dir").toString().toStdString();
    EXPECT_TRUE(leased_swarm_name(directory)) << directory;
    EXPECT_EQ(fs::path(directory).parent_path().string(), temporary.path());
    EXPECT_EQ(run.lines.back().value("event").toString(), "done");
    EXPECT_TRUE(run.lines.back().value("ok").toBool());
    // The exit guard finalised the runtime: the swarm directory is gone, and nothing was logged.
    EXPECT_TRUE(swarm_directories_in(temporary.path()).empty());
    EXPECT_EQ(run.standard_error, "");
}

TEST_F(corvix_startup_solo, a_killed_coordinators_directory_is_swept_by_the_next_start_and_a_live_ones_stays)
{
    std::unique_ptr<Probe_child> killed;
    const std::string killed_directory = start_holding(killed);
    ASSERT_TRUE(leased_swarm_name(killed_directory)) << killed_directory;
    const std::set<std::string> files = entries_of(killed_directory);
    EXPECT_TRUE(files.count("corvix_abi.info") && files.count("corvix_run.marker"));
    killed->send(SIGKILL);
    ASSERT_TRUE(killed->wait());
    ASSERT_TRUE(fs::exists(killed_directory));

    std::unique_ptr<Probe_child> live;
    const std::string live_directory = start_holding(live);
    ASSERT_TRUE(leased_swarm_name(live_directory)) << live_directory;
    EXPECT_FALSE(fs::exists(killed_directory));

    const Swarm_node_run next = run_swarm_node({"solo"});
    ASSERT_EQ(next.exit_status, 0) << next.standard_error;
    EXPECT_NE(next.event("ready").value("dir").toString().toStdString(), live_directory);
    EXPECT_EQ(swarm_directories_in(temporary.path()),
              std::set<std::string>{fs::path(live_directory).filename().string()});
    EXPECT_EQ(entries_of(live_directory), files);
}

// A swarm directory by hand, in the plain form, and the options that join it.
class corvix_startup_join : public corvix_startup_solo {
protected:
    static constexpr std::uint64_t swarm_id = 0x5a17;

    std::string plain_directory() const
    {
        char name[64];
        std::snprintf(name, sizeof name, "corvix-%u-%016llx", static_cast<unsigned>(geteuid()),
                      static_cast<unsigned long long>(swarm_id));
        return temporary.file(name);
    }
    std::string leased_directory() const
    {
        char name[64];
        std::snprintf(name, sizeof name, "corvix-l1-%u-%016llx", static_cast<unsigned>(geteuid()),
                      static_cast<unsigned long long>(swarm_id));
        return temporary.file(name);
    }
    static std::vector<std::string> join_arguments()
    {
        return {"join",
                "--swarm_id",
                std::to_string(swarm_id),
                "--coordinator_id",
                std::to_string((std::uint64_t{2} << 56) | 2),
                "--branch_index",
                "1",
                "--lifeline_disable"};
    }
};

void write_file(const std::string& path, const std::string& content, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

TEST_F(corvix_startup_join, each_broken_swarm_directory_is_refused_with_its_text)
{
    const std::string not_private = "Corvix coordinator ABI fingerprint is not private to this account.";
    const std::string mismatch_tail = ", while this process was built with " + detail::abi_description() +
                                      ". Mixing toolchains (for example MSVC and MinGW) is not supported.";
    const std::string other_token =
        "compiler=clang-99.0.0;stdlib=libc++-1;platform=linux;arch=x86_64;ring_abi=11";
    const std::string directory_text = "Corvix working directory is missing, ambiguous, or not private";
    struct Case {
        const char* name;
        mode_t directory_mode;
        bool both_forms;
        std::optional<std::string> abi; // the file's content, none for no file
        mode_t abi_mode;
        std::string error; // the whole text, or a part of it for the directory's
        bool whole;
    };
    const Case cases[] = {
        {"no ABI file", 0700, false, std::nullopt, 0600, not_private, true},
        {"ABI file 0644", 0700, false, detail::abi_token() + "\n", 0644, not_private, true},
        {"empty ABI file", 0700, false, "", 0600,
         "Corvix ABI mismatch detected. The coordinator reports " + detail::describe_abi_token("") +
             mismatch_tail,
         true},
        {"another build's token", 0700, false, other_token + "\n", 0600,
         "Corvix ABI mismatch detected. The coordinator reports " + detail::describe_abi_token(other_token) +
             mismatch_tail,
         true},
        {"both name forms", 0700, true, detail::abi_token() + "\n", 0600, directory_text, false},
        {"directory 0755", 0755, false, detail::abi_token() + "\n", 0600, directory_text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plain_directory());
        fs::remove_all(leased_directory());
        ASSERT_EQ(mkdir(plain_directory().c_str(), 0700), 0);
        chmod(plain_directory().c_str(), c.directory_mode);
        if (c.both_forms) {
            ASSERT_EQ(mkdir(leased_directory().c_str(), 0700), 0);
        }
        if (c.abi)
            write_file(plain_directory() + "/corvix_abi.info", *c.abi, c.abi_mode);
        const Swarm_node_run run = run_swarm_node(join_arguments());
        EXPECT_EQ(run.exit_status, 1) << run.standard_output << run.standard_error;
        const std::string error = run.event("init_failed").value("error").toString().toStdString();
        if (c.whole)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(run.lines.back().value("ok").toBool());
        // A refused joiner made no ring files in the directory.
        const std::set<std::string> left = entries_of(plain_directory());
        EXPECT_TRUE(left.empty() || left == std::set<std::string>{"corvix_abi.info"});
    }
}

TEST_F(corvix_startup_join, an_exit_inside_init_runs_the_failed_start_clean_up_first)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help;
    };
    const Case cases[] = {
        {{"join", "--swarm_id", "5"}, false},
        {{"join", "--swarm_id", "5", "--coordinator_id", "144115188075855874"}, false},
        {{"solo", "--help"}, true},
        {{"join", "--branch_index", "0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const Swarm_node_run run = run_swarm_node(c.arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, "");
        // Only the help text: the exit guard found no runtime to finalise.
        if (c.help)
            EXPECT_EQ(run.standard_error.rfind("\nManaged process options:", 0), 0u) << run.standard_error;
        else
            EXPECT_EQ(run.standard_error, "");
        EXPECT_EQ(run.standard_error.find("finalize()"), std::string::npos) << run.standard_error;
        EXPECT_TRUE(swarm_directories_in(temporary.path()).empty());
    }
}

// What the process holds: descriptors by target, thread count and mappings.
struct Process_resources {
    std::set<std::string> descriptors;
    std::size_t threads = 0;
    std::vector<std::string> maps;

    static Process_resources read()
    {
        Process_resources resources;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            resources.descriptors.insert(entry.path().filename().string() + " " +
                                         fs::read_symlink(entry.path(), error).string());
        }
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
            ++resources.threads;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            // The heap's end moves with the allocator's trimming; under a sanitizer so do the
            // anonymous regions of its runtime, and only mapped files are compared.
            const bool file_backed = line.find(" /") != std::string::npos;
            if (line.find("[heap]") == std::string::npos && (file_backed || !sanitized_build))
                resources.maps.push_back(line);
        }
        return resources;
    }

    // Read once the thread count is back to `threads`: the reader threads are detached, and each
    // drops its rings' mappings and descriptors as it ends, a little after its reading session
    // was reported ended. After 10 s as it is.
    static Process_resources settled(std::size_t threads)
    {
        Process_resources resources = read();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (resources.threads != threads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            resources = read();
        }
        return resources;
    }
};

// One start and teardown as a lone coordinator; false with a message on standard error.
bool one_cycle(const std::string& temporary)
{
    const char* argv[] = {"cycle"};
    corvix::init(1, argv);
    if (!s_mproc || !s_coord || process_index_of(s_mproc_id) != 2 ||
        detail::s_process_index_counter.load() != 3) {
        std::fprintf(stderr, "not started as the coordinator\n");
        return false;
    }
    // go() named the process.
    if (get_instance_id("corvix_process_" + std::to_string(getpid())) != s_mproc_id) {
        std::fprintf(stderr, "process name not published\n");
        return false;
    }
    const std::string directory = s_mproc->swarm_directory;
    if (!detail::finalize_impl() || s_mproc || s_coord || s_mproc_id != 0 || s_init_once) {
        std::fprintf(stderr, "not finalised\n");
        return false;
    }
    if (fs::exists(directory) || !swarm_directories_in(temporary).empty()) {
        std::fprintf(stderr, "directory left: %s\n", directory.c_str());
        return false;
    }
    return !detail::finalize_impl();
}

TEST_F(corvix_startup_solo, three_init_and_finalise_cycles_leave_descriptors_threads_and_maps_at_baseline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = temporary.path();
    EXPECT_EXIT(
        {
            // One allocator arena, so that threads do not add arenas as they happen to
            // contend; the first cycle brings what stays for the program's life: cached
            // thread stacks and the library's immortal statics.
            mallopt(M_ARENA_MAX, 1);
            const std::size_t threads_before = Process_resources::read().threads;
            if (!one_cycle(path))
                std::exit(1);
            const Process_resources baseline = Process_resources::settled(threads_before);
            for (int cycle = 0; cycle < 3; ++cycle) {
                if (!one_cycle(path))
                    std::exit(1);
            }
            const Process_resources after = Process_resources::settled(threads_before);
            bool same = true;
            if (after.descriptors != baseline.descriptors) {
                std::fprintf(stderr, "descriptors differ\n");
                same = false;
            }
            if (after.threads != baseline.threads) {
                std::fprintf(stderr, "threads %zu, at baseline %zu\n", after.threads, baseline.threads);
                same = false;
            }
            if (after.maps != baseline.maps) {
                std::fprintf(stderr, "maps differ: %zu lines, at baseline %zu\n", after.maps.size(),
                             baseline.maps.size());
                for (std::size_t line = 0; line < after.maps.size() && line < baseline.maps.size(); ++line) {
                    if (after.maps[line] != baseline.maps[line])
                        std::fprintf(stderr, "%s\n  at baseline %s\n", after.maps[line].c_str(),
                                     baseline.maps[line].c_str());
                }
                same = false;
            }
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The text of the runtime_error that init throws, empty when it starts.
std::string init_failure(std::vector<const char*> argv)
{
    try {
        corvix::init(static_cast<int>(argv.size()), argv.data());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// No runtime, no coordinator to call, and a new init allowed; after a failed start also no identity from
// its options.
bool at_rest(bool failed_start = false)
{
    return !s_mproc && !s_coord && s_mproc_id == 0 && s_coord_id == 0 && !s_init_once &&
           (!failed_start || (s_branch_index == -1 && s_recovery_occurrence == 0));
}

TEST_F(corvix_startup_solo, a_start_keeps_the_branch_index_and_recovery_occurrence_its_options_leave_out)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // As a coordinator that branched, or a recovered process, leaves them for its next start.
            s_branch_index = 0;
            s_recovery_occurrence = 2;
            bool ok = init_failure({"again"}).empty() && s_branch_index == 0 && s_recovery_occurrence == 2;
            ok = ok && detail::finalize_impl() && at_rest() && s_branch_index == 0 && s_recovery_occurrence == 2;
            if (!ok)
                std::fprintf(stderr, "kept: branch %d, occurrence %u\n", s_branch_index, s_recovery_occurrence);
            // A failed start sets them back, also when its options named them.
            const std::string joining =
                init_failure({"joining", "--swarm_id", "77", "--coordinator_id", "144115188075855874",
                              "--branch_index", "4", "--recovery_occurrence", "5", "--lifeline_disable"});
            if (joining.empty() || !at_rest(true)) {
                std::fprintf(stderr, "failed start: branch %d, occurrence %u\n", s_branch_index,
                             s_recovery_occurrence);
                ok = false;
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(corvix_startup_solo, a_second_init_is_refused_until_teardown_and_a_failed_one_can_be_retried)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = temporary.path();
    EXPECT_EXIT(
        {
            bool ok = init_failure({"first"}).empty();
            Managed_process* const first = s_mproc;
            ok = ok && init_failure({"second"}) ==
                           "corvix::init() called twice without a matching teardown (use corvix::shutdown(), "
                           "corvix::leave(), or corvix::detail::finalize()).";
            ok = ok && s_mproc == first && s_init_once && detail::finalize_impl() && at_rest();
            if (!ok)
                std::fprintf(stderr, "second init\n");
            // A joiner whose swarm is missing, and an attach token on a recovery occurrence.
            const std::string joining =
                init_failure({"joining", "--swarm_id", "77", "--coordinator_id", "144115188075855874",
                              "--branch_index", "4", "--lifeline_disable"});
            if (joining.find("Corvix working directory is missing, ambiguous, or not private") ==
                    std::string::npos ||
                !at_rest(true)) {
                std::fprintf(stderr, "joining: %s\n", joining.c_str());
                ok = false;
            }
            const std::string attaching =
                init_failure({"attaching", "--external_attach_token", "t", "--recovery_occurrence", "1"});
            if (attaching != "Corvix external process invitation was rejected." || !at_rest(true) ||
                !swarm_directories_in(path).empty()) {
                std::fprintf(stderr, "attaching: %s\n", attaching.c_str());
                ok = false;
            }
            ok = ok && init_failure({"again"}).empty() && detail::finalize_impl() && at_rest();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(corvix_startup_solo, the_coordinator_waits_until_every_process_it_reads_announced_draining)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* argv[] = {"draining"};
            corvix::init(1, argv);
            Coordinator& coordinator = *s_coord;
            const std::uint64_t own = s_mproc_id;
            bool ok = !coordinator.draining(process_index_of(own));
            // It reads only its own process, which has not announced yet.
            auto all = std::async(std::launch::async,
                                  [&coordinator, own] { return coordinator.wait_for_all_draining(own); });
            ok = ok && all.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
            // The answer is where this process's reply ring stands, and it wakes the waiter.
            ok = ok && coordinator.begin_process_draining(own) == s_mproc->reply_ring->published_head();
            ok = ok && coordinator.draining(process_index_of(own));
            ok = ok && all.wait_for(std::chrono::seconds(10)) == std::future_status::ready && all.get();
            ok = ok && detail::finalize_impl();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace corvix::test
