// The remote runtime's start-up and finalisation, one process per test: which initialisations are taken in
// which state, the transport taken down again after a failed start, and finalisation on the owner thread.

#include "tests/remote/runtime/lifecycle_admission_double.h"
#include "tests/remote/runtime/runtime_fixture.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/support/event_wait.h"

#include <corvix/detail/log.h>
#include <corvix/detail/process/runtime_init.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace remote_runtime_test {
namespace {

using hosted_worker_test::Log_capture;

const char* const admission_refused = "Cannot initialize QVX_RemoteRuntime while runtime admission is unavailable";

// Joins before returning, so the reference to the result stays valid. The calling thread runs no
// event loop while it waits, so whatever the call queued to it is still pending afterwards, and
// several tests depend on that.
bool run_on_worker_thread(const std::function<bool()>& call)
{
    bool result = false;
    std::thread worker([&] { result = call(); });
    worker.join();
    return result;
}

// A runtime left retry_pending by a host cleanup that fails once.
void leave_retry_pending()
{
    ASSERT_TRUE(initialize_full());
    // Static, so the captureless lambda can reach it. The first cleanup evaluates 0 > 0 and fails,
    // the second 1 > 0 and succeeds; that lets the fixture's teardown finalise a runtime left in
    // this state.
    static std::atomic<int> cleanups{0};
    auto lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody&) { return cleanups++ > 0; });
    ASSERT_TRUE(lease);
    // No host is needed: the custody is empty and the cleanup ignores its argument.
    Runtime::detail::arm_hosted_worker_custody_cleanup(lease, {});
    // True means that finalisation is still outstanding, here because the cleanup failed. Once the
    // runtime is finalised, or when it was not started, the tests expect false.
    ASSERT_TRUE(Runtime::shutdown());
    ASSERT_EQ(admission(), Admission::retry_pending);
}

// A finalisation queued to this thread by a shutdown on another one, not yet run.
void leave_finalizing()
{
    ASSERT_TRUE(initialize_full());
    // The owner is this thread, so a shutdown elsewhere can only queue the work. The state has to
    // be checked before any events are pumped, or it may already have moved on.
    ASSERT_TRUE(run_on_worker_thread([] { return Runtime::shutdown(); }));
    ASSERT_EQ(admission(), Admission::finalizing);
}

// One case of the state table: arrange brings the runtime into a state, act makes the call under
// test, and the remaining fields say what it returns, logs and leaves behind.
struct State_row {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> act;
    bool result;
    // A null here is a check too: the act must then log nothing at all.
    const char* message; // an error line the act must write, or none
    Admission after;
    bool initialized;
};

// A full start also satisfies a later transport-only request, but not the other way round: asking
// for a full start after a transport-only one is refused, and the runtime stays open as it was.
const State_row state_rows[] = {
    {"initialize_off_the_application_thread", [] {},
     [] { return run_on_worker_thread(initialize_full); }, false,
     "QVX_RemoteRuntime must be initialized on the application thread so runtime finalization remains "
     "owner-affine",
     Admission::finalized, false},
    {"initialize_twice", [] { ASSERT_TRUE(initialize_full()); }, initialize_full, true, nullptr, Admission::open,
     true},
    {"full_after_transport_only", [] { ASSERT_TRUE(initialize_transport_only()); }, initialize_full, false,
     "Cannot fully initialize QVX_RemoteRuntime after transport-only initialization", Admission::open, true},
    {"transport_only_after_full", [] { ASSERT_TRUE(initialize_full()); }, initialize_transport_only, true,
     nullptr, Admission::open, true},
    {"initialize_while_retry_pending", leave_retry_pending, initialize_full, false, admission_refused,
     Admission::retry_pending, false},
    {"initialize_while_finalizing", leave_finalizing, initialize_full, false, admission_refused,
     Admission::finalizing, false},
    {"shutdown_before_initialize", [] {}, [] { return Runtime::shutdown(); }, false, nullptr,
     Admission::finalized, false},
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the row.
void PrintTo(const State_row& row, std::ostream* out)
{
    *out << row.name;
}

class remote_runtime_state : public Runtime_test, public ::testing::WithParamInterface<State_row> {};

TEST_P(remote_runtime_state, answers_and_leaves_the_runtime_in_its_state)
{
    const State_row& row = GetParam();
    row.arrange();
    // An ASSERT inside arrange only leaves the function it stands in, so the failure has to be
    // picked up here before the act runs in the wrong state.
    if (HasFatalFailure())
        return;
    // Installed after arrange, so that lines from the preparing start or shutdown are not counted
    // against the act.
    Log_capture capture;
    EXPECT_EQ(row.act(), row.result);
    // Taking the first line in the failure text is fine without a check, because GoogleTest builds
    // that text only when the count is not 0.
    if (row.message)
        EXPECT_EQ(capture.count_containing(QString::fromUtf8(row.message)), 1);
    else
        EXPECT_EQ(capture.lines().size(), 0u) << capture.lines().front().message.toStdString();
    EXPECT_EQ(admission(), row.after);
    EXPECT_EQ(Runtime::is_initialized(), row.initialized);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(rows, remote_runtime_state, ::testing::ValuesIn(state_rows),
                         [](const ::testing::TestParamInfo<State_row>& info) { return info.param.name; });

class remote_runtime_lifecycle : public Runtime_test {};

TEST_F(remote_runtime_lifecycle, full_and_transport_only_start_publish_what_they_own)
{
    ASSERT_TRUE(initialize_full());
    EXPECT_EQ(Runtime::ui_bridge_name(), bridge_name);
    EXPECT_TRUE(Runtime::detail::local_hosted_workers_available());
    // The size is asserted before the tickets are indexed further down. The admission double gains
    // one ticket per start, whether full or transport-only.
    ASSERT_EQ(lifecycle_admission().reset_tickets.size(), 1u);
    // On the owner thread shutdown finalises within the call, so what the start published can be
    // checked right after it, without pumping events.
    EXPECT_FALSE(Runtime::shutdown());
    EXPECT_EQ(Runtime::ui_bridge_name(), "");
    EXPECT_FALSE(Runtime::detail::local_hosted_workers_available());

    ASSERT_TRUE(initialize_transport_only());
    EXPECT_EQ(Runtime::ui_bridge_name(), "");
    EXPECT_FALSE(Runtime::detail::local_hosted_workers_available());
    ASSERT_EQ(lifecycle_admission().reset_tickets.size(), 2u);
    // Each start hands the admission the ticket of a later finalisation epoch.
    EXPECT_GT(lifecycle_admission().reset_tickets[1], lifecycle_admission().reset_tickets[0]);
}

TEST_F(remote_runtime_lifecycle, ipc_format_names_the_transport_formats_a_peer_must_share)
{
    // The expected values are written out rather than taken from the library, so a change to any
    // of the four formats fails here and has to be made knowingly.
    const Runtime::Corvix_ipc_format format = Runtime::corvix_ipc_format();
    EXPECT_EQ(format.ring_abi_fingerprint, "0x64a245652d495c92");
    EXPECT_EQ(format.ring_lifecycle_anchor_fingerprint, "0x9437ec6b2cc30d36");
    EXPECT_EQ(format.ring_abi_version, 12u);
    EXPECT_EQ(format.ring_lifecycle_version, 5u);
}

// Hosts of an application that was killed end through their lifelines and leave their framebuffer files; the
// next start removes those whose producer no longer runs, by the rules of every removal: only regular files
// of this user with a host's name, never through a link.
TEST_F(remote_runtime_lifecycle, start_removes_the_framebuffer_files_of_hosts_that_no_longer_run)
{
    // A forked child that has ended supplies a pid known to belong to no running process. It
    // leaves by _exit, which skips the exit handlers and stdio buffers inherited from the test
    // process.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    // Reaping matters: until then the child is a zombie, and its pid still counts as existing.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = "ui_surface_" + std::to_string(gone) + "_";
    const std::string alive = "ui_surface_" + std::to_string(::getpid()) + "_";
    corvix::test::Temp_dir store;
    corvix::test::Temp_dir elsewhere;
    const std::filesystem::path root(store.path());
    const auto write = [](const std::filesystem::path& path) { std::ofstream(path) << "frame"; };
    write(std::filesystem::path(elsewhere.path()) / "target");
    struct Row {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        bool removed;
    };
    // Only the first two rows meet every condition for removal. Each of the others breaks one: a
    // producer that still runs, a symbolic link, a directory, a wrong suffix, a letter before the
    // pid, and a name without the host prefix.
    const Row rows[] = {
        {dead + "u_9_gen1_surf1.qrui", write, true},
        {dead + "u_9_gen2_surf7.qrui", write, true},
        {alive + "u_9_gen1_surf1.qrui", write, false},
        {dead + "u_9_gen1_surf2.qrui",
         [&](const std::filesystem::path& path) {
             std::filesystem::create_symlink(std::filesystem::path(elsewhere.path()) / "target", path);
         },
         false},
        {dead + "u_9_gen1_surf3.qrui",
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, false},
        {dead + "u_9_gen1_surf1.tmp", write, false},
        {"ui_surface_x" + std::to_string(gone) + "_u.qrui", write, false},
        {"notes.qrui", write, false},
    };
    for (const Row& row : rows)
        row.make(root / row.name);
    // Another user's file stays; only root can make one here, and otherwise it is this user's and goes.
    const std::filesystem::path foreign_file = root / (dead + "u_9_gen3_surf1.qrui");
    write(foreign_file);
    // Doubles as the expected result below. If root's chown is refused, it is false, the file
    // still belongs to this user and the start should remove it.
    const bool foreign = ::geteuid() == 0 && ::chown(foreign_file.c_str(), 65534, 65534) == 0;
    const char* const previous = std::getenv("TMPDIR");
    // Copied because the setenv that follows may invalidate the pointer getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", store.path().c_str(), 1);

    ASSERT_TRUE(initialize_full());
    previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // target instead.
    for (const Row& row : rows)
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(root / row.name)), row.removed)
            << row.name;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(elsewhere.path()) / "target"));
    EXPECT_EQ(std::filesystem::exists(foreign_file), foreign);
    // The transport keeps its swarm directory in the store too; it goes before the store does.
    EXPECT_FALSE(Runtime::shutdown());
}

TEST_F(remote_runtime_lifecycle, failure_after_the_transport_started_takes_it_down_for_a_later_start)
{
    // Makes the start fail late, at the admission reset, when the transport is already up. It has
    // to apply to one reset only, since the second start below must succeed without clearing it.
    lifecycle_admission().throw_on_next_reset = true;
    Log_capture capture;
    EXPECT_FALSE(initialize_full());
    EXPECT_EQ(capture.count_containing("Failed to initialize QVX_RemoteRuntime: lifecycle admission unavailable"),
              1);
    // Shows that the transport itself was taken down, and not just that the runtime calls itself
    // uninitialised.
    EXPECT_FALSE(corvix::s_init_once);
    EXPECT_FALSE(Runtime::is_initialized());
    EXPECT_TRUE(initialize_full());
    EXPECT_TRUE(Runtime::is_initialized());
}

TEST_F(remote_runtime_lifecycle, transport_lines_reach_the_application_log_at_their_level)
{
    Runtime::install_logging();
    struct Row {
        int level;
        std::optional<Log_entry::Level> recorded;
    };
    // Levels 2 and 3 share one application level, and 7, which has no counterpart there, must be
    // dropped and not recorded under some default.
    const Row rows[] = {{0, Log_entry::error}, {1, Log_entry::warning}, {2, Log_entry::debug_info},
                        {3, Log_entry::debug_info}, {7, std::nullopt}};
    for (const Row& row : rows) {
        Log_capture capture;
        const std::string text = "line " + std::to_string(row.level);
        corvix::log_raw(static_cast<corvix::log_level>(row.level), text.c_str());
        // An empty line is sent at each level as well; the count of exactly one below proves that
        // it is discarded.
        corvix::log_raw(static_cast<corvix::log_level>(row.level), "");
        const auto lines = capture.lines();
        if (!row.recorded) {
            EXPECT_TRUE(lines.empty()) << row.level;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << row.level;
        EXPECT_EQ(lines[0].level, *row.recorded) << row.level;
        EXPECT_EQ(lines[0].message.toStdString(), "[corvix]" + text);
    }
}

// Records each completion with the thread it arrived on; both vectors grow together, so equal
// indices belong to one call. The callback captures this object, which must therefore outlive the
// observation.
struct Completions {
    std::vector<Runtime::Shutdown_completion> seen;
    std::vector<QThread*> threads;
    std::function<void(Runtime::Shutdown_completion)> callback()
    {
        return [this](Runtime::Shutdown_completion completion) {
            seen.push_back(completion);
            threads.push_back(QThread::currentThread());
        };
    }
};

TEST_F(remote_runtime_lifecycle, shutdown_off_the_owner_finalises_on_the_owner_and_tells_the_observer_once)
{
    ASSERT_TRUE(initialize_full());
    QObject receiver;
    Completions completions;
    auto observation = Runtime::observe_shutdown_completion(&receiver, completions.callback());
    ASSERT_FALSE(observation.empty());

    EXPECT_TRUE(run_on_worker_thread([] { return Runtime::shutdown(); }));
    EXPECT_EQ(admission(), Admission::finalizing);
    // The transport is still up, because the owner has not yet run the finalisation queued to it.
    EXPECT_TRUE(corvix::s_init_once);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !completions.seen.empty(); }));
    // Goes on pumping after the first completion, so that a second one would have time to arrive
    // and break the count of one.
    sorvane::test::pump_events(50);
    EXPECT_EQ(admission(), Admission::finalized);
    EXPECT_FALSE(corvix::s_init_once);
    ASSERT_EQ(completions.seen.size(), 1u);
    EXPECT_EQ(completions.seen[0], Runtime::Shutdown_completion::finalized);
    EXPECT_EQ(completions.threads[0], QCoreApplication::instance()->thread());
    EXPECT_FALSE(Runtime::shutdown());
}

TEST_F(remote_runtime_lifecycle, observers_are_single_queued_and_silent_once_cancelled)
{
    ASSERT_TRUE(initialize_full());
    QObject receiver;
    Completions first;
    Completions second;
    auto observation = Runtime::observe_shutdown_completion(&receiver, first.callback());
    ASSERT_FALSE(observation.empty());
    // A second observer is refused with an empty observation while the first is registered.
    // Cancelling the first makes room for the later registration.
    EXPECT_TRUE(Runtime::observe_shutdown_completion(&receiver, second.callback()).empty());
    observation.cancel();
    EXPECT_FALSE(Runtime::shutdown());

    // Registered after finalisation: told by a queued call, not from inside the registration.
    auto late = Runtime::observe_shutdown_completion(&receiver, second.callback());
    ASSERT_FALSE(late.empty());
    EXPECT_TRUE(second.seen.empty());
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !second.seen.empty(); }));
    sorvane::test::pump_events(50);
    EXPECT_EQ(second.seen, std::vector<Runtime::Shutdown_completion>{Runtime::Shutdown_completion::finalized});
    EXPECT_TRUE(first.seen.empty());
}

TEST_F(remote_runtime_lifecycle, owner_anchor_destroyed_with_a_queued_finalisation_leaves_it_to_a_retry)
{
    ASSERT_TRUE(initialize_full());
    QObject receiver;
    Completions completions;
    auto observation = Runtime::observe_shutdown_completion(&receiver, completions.callback());
    EXPECT_TRUE(run_on_worker_thread([] { return Runtime::shutdown(); }));
    ASSERT_EQ(admission(), Admission::finalizing);

    // Deleting a QObject discards the events posted to it, so the queued finalisation can no
    // longer run. Were the anchor not found, the delete would do nothing and the next expectation
    // would fail.
    delete QCoreApplication::instance()->findChild<QObject*>("qvx_remote_runtime_finalization_anchor",
                                                             Qt::FindDirectChildrenOnly);
    EXPECT_EQ(admission(), Admission::retry_pending);
    // Gives a finalisation that survived the deletion time to show itself; the transport must stay
    // up and the observer must hear nothing.
    sorvane::test::pump_events(100);
    EXPECT_TRUE(completions.seen.empty());
    EXPECT_TRUE(corvix::s_init_once);

    observation.cancel();
    // The retry runs directly on the owner thread and needs no queued call.
    EXPECT_FALSE(Runtime::shutdown());
    EXPECT_FALSE(corvix::s_init_once);
}

}
}
