// The framebuffer files a worker host leaves when it crashes or is terminated: once it is reaped, its files
// go from its store directory, and nothing else there.
#include "custody_fixture.h"

#include "hosted_worker/hosted_worker_session_custody.h"
#include "remote/hosted_worker_host_framebuffer_leftovers.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/support/event_wait.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/process_signal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hosted_worker_test {
namespace {

using Phase = qvx::QVX_Hosted_worker_session_phase;
using Runtime = qvx::QVX_RemoteRuntime;

// True only if all five bytes were accepted; the file is closed when it leaves scope, so the
// caller finds it complete.
bool write_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("frame") == 5;
}

QStringList entries(const QString& directory)
{
    // QDir::System lists what AllEntries alone would pass over, such as broken links, so a
    // leftover of an unusual kind still shows up in the comparison. The names are sorted because
    // callers compare them with a sorted list.
    QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Sets environment variables for the scope, restoring the earlier values after.
class Scoped_environment {
public:
    void set(const char* name, const char* value)
    {
        // Only the first set of a name records the earlier value. A second set would otherwise
        // save the test's own value and the destructor would restore that.
        if (!saved.contains(name)) {
            const char* earlier = getenv(name);
            saved[name] = earlier ? std::optional<std::string>(earlier) : std::nullopt;
        }
        // A null value unsets the variable, which differs from setting it to an empty string.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Scoped_environment()
    {
        // A name that was unset before is unset again rather than left empty.
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

// Surrounds two removable files with near misses and with entries of the right name but the wrong
// kind, then compares both the count returned and what is left in the directory.
TEST(hosted_worker_custody_framebuffers, only_the_process_own_regular_files_go)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString pid = QStringLiteral("4242");
    const QString dir = store.path() + QLatin1Char('/');
    const QStringList removed = {"ui_surface_4242_0f3a_7_gen1_surf1.qrui", "ui_surface_4242_x.qrui"};
    // Each name misses the pattern in one way: 42421 only begins with 4242, 4243 is another
    // process, ".part" follows the suffix, "ui_surface_4242.qrui" lacks the underscore after the
    // number, and the last two have another prefix.
    const QStringList kept_files = {
        "ui_surface_42421_x.qrui", "ui_surface_4243_x.qrui", "ui_surface_4242_x.qrui.part",
        "ui_surface_4242.qrui",    "frames_4242_x.qrui",     "target.qrui",
    };
    for (const QString& name : removed + kept_files)
        ASSERT_TRUE(write_file(dir + name)) << name.toStdString();
    // The link has a matching name but must neither be removed nor followed to its target, which
    // is read back below.
    ASSERT_TRUE(QFile::link(dir + "target.qrui", dir + "ui_surface_4242_link.qrui"));
    ASSERT_TRUE(QDir(dir).mkdir("ui_surface_4242_directory.qrui"));
    QStringList kept =
        kept_files + QStringList{"ui_surface_4242_link.qrui", "ui_surface_4242_directory.qrui"};
    // Another user's file, where this test may give one away.
    ASSERT_TRUE(write_file(dir + "ui_surface_4242_foreign.qrui"));
    // Giving a file away normally needs privileges. Where it works the file joins the ones that
    // must stay; where it fails the file is still the test's own and would be removed, making the
    // count 3, so it is deleted first.
    if (::chown(QFile::encodeName(dir + "ui_surface_4242_foreign.qrui").constData(), 65534, 65534) == 0)
        kept << "ui_surface_4242_foreign.qrui";
    else
        ASSERT_TRUE(QFile::remove(dir + "ui_surface_4242_foreign.qrui"));
    kept.sort();

    EXPECT_EQ(qvx::remove_process_framebuffer_files(dir.toStdString(), pid.toLongLong()), 2U);
    EXPECT_EQ(entries(dir), kept);
    QFile target(dir + "target.qrui");
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "frame") << "the link's target is untouched";

    // A relative store directory names another place here than in the host: nothing goes.
    ASSERT_TRUE(write_file(dir + "ui_surface_4242_again.qrui"));
    const QString earlier = QDir::currentPath();
    // With the store as the current directory, "./" does lead to the matching file, so a result of
    // 0 comes from refusing the relative path and not from finding nothing there.
    ASSERT_TRUE(QDir::setCurrent(store.path()));
    EXPECT_EQ(qvx::remove_process_framebuffer_files("./", 4242), 0U);
    ASSERT_TRUE(QDir::setCurrent(earlier));
    EXPECT_TRUE(QFile::exists(dir + "ui_surface_4242_again.qrui"));
}

// The sweep at the runtime's start: the files of producers that no longer run go; a number that names no
// process (0, -1, beyond the range of ids, where a cast to pid_t would give -1) names no producer, so its
// files are none of a host's and stay, whether asked for the whole store or for that number.
TEST(hosted_worker_custody_framebuffers, orphans_go_and_names_of_no_process_stay)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString dir = store.path() + QLatin1Char('/');
    // The child exits at once and waitpid collects it, so its id no longer belongs even to a
    // zombie. _exit keeps the child from running the exit handlers it inherited from the test
    // process.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const QString removed = QStringLiteral("ui_surface_%1_x.qrui").arg(gone);
    // The test's own id stands for a producer that still runs. 2147483648 is one above the largest
    // signed 32-bit value, and 4294967295 is the largest unsigned one.
    const QStringList kept = {QStringLiteral("ui_surface_%1_x.qrui").arg(getpid()), "ui_surface_0_x.qrui",
                              "ui_surface_-1_x.qrui", "ui_surface_4294967295_x.qrui",
                              "ui_surface_2147483648_x.qrui"};
    for (const QString& name : kept + QStringList{removed})
        ASSERT_TRUE(write_file(dir + name)) << name.toStdString();
    for (const std::int64_t none : {0LL, -1LL, 4294967295LL})
        EXPECT_EQ(qvx::remove_process_framebuffer_files(dir.toStdString(), none), 0U) << none;
    // Only the ended child's file counts: one of six files goes.
    EXPECT_EQ(qvx::remove_orphaned_framebuffer_files(dir.toStdString()), 1U);
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(entries(dir), expected);
}

TEST(hosted_worker_custody_framebuffers, the_store_directory_is_the_one_the_host_environment_gives)
{
    // TMPDIR, TMP and TEMP are all given a known state, so the outcome does not depend on the
    // environment the tests are started in.
    Scoped_environment environment;
    environment.set("TMPDIR", "/own");
    environment.set("TMP", "/own_tmp");
    environment.set("TEMP", nullptr);
    // The overrides are laid over the process's own environment, and then TMPDIR is looked at
    // before TMP. "TMPDIR=" hides /own, so the lookup moves on to TMP and gives /own_tmp/;
    // "TMP=/host_tmp" changes nothing because TMPDIR is still /own. Every expected directory ends
    // in a slash, so a file name can be appended directly.
    const struct {
        const char* name;
        std::vector<std::string> overrides;
        const char* directory;
    } cases[] = {
        {"no overrides", {}, "/own/"},
        {"overridden", {"TMPDIR=/host"}, "/host/"},
        {"the last one wins, as in the spawn", {"TMPDIR=/first", "A=1", "TMPDIR=/last"}, "/last/"},
        {"an empty value counts as unset", {"TMPDIR="}, "/own_tmp/"},
        {"TMPDIR before TMP", {"TMP=/host_tmp"}, "/own/"},
        {"only the exact name", {"TMPDIRX=/no", "XTMPDIR=/no"}, "/own/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvx::hosted_worker_host_store_directory(c.overrides), c.directory);
    }
}

// Who reaps the killed host: the runtime's cleanup called directly, the session's adverse cleanup, or the
// runtime's shutdown through the lease the session armed.
enum class Reaper { runtime, session, shutdown };

// GoogleTest finds this by the argument's type and uses it to print the parameter; the suite below
// also builds the test names from it.
void PrintTo(Reaper reaper, std::ostream* out)
{
    *out << (reaper == Reaper::runtime ? "runtime" : reaper == Reaper::session ? "session" : "shutdown");
}

class hosted_worker_custody_reaped_host : public Custody_fixture,
                                          public ::testing::WithParamInterface<Reaper> {};

// Starts a real host, waits until it has written a frame file, kills it and has it reaped in one
// of three ways. Each way must remove the files that carry the host's id and leave the others.
TEST_P(hosted_worker_custody_reaped_host, a_killed_host_leaves_no_framebuffer_file)
{
    qvx::replace_hosted_worker_host_reap({});
    const QString unrelated = tmpdir.filePath(QStringLiteral("ui_surface_1_other.qrui"));
    ASSERT_TRUE(write_file(unrelated));
    session->set_worker_dll_path(test_library("tp_ui"));
    ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
    ASSERT_TRUE(sorvane::test::wait_until([this] { return session->phase() != Phase::starting; }, 40000));
    ASSERT_EQ(session->phase(), Phase::running) << session->last_error().toStdString();
    const corvix::Managed_child_custody host = state().host_custody;
    ASSERT_TRUE(host.record());
    // Without a lease the session's cleanup is refused, and the runtime's shutdown reaps only
    // hosts whose lease is armed, so one is supplied if the start left none.
    if (!state().host_custody_lease) {
        const Runtime::Hosted_worker_native_recovery recovery = session->native_recovery();
        session->arm_live_host_custody_cleanup(qvx::reserve_hosted_worker_custody_cleanup(&recovery, true));
    }
    std::int32_t pid = -1;
    {
        // The record is shared with the code that manages the process, so its list of occurrences
        // is read under the record's own mutex. The last entry supplies the id.
        const std::lock_guard lock(host.record()->mutex);
        ASSERT_FALSE(host.record()->occurrences.empty());
        pid = host.record()->occurrences.back().pid;
    }
    ASSERT_GT(pid, 0);
    const QStringList pattern{QStringLiteral("ui_surface_%1_*.qrui").arg(pid)};
    // Without this wait the host might die before writing anything, and the final check for no
    // files would pass without a removal.
    ASSERT_TRUE(sorvane::test::wait_until([&] {
        return !QDir(tmpdir.path()).entryList(pattern, QDir::Files).isEmpty();
    })) << "the worker draws its first frame at its start";

    // SIGKILL cannot be caught, so the host has no chance to delete its own files and the reaper
    // has to do it.
    ASSERT_EQ(sorvane::test::signal_process(pid, SIGKILL), 0);
    switch (GetParam()) {
    case Reaper::runtime:
        EXPECT_TRUE(Runtime::cleanup_hosted_worker_host(host, 3000));
        break;
    case Reaper::session:
        EXPECT_TRUE(session->cleanup_existing_host_adversely(QStringLiteral("ctx"), false));
        break;
    case Reaper::shutdown:
        // With the session gone first, the shutdown is left as the one to reap the host. TearDown
        // repeats both calls, so they have to tolerate being run twice.
        session.reset();
        Runtime::shutdown();
        EXPECT_TRUE(hosted_worker_test::runtime_finalized());
        break;
    }
    // The pattern holds the killed host's id, so the file with id 1 is checked on its own below.
    EXPECT_EQ(QDir(tmpdir.path()).entryList(pattern, QDir::Files), QStringList());
    EXPECT_TRUE(QFile::exists(unrelated));
}

INSTANTIATE_TEST_SUITE_P(by, hosted_worker_custody_reaped_host,
                         ::testing::Values(Reaper::runtime, Reaper::session, Reaper::shutdown),
                         [](const ::testing::TestParamInfo<Reaper>& info) {
                             std::ostringstream name;
                             // Test names may hold only letters, digits and underscores, which the
                             // printed words satisfy.
                             PrintTo(info.param, &name);
                             return name.str();
                         });

}
}
