/*
 * Checks what a caller learns when a folder is opened in the desktop's file manager: an immediate
 * answer about the start, and a later callback for a failure. The tests replace PATH, so a
 * scripted xdg-open, or none, is found instead of the real one. Script and test talk through
 * marker files: the script records its arguments, waits for a go mark, then leaves an ended mark.
 * Running processes are looked up as children of the context object, whose destruction is the last
 * case.
 */
#include "app/file_manager.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/event_wait.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::test::Scoped_environment_variable;
using sorvane::test::Script_directory;
using sorvane::test::wait_until;

// The desktop's opener, first on PATH: it writes down the folder it was given, waits until the test lets it
// go (a minute at most) and ends as `ending` says.
class Fake_opener {
public:
    explicit Fake_opener(const QByteArray& ending)
    {
        // The arguments are recorded before the wait, so a test can tell that the script is
        // running. The ended mark is set before the ending runs, so even the crashing variant
        // leaves it. 1200 rounds of 0.05 s make up the minute.
        scripts.write_script("xdg-open", "printf '%s\\n' \"$@\" > '" + file("opened") + "'\n" +
                                             "i=0\nwhile [ ! -e '" + file("go") +
                                             "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                                             "touch '" + file("ended") + "'\n" + ending);
    }
    // Opening for writing creates an empty file, and its mere existence ends the script's loop.
    void let_go() const { QFile(QString::fromUtf8(file("go"))).open(QIODevice::WriteOnly); }
    bool ended() const { return QFile::exists(QString::fromUtf8(file("ended"))); }
    QByteArray opened() const
    {
        QFile record(QString::fromUtf8(file("opened")));
        // No record yet reads as empty, which lets a test poll until the script has started.
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    }

private:
    QByteArray file(const char* name) const { return QFile::encodeName(QDir(marks.path()).filePath(name)); }

    QTemporaryDir marks;
    Script_directory scripts;
    // The initializer reads scripts.path(), so scripts has to be declared above this member. The
    // old PATH is kept behind it because the script itself calls sleep and touch.
    Scoped_environment_variable path{"PATH", (scripts.path() + ":" + qgetenv("PATH")).toUtf8()};
};

bool runs_ended(const QObject& context)
{
    // A context without process children counts as ended too, so a process object already deleted
    // does not hold up the wait.
    for (const QProcess* run : context.findChildren<QProcess*>()) {
        if (run->state() != QProcess::NotRunning)
            return false;
    }
    return true;
}

// The opener's start is all the call waits for; how it ends comes later, and only a failure is told.
TEST(File_manager, an_opener_that_fails_once_started_is_reported_after_the_answer)
{
    const struct {
        const char* name;
        QByteArray ending;
        int failures;
    } cases[] = {
        {"exits 0", "exit 0", 0},
        {"exits 3", "exit 3", 1},
        {"crashes", "kill -SEGV $$", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fake_opener opener(c.ending);
        const QTemporaryDir folder;
        QObject context;
        int failures = 0;
        ASSERT_TRUE(sorvane::open_folder_in_file_manager(folder.path(), &context, [&failures] { ++failures; }));
        EXPECT_FALSE(opener.ended()) << "the call waited for the opener";
        EXPECT_EQ(failures, 0);
        opener.let_go();
        ASSERT_TRUE(wait_until([&context] { return runs_ended(context); }, 60000));
        EXPECT_TRUE(opener.ended());
        // The script prints a line for each argument, so a second argument would show up here as a
        // second line.
        EXPECT_EQ(opener.opened(), QFile::encodeName(folder.path()) + "\n");
        EXPECT_EQ(failures, c.failures);
    }
}

TEST(File_manager, an_opener_that_is_missing_or_cannot_run_is_a_failure)
{
    const QTemporaryDir folder;
    {
        const Script_directory empty;
        const Scoped_environment_variable path("PATH", empty.path().toUtf8());
        QObject context;
        int failures = 0;
        EXPECT_FALSE(sorvane::open_folder_in_file_manager(folder.path(), &context, [&failures] { ++failures; }));
        // A start that fails at once is told by the return value alone: no process object stays
        // behind and the callback is not used.
        EXPECT_TRUE(context.findChildren<QProcess*>().isEmpty());
        EXPECT_EQ(failures, 0);
    }
    // Executable, but its interpreter is nowhere: the start fails after the call has answered.
    const Script_directory scripts;
    QFile opener(scripts.write_script("xdg-open", ""));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write("#!/nonexistent/interpreter\n");
    // Closing flushes the new first line and also frees the file for running: Linux refuses to
    // execute a file that is still open for writing.
    opener.close();
    const Scoped_environment_variable path("PATH", scripts.path().toUtf8());
    QObject context;
    int failures = 0;
    EXPECT_TRUE(sorvane::open_folder_in_file_manager(folder.path(), &context, [&failures] { ++failures; }));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(wait_until([&failures] { return failures == 1; }, 60000));
}

// The context's owner is going: the opener is stopped and nothing is told to it.
TEST(File_manager, an_opener_still_running_when_its_context_ends_tells_nothing)
{
    const Fake_opener opener("exit 0");
    const QTemporaryDir folder;
    int failures = 0;
    {
        QObject context;
        ASSERT_TRUE(sorvane::open_folder_in_file_manager(folder.path(), &context, [&failures] { ++failures; }));
        // Leaving the scope before the script has started would test nothing, so its record is
        // awaited first.
        ASSERT_TRUE(wait_until([&opener] { return !opener.opened().isEmpty(); }, 60000));
    }
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(opener.ended());
}

}
