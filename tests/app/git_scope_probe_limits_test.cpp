/*
 * Takes the scope probe to its limits: long error text, an old git, slow phases, a Jujutsu
 * workspace and names that are not UTF-8. probe() runs one probe object on the test's own event
 * loop and returns the map it reported, while the bootstrap functions run the program named by
 * MANAGER_BOOTSTRAP_PROBE and parse the JSON it prints. Git's behaviour is changed by a script
 * placed first on this process's PATH, so such an object has to exist before the probe starts and
 * until it has finished.
 */
#include "app/sorvane_git_scope_probe.h"
#include "tests/app/branch_test_support.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using sorvane::test::Git_recorder;
using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;
using sorvane::test::Scoped_environment_variable;
using sorvane::test::Script_directory;

QVariantMap probe(const QString& repo_path, Scope_probe_deadlines deadlines = {})
{
    Sorvane_git_scope_probe probe(9, repo_path, {}, deadlines);
    // The spies are attached before start(), so a signal emitted while start() is still running is
    // recorded as well.
    QSignalSpy results(&probe, &Sorvane_git_scope_probe::result_ready);
    QSignalSpy finished(&probe, &Sorvane_git_scope_probe::finished);
    probe.start();
    // The list is looked at first because wait() waits for a further signal: for a probe that
    // already finished it would sit out the whole minute and return false.
    EXPECT_TRUE(!finished.isEmpty() || finished.wait(60000));
    // Without a result the map is empty, and the caller's comparisons fail instead of first()
    // being called on an empty list.
    return results.isEmpty() ? QVariantMap() : results.first().first().toMap();
}

// A git first on PATH whose body runs before the real git (or instead of it).
class Fake_git {
public:
    explicit Fake_git(const QByteArray& body)
    {
        // The real git is called with the arguments unchanged, unless the body has already left
        // the script through exit or its own exec.
        scripts.write_script("git", body + "\nexec '" + real_git.toUtf8() + "' \"$@\"\n");
    }
    QString program() const { return scripts.path() + "/git"; }

private:
    // Members are initialised in the order of declaration, so git is looked up before path puts
    // the script's directory first. The other way round this would find the script, which would
    // then exec itself without end.
    QString real_git = QStandardPaths::findExecutable("git");
    Script_directory scripts;
    // Declared after scripts, whose path it reads here. The old PATH stays behind the new
    // directory, so sh, head, sleep and the rest are still found.
    Scoped_environment_variable path{"PATH", (scripts.path() + ":" + qgetenv("PATH")).toUtf8()};
};

// Git's text is kept to its first 16384 bytes: a reason past them is no longer seen.
TEST(Git_scope_probe_limits, error_output_is_cut_at_16384_bytes)
{
    const QByteArray reason = "fatal: not a git repository";
    const struct {
        const char* name;
        // The reason is 27 bytes long. A filler of 16384 - 27 = 16357 bytes makes it end exactly
        // on byte 16384; a filler of 16384 bytes leaves no room for even its first letter.
        int filler;
        const char* code;
    } cases[] = {
        {"the reason ends on the last byte kept", 16384 - int(reason.size()), "not_git_repository"},
        {"the reason starts past the cut", 16384, "repository_root_probe_failed"},
    };
    QTemporaryDir directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern looks for show-toplevel anywhere in the arguments. head and tr turn NUL
        // bytes into the wanted number of x, all on standard error, and 128 is the status git
        // itself gives for a fatal error.
        const Fake_git git("case \"$*\" in *show-toplevel*) head -c " + QByteArray::number(c.filler) +
                           " /dev/zero | tr '\\0' x >&2; printf '" + reason + "' >&2; exit 128;; esac");
        const QVariantMap result = probe(directory.path());
        EXPECT_EQ(result.value("error_code"), c.code);
        // The start of git's text is kept in both cases; the cut takes away its end.
        EXPECT_TRUE(result.value("error").toString().startsWith(
            "Git could not inspect the selected path: " + directory.path() + " Git reported: xxx"));
    }
}

TEST(Git_scope_probe_limits, a_git_older_than_2_31_cannot_identify_the_repository)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    // Old git prints an option it does not know, and tells its own version.
    const Fake_git git("case \"$*\" in *--version*) echo 'git version 2.25.1'; exit 0;; "
                       "*--path-format=absolute*) echo '--path-format=absolute'; exit 0;; esac");
    const QVariantMap result = probe(repository.path());
    EXPECT_EQ(result.value("ok"), false);
    EXPECT_EQ(result.value("error_code"), "git_capability_rev_parse_path_format_unavailable");
    // The path in the message is that of the script, the git found first on PATH, so the user
    // learns which installation to update.
    EXPECT_EQ(result.value("error").toString(),
              "Git 2.25.1 does not support git rev-parse --path-format. Update "
              "the Git installation at " +
                  git.program() + " to version 2.31 or newer.");
}

// Each phase gets its own deadline once git has started; the start allowance ends when git starts.
TEST(Git_scope_probe_limits, each_phase_is_timed_from_its_own_start)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    {
        // exec puts sleep in the shell's own process, so ending that process leaves no sleep
        // behind. The block ends this object before the next one is made, whose search for the
        // real git would otherwise find this script.
        const Fake_git git("case \"$*\" in *git-common-dir*) exec sleep 600;; esac");
        QElapsedTimer clock;
        clock.start();
        // The third value, 300 ms, is the identity phase's deadline. The start allowance and the
        // root phase get 10 and 20 seconds, so the phase that sleeps is the one to run out.
        const QVariantMap result = probe(repository.path(), {10000, 20000, 300, 1000});
        EXPECT_GE(clock.elapsed(), 300) << "never before the identity phase's deadline";
        EXPECT_EQ(result.value("error_code"), "repository_identity_probe_timeout");
        EXPECT_TRUE(
            result.value("error").toString().startsWith("Git timed out while identifying the repository."));
    }
    {
        // A root phase slower than the start allowance, but within its own deadline, succeeds.
        const Fake_git git("case \"$*\" in *show-toplevel*) sleep 3;; esac");
        // The root phase takes at least 3000 ms, more than the start allowance of 2000 but far
        // less than its own 60000. If the allowance went on after git had started, this would time
        // out.
        const QVariantMap result = probe(repository.path(), {2000, 60000, 60000, 1000});
        EXPECT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
    }
}

TEST(Git_scope_probe_limits, a_jujutsu_workspace_is_opened_by_the_reader_without_git)
{
    Isolated_git_environment environment;
    QTemporaryDir workspace;
    // Bare directories are enough to make the probe see a workspace; nothing in them is a real
    // repository.
    ASSERT_TRUE(QDir(workspace.path()).mkpath(".jj/repo/store"));
    ASSERT_TRUE(QDir(workspace.path()).mkpath("src/deep"));
    Script_directory jj;
    // This jj answers any command with the directory it is run in, so run from src/deep it would
    // not give the root expected below.
    jj.write_script("jj", "echo \"$PWD\"\n");
    const Scoped_environment_variable path{"PATH", (jj.path() + ":" + qgetenv("PATH")).toUtf8()};
    const Git_recorder recorder;

    const QString root = QDir::cleanPath(workspace.path());
    const QVariantMap result = probe(workspace.path() + "/src/deep");
    ASSERT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
    EXPECT_EQ(result.value("repo_path"), root);
    // The identity is the resolved .jj/repo directory, not the workspace root.
    EXPECT_EQ(result.value("repo_identity"), QFileInfo(root + "/.jj/repo").canonicalFilePath());
    EXPECT_TRUE(recorder.command_lines().isEmpty()) << recorder.command_lines().join("\n").toStdString();
}

// Standard output is parsed as one JSON document. Any other text around it would make the parse
// fail and the map come back empty.
QVariantMap bootstrap(const QString& working_directory, const QStringList& arguments)
{
    QProcess program;
    // Set for the child alone; the test process stays in its own directory.
    program.setWorkingDirectory(working_directory);
    program.start(QStringLiteral(MANAGER_BOOTSTRAP_PROBE), arguments);
    EXPECT_TRUE(program.waitForFinished(120000));
    return QJsonDocument::fromJson(program.readAllStandardOutput()).toVariant().toMap();
}

TEST(Git_scope_probe_limits, a_view_started_without_an_argument_shows_the_current_directory)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("src/a.txt", "a\n"));
    repository.commit_all("first");
    Git_repository_fixture other;
    const QString top = QFileInfo(repository.path()).canonicalFilePath();
    // Started in src, the view still opens the top level of the work tree.
    EXPECT_EQ(bootstrap(repository.file_path("src"), {}).value("repo_path"), top);
    // The current directory belongs to another repository, so a program that ignored its argument
    // would report that one's path.
    EXPECT_EQ(bootstrap(other.path(), {repository.path()}).value("repo_path"), top);
    // After "--" every argument is the repository's, however it starts.
    EXPECT_EQ(bootstrap(other.path(), {"--", repository.path()}).value("repo_path"), top);
}

// A work tree moved into a directory whose name is the Latin-1 byte 0xE9, and back when the test ends.
class Unreadable_name_repository {
public:
    Unreadable_name_repository()
    {
        repository.write_file("a.txt", "a\n");
        repository.write_file("sub/b.txt", "b\n");
        repository.commit_all("first");
        // ::rename takes the raw bytes, which a Qt function taking a QString could not be given. A
        // constructor cannot use ASSERT_*, so the outcome is left in ok for the test to check.
        ok = ::rename(QFile::encodeName(repository.path()).constData(), moved.constData()) == 0;
    }
    // The body runs before any member is destroyed, so the work tree is back at its own path when
    // the fixture goes. The fixture is declared last and therefore goes first, while parent still
    // exists.
    ~Unreadable_name_repository()
    {
        if (ok)
            ::rename(moved.constData(), QFile::encodeName(repository.path()).constData());
    }
    QString parent_path() const { return parent.path(); }

    bool ok = false;
    QTemporaryDir parent;
    // Needs parent, declared above it. The hex escape ends after e9 because p is not a hex digit.
    const QByteArray moved = QFile::encodeName(parent.path()) + "/r\xe9po";

private:
    Git_repository_fixture repository;
};

// A shell passes the name's bytes on as they are, which a QProcess argument, UTF-8 text, cannot.
QVariantMap bootstrap_in_shell(const QString& parent, const QString& script)
{
    QProcess program;
    // What follows the script in sh -c becomes its $0 and $1, here the program and the parent
    // directory. The script can so quote both without their text being pasted into it.
    program.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), script, QStringLiteral(MANAGER_BOOTSTRAP_PROBE), parent});
    EXPECT_TRUE(program.waitForFinished(120000));
    return QJsonDocument::fromJson(program.readAllStandardOutput()).toVariant().toMap();
}

// No QString names the directory, so git would look elsewhere: the view says the name cannot be read,
// whether the name is the argument, the current directory or where git finds the work tree.
TEST(Git_scope_probe_limits, a_repository_whose_name_is_no_utf8_text_is_refused_for_its_name)
{
    Isolated_git_environment environment;
    const Unreadable_name_repository repository;
    ASSERT_TRUE(repository.ok);
    // U+FFFD, the replacement character, stands in the message where the unreadable byte was.
    const QString shown = repository.parent_path() + QStringLiteral("/r\uFFFDpo");
    const QString link = repository.parent_path() + "/link";
    // The link's own name is plain text. Only its target has the unreadable name, so this case can
    // be given to probe() as a QString.
    ASSERT_EQ(::symlink(repository.moved.constData(), QFile::encodeName(link).constData()), 0);
    // printf takes octal: \351 is 3*64 + 5*8 + 1 = 233, the byte 0xE9. The && keeps the program
    // from running in the wrong directory if cd fails, and whatever is appended to this text
    // becomes its argument.
    const QString inside = "cd \"$(printf '%s/r\\351po' \"$1\")\" && exec \"$0\"";
    const struct {
        const char* name;
        QVariantMap result;
        QString shown;
    } cases[] = {
        {"argument",
         bootstrap_in_shell(repository.parent_path(), "exec \"$0\" \"$(printf '%s/r\\351po' \"$1\")\""),
         shown},
        {"current directory", bootstrap_in_shell(repository.parent_path(), inside), shown},
        // Relative names are opened in the current directory, which no text names either.
        {"\".\" inside it", bootstrap_in_shell(repository.parent_path(), inside + " ."), shown},
        {"\"sub\" inside it", bootstrap_in_shell(repository.parent_path(), inside + " sub"), shown + "/sub"},
        {"reached through a link", probe(link), shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.value("ok"), false);
        EXPECT_EQ(c.result.value("error_code"), "unreadable_path_name");
        EXPECT_EQ(c.result.value("error").toString(),
                  "The name of the path cannot be read as text (it is not UTF-8), so it cannot be opened: " +
                      c.shown);
    }
}

}
