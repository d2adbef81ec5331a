/*
 * Drives a Repository_reader against small shell scripts that take request lines on standard input
 * and print JSON lines back. A test builds a script, creates a reader on its path, issues reads
 * and checks the result's flags, error code and values. The scripts leave "starts" and "requests"
 * files beside themselves, and their line counts show whether a read reached a helper, reused a
 * running one or was settled without it. Tests that need git to report its configuration paths
 * keep a Git_reporting_config_paths alive for their whole body. The last test covers only how a
 * path is written for a log.
 */
#include "git/log_path_text.h"
#include "git/repository_reader.h"
#include "tests/git/repository_config_paths_git.h"
#include "tests/support/git_repository_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace sorvane;
using sorvane::test::Git_reporting_config_paths;
using sorvane::test::Git_repository_fixture;
using sorvane::test::Script_directory;

// Each fake helper records its starts and the request lines it received next to itself.
class Fake_helper {
public:
    explicit Fake_helper(const QByteArray& body)
    {
        // Assigned in the body because scripts is declared after program: in the initialiser list
        // program would be set first, using a scripts member that is not constructed yet. The
        // "started" line is written before the body runs, so even a helper that exits at once is
        // counted.
        program = scripts.write_script(QStringLiteral("helper"),
                                       "D=$(dirname \"$0\")\necho started >> \"$D/starts\"\n" + body);
    }
    int starts() const { return lines_of(QStringLiteral("starts")); }
    int requests() const { return lines_of(QStringLiteral("requests")); }

    QString program;

private:
    // Counts newlines, so the scripts must end each record with one. A file that does not exist
    // yet gives 0, which is how a helper that never started, or never got a request, shows up.
    int lines_of(const QString& name) const
    {
        QFile file(QDir(scripts.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    Script_directory scripts;
};

// The request is recorded before the answer is printed, so once a read has returned, the count
// already includes it. The line is spliced in without quotes, which makes values.request parse as
// the very object that was sent.
const QByteArray echo_body = "while IFS= read -r line; do\n"
                             "  echo \"$line\" >> \"$D/requests\"\n"
                             "  printf '{\"ok\":true,\"values\":{\"request\":%s}}\\n' \"$line\"\n"
                             "done\n";

// The response lands inside single quotes in the shell script, so it must not contain a single
// quote itself. Passing it as an argument to '%s' keeps any percent sign in it from being taken as
// a format.
QByteArray answer_every_line(const QByteArray& response)
{
    return "while IFS= read -r line; do\n  echo \"$line\" >> \"$D/requests\"\n  printf '%s\\n' '" + response +
           "'\ndone\n";
}

// Sends no extra arguments. A deadline_ms of 0 has expired before the read begins, while the tests
// that end a read from another thread pass -1 so that no deadline can end it first.
Repository_read_result read(Repository_reader& reader, Repository_read_operation operation,
                            const QString& path, int deadline_ms = 20000, std::function<bool()> cancel = {})
{
    return reader.read(operation, path, QJsonObject{}, std::move(cancel), deadline_ms);
}

void expect_failure(const Repository_read_result& result, const QString& error, const char* code)
{
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, QString::fromLatin1(code));
    EXPECT_EQ(result.error, error);
}

TEST(Repository_reader, one_helper_serves_many_reads_and_receives_the_configuration_context)
{
    // Must be alive while the reads run: without it a status read of a git repository is turned
    // away before it reaches the helper.
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    Fake_helper helper(echo_body);
    Repository_reader reader(helper.program);

    const Repository_read_result opened = read(reader, Repository_read_operation::open, repository.path());
    // An echo is no repository layout, so "open" is refused but the helper stays.
    expect_failure(opened, QStringLiteral("Repository access check returned invalid routing."),
                   "repository_read_invalid_response");

    const Repository_read_result status = read(reader, Repository_read_operation::status, repository.path());
    ASSERT_TRUE(status.ok) << status.error.toStdString();
    // The echo helper hands the request back, so what the reader sent is checked through its own
    // result instead of through the file.
    const QJsonObject sent = status.values.value(QStringLiteral("request")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("operation")).toString(), QStringLiteral("status"));
    EXPECT_EQ(sent.value(QStringLiteral("repo_path")).toString(), repository.path());
    EXPECT_EQ(sent.value(QStringLiteral("config_global_paths")).toArray().size(), 2);
    // git exiting 1 without output for a variable means: no such file.
    EXPECT_EQ(sent.value(QStringLiteral("config_system_paths")), QJsonValue(QJsonArray()));
    EXPECT_EQ(sent.value(QStringLiteral("attributes_system_paths")),
              QJsonValue(QJsonArray{QStringLiteral("/etc/gitattributes")}));

    const Repository_read_result later =
        read(reader, Repository_read_operation::workspaces, repository.path());
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.values.value(QStringLiteral("request"))
                  .toObject()
                  .value(QStringLiteral("operation"))
                  .toString(),
              QStringLiteral("workspaces"));
    EXPECT_EQ(helper.starts(), 1);
    // The refused "open" counts as well, since its request was answered before the layout was
    // rejected: open, status and workspaces make 3.
    EXPECT_EQ(helper.requests(), 3);
}

TEST(Repository_reader, open_is_sent_without_configuration_context_until_another_read_obtains_it)
{
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    Fake_helper helper(echo_body);
    Repository_reader reader(helper.program);
    read(reader, Repository_read_operation::open, repository.path());
    // The script appends to a file in its own directory, so the path is derived from the program.
    // The result of the read is ignored, as only the recorded request line matters here.
    QFile requests(QDir(QFileInfo(helper.program).absolutePath()).filePath(QStringLiteral("requests")));
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly));
    EXPECT_FALSE(requests.readAll().contains("config_global_paths"));
}

// Each case breaks the exchange in one way, then checks both the reported error and that a second
// read gets a fresh process. For "dies" the helper's standard error text is appended to the
// message, without its line end.
TEST(Repository_reader, broken_helpers_are_retired_with_their_texts_and_replaced_on_the_next_read)
{
    struct Case {
        const char* name;
        QByteArray body;
        int deadline_ms;
        QString error;
        const char* code;
    };
    // "exec" replaces the shell with sleep, so killing the helper's process ends the sleep too and
    // leaves no child holding the pipes. The helpers that answer badly also stay alive afterwards,
    // so the reader itself has to retire them.
    const Case cases[] = {
        {"dies", "echo 'helper broke down' >&2\nexit 3\n", 20000,
         QStringLiteral("The repository helper ended before completing its read. helper broke down"),
         "repository_read_helper_failed"},
        {"hangs", "exec sleep 30\n", 2000,
         QStringLiteral("Repository reading exceeded its execution deadline."), "repository_read_timed_out"},
        {"two lines", "read -r line\nprintf '{\"ok\":true}\\n{\"ok\":true}\\n'\nexec sleep 30\n", 20000,
         QStringLiteral("The repository helper returned an invalid response."),
         "repository_read_invalid_response"},
        {"ok as a string", "read -r line\nprintf '{\"ok\":\"yes\"}\\n'\nexec sleep 30\n", 20000,
         QStringLiteral("The repository helper returned an invalid response."),
         "repository_read_invalid_response"},
        {"ok as a number", "read -r line\nprintf '{\"ok\":1}\\n'\nexec sleep 30\n", 20000,
         QStringLiteral("The repository helper returned an invalid response."),
         "repository_read_invalid_response"},
        {"not json", "read -r line\nprintf 'ok\\n'\nexec sleep 30\n", 20000,
         QStringLiteral("The repository helper returned an invalid response."),
         "repository_read_invalid_response"},
    };
    Git_repository_fixture repository;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_helper helper(c.body);
        Repository_reader reader(helper.program);
        QElapsedTimer elapsed;
        elapsed.start();
        const Repository_read_result first =
            read(reader, Repository_read_operation::open, repository.path(), c.deadline_ms);
        // A killed helper that a busy machine keeps from settling within the first clean-up wait is reported
        // as that, once it has settled.
        if (first.error_code == QLatin1String("repository_read_custody_timeout"))
            expect_failure(first,
                           QStringLiteral("Repository reading exceeded its initial native-cleanup wait; its helper "
                                          "has now physically settled."),
                           "repository_read_custody_timeout");
        else
            expect_failure(first, c.error, c.code);
        EXPECT_TRUE(first.settled);
        // Well under the 30 seconds of the sleep, so the reader cannot have waited for the helper
        // to end by itself. For the cases with a 20000 ms deadline it also shows that the bad
        // response ended the read, not the deadline.
        EXPECT_LT(elapsed.elapsed(), 10000);
        // The next read starts a new helper; it may end once that helper has marked its start, which a busy
        // machine may delay past the case's own deadline.
        read(reader, Repository_read_operation::open, repository.path(), 20000,
             [&helper] { return helper.starts() == 2; });
        // The second start is the proof of replacement; had the broken helper been kept, the count
        // would still be 1.
        EXPECT_EQ(helper.starts(), 2);
        EXPECT_TRUE(reader.stop());
    }
}

TEST(Repository_reader, response_fields_default_and_ownership_is_taken_only_in_its_version_one_form)
{
    struct Case {
        QByteArray response;
        QString ownership_path;
    };
    const Case cases[] = {
        {R"({"ok":false,"error_code":"repository_ownership_unavailable","ownership":{"version":1,"path":"/srv/repo"}})",
         QStringLiteral("/srv/repo")},
        {R"({"ok":false,"ownership":{"version":2,"path":"/srv/repo"}})", QString()},
        {R"({"ok":false,"ownership":{"version":1,"path":"relative/repo"}})", QString()},
        {R"({"ok":false,"ownership":{"version":1,"path":7}})", QString()},
        {R"({"ok":true,"ownership":{"version":1.0,"path":"/srv/ok"}})", QStringLiteral("/srv/ok")},
    };
    QTemporaryDir workspace;
    // A directory holding just .jj is enough for these history reads: they reach the helper
    // although no Git_reporting_config_paths is in scope.
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.toStdString());
        Fake_helper helper(answer_every_line(c.response));
        Repository_reader reader(helper.program);
        const Repository_read_result result =
            read(reader, Repository_read_operation::history, workspace.path());
        EXPECT_EQ(result.ownership_path, c.ownership_path);
        EXPECT_TRUE(result.values.isEmpty());
        // Holds for the first case too: it carries the ownership error code, yet stays a plain
        // failure here and is not turned into a route to git.
        EXPECT_FALSE(result.unsupported);
        // None of the refusals has an "error" field, and the reader leaves the text empty rather
        // than making one up.
        if (!result.ok) {
            EXPECT_TRUE(result.error.isEmpty());
        }
    }
}

TEST(Repository_reader, open_layout_is_checked_and_the_helper_stays_after_a_refused_layout)
{
    // Each layout breaks one rule. In the first, common_directory "/c" is missing from
    // directories; in the second, directories holds the relative "rel"; in the third, the paths
    // agree with each other but are all relative.
    const QByteArray bad_layouts[] = {
        R"({"ok":true,"values":{"git_directory":"/r/.git","common_directory":"/c","directories":["/r/.git"]}})",
        R"({"ok":true,"values":{"git_directory":"/r/.git","common_directory":"/r/.git","directories":["/r/.git","rel"]}})",
        R"({"ok":true,"values":{"git_directory":"r/.git","common_directory":"r/.git","directories":["r/.git"]}})",
    };
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    for (const QByteArray& layout : bad_layouts) {
        Fake_helper helper(answer_every_line(layout));
        Repository_reader reader(helper.program);
        expect_failure(read(reader, Repository_read_operation::open, workspace.path()),
                       QStringLiteral("Repository access check returned invalid routing."),
                       "repository_read_invalid_response");
        // The helper gives the same answer again, and this time it is accepted: the layout rules
        // apply to "open" and not to a history read. The single start below shows that the refusal
        // did not retire the process.
        EXPECT_TRUE(read(reader, Repository_read_operation::history, workspace.path()).ok);
        EXPECT_EQ(helper.starts(), 1);
    }
    // Differs from the first bad layout in that "/c" is now listed in directories, so a common
    // directory apart from the git directory is fine as long as it is named there.
    Fake_helper good(answer_every_line(
        R"({"ok":true,"values":{"git_directory":"/r/.git","common_directory":"/c","directories":["/r/.git","/c"],"repo_identity":"/r"}})"));
    Repository_reader reader(good.program);
    const Repository_read_result opened = read(reader, Repository_read_operation::open, workspace.path());
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.values.value(QStringLiteral("repo_identity")).toString(), QStringLiteral("/r"));
}

// Waits, off the caller's thread, until the helper has received the request, so that the read is in hand; false
// as soon as the read is over without it (a helper that never started).
bool wait_for_request(const Fake_helper& helper, const std::atomic<bool>& read_over)
{
    const QDeadlineTimer deadline(60000);
    // Waits on requests and not on starts, because the script marks its start before it has read a
    // line; acting then could hit the reader before the request was delivered.
    while (helper.requests() == 0) {
        if (deadline.hasExpired() || read_over.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Repository_reader, cancellation_and_stop_from_another_thread_end_a_read_promptly)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    // Takes one request, records it and then never answers, so the read stays pending until
    // something other than a response ends it.
    const QByteArray hanging = "IFS= read -r line\necho \"$line\" >> \"$D/requests\"\nexec sleep 30\n";
    {
        Fake_helper helper(hanging);
        Repository_reader reader(helper.program);
        std::atomic<bool> cancel{false};
        QElapsedTimer since_cancel;
        std::atomic<bool> reached{false};
        std::atomic<bool> over{false};
        std::thread canceller([&] {
            reached = wait_for_request(helper, over);
            // Started before the flag is set, so the measured time covers the whole reaction. The
            // main thread reads this timer only after join(), which orders the two accesses.
            since_cancel.start();
            cancel.store(true);
        });
        const Repository_read_result result = read(reader, Repository_read_operation::history,
                                                   workspace.path(), -1, [&cancel] { return cancel.load(); });
        // Must be set before join(): if the read ended without a request being recorded, the
        // waiting thread would otherwise poll on for up to 60 seconds.
        over = true;
        canceller.join();
        EXPECT_TRUE(reached.load());
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.settled);
        expect_failure(result, QStringLiteral("Repository reading was cancelled."),
                       "repository_read_cancelled");
        // The helper sleeps for 30 seconds, so a result within 10 means that the cancellation
        // ended the read and not the end of the script.
        EXPECT_LT(since_cancel.elapsed(), 10000);
    }
    {
        Fake_helper helper(hanging);
        Repository_reader reader(helper.program);
        QElapsedTimer since_stop;
        std::atomic<bool> reached{false};
        std::atomic<bool> over{false};
        std::thread stopper([&] {
            reached = wait_for_request(helper, over);
            since_stop.start();
            // Called while the other thread is inside read(). The read ends with the same error
            // code as one stopped by its cancel callback, and stop() afterwards still reports
            // success.
            reader.request_stop();
        });
        const Repository_read_result result =
            read(reader, Repository_read_operation::history, workspace.path(), -1);
        over = true;
        stopper.join();
        EXPECT_TRUE(reached.load());
        EXPECT_EQ(result.error_code, QStringLiteral("repository_read_cancelled"));
        EXPECT_LT(since_stop.elapsed(), 10000);
        EXPECT_TRUE(reader.stop());
    }
}

// The three readers share one helper script, so the final count of 0 starts covers all of them.
TEST(Repository_reader, stopped_and_expired_reads_never_reach_a_helper)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    Fake_helper helper(echo_body);
    {
        Repository_reader reader(helper.program);
        // The stop comes before the first read and still applies to it: the read is reported as
        // cancelled, not attempted.
        reader.request_stop();
        const Repository_read_result result =
            read(reader, Repository_read_operation::history, workspace.path());
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.error_code, QStringLiteral("repository_read_cancelled"));
    }
    {
        Repository_reader reader(helper.program);
        // A deadline of 0 counts as a timeout and not as a cancellation, so callers can tell the
        // two apart.
        const Repository_read_result result =
            read(reader, Repository_read_operation::history, workspace.path(), 0);
        expect_failure(result, QStringLiteral("Repository reading exceeded its execution deadline."),
                       "repository_read_timed_out");
        EXPECT_FALSE(result.cancelled);
    }
    {
        Repository_reader never_used(helper.program);
        // stop() must also succeed when there is no helper process to end.
        EXPECT_TRUE(never_used.stop());
    }
    EXPECT_EQ(helper.starts(), 0);
}

TEST(Repository_reader, a_missing_helper_program_fails_to_start)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    Repository_reader reader(QDir(workspace.path()).filePath(QStringLiteral("no-such-helper")));
    const Repository_read_result result = read(reader, Repository_read_operation::history, workspace.path());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, QStringLiteral("repository_read_start_failed"));
    // No process came into being, so there is nothing left to clean up and the failed read counts
    // as settled.
    EXPECT_TRUE(result.settled);
}

TEST(Repository_reader, two_threads_on_one_reader_are_served_one_after_the_other)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    // The 0.3 second pause makes it likely that the second read arrives while the first is still
    // waiting. The script records no requests, so only its start is counted.
    Fake_helper helper("while IFS= read -r line; do sleep 0.3; printf '{\"ok\":true}\\n'; done\n");
    Repository_reader reader(helper.program);
    // Each thread writes its own element, and both are read after the joins, so the results need
    // no lock.
    Repository_read_result results[2];
    std::thread first(
        [&] { results[0] = read(reader, Repository_read_operation::history, workspace.path(), 60000); });
    std::thread second(
        [&] { results[1] = read(reader, Repository_read_operation::history, workspace.path(), 60000); });
    first.join();
    second.join();
    EXPECT_TRUE(results[0].ok);
    EXPECT_TRUE(results[1].ok);
    // Two helpers would have answered both reads as well; the single start shows that the second
    // read waited for the running one.
    EXPECT_EQ(helper.starts(), 1);
}

// The path goes unescaped into JSON and then into a single-quoted shell string, so it must contain
// no quotes or backslashes.
QByteArray ownership_refusal(const QString& path)
{
    return answer_every_line(
        QStringLiteral(
            R"({"ok":false,"error":"owned elsewhere","error_code":"repository_ownership_unavailable","ownership":{"version":1,"path":"%1"}})")
            .arg(path)
            .toUtf8());
}

TEST(Repository_reader, an_ownership_refusal_that_git_overrides_becomes_a_route_to_git)
{
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    // This helper refuses every request, so whatever succeeds in this test was answered through
    // git.
    Fake_helper helper(ownership_refusal(repository.path()));
    Repository_reader reader(helper.program);

    const Repository_read_result status = read(reader, Repository_read_operation::status, repository.path());
    // The read is not served here: ok stays false, unsupported marks it as one for git, and values
    // carries the layout git reported for the repository.
    EXPECT_FALSE(status.ok);
    EXPECT_TRUE(status.unsupported);
    EXPECT_EQ(status.compatibility_reason, QStringLiteral("ownership_policy"));
    const QString git_directory = QDir(repository.path()).filePath(QStringLiteral(".git"));
    // Compared in canonical form, because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(QDir::cleanPath(status.values.value(QStringLiteral("git_directory")).toString()),
              QFileInfo(git_directory).canonicalFilePath());
    // In a plain repository the git directory and the common directory are the same, so the list
    // holds one entry.
    EXPECT_EQ(status.values.value(QStringLiteral("directories")).toArray().size(), 1);

    const Repository_read_result metadata =
        read(reader, Repository_read_operation::metadata, repository.path());
    EXPECT_EQ(metadata.compatibility_reason, QStringLiteral("ownership_policy"));
    // Still 1 after the metadata read: the refusal named the repository itself, so the route found
    // by the status read covers other operations on it too.
    EXPECT_EQ(helper.requests(), 1);

    // "open" never uses a route, and a successful open through git answers the scope.
    const Repository_read_result opened = read(reader, Repository_read_operation::open, repository.path());
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.values.value(QStringLiteral("git_directory")),
              status.values.value(QStringLiteral("git_directory")));
    EXPECT_EQ(helper.requests(), 2);
}

// The helper answers every line with whatever its "answer" file holds at that moment.
class Switchable_helper : public Fake_helper {
public:
    // answer() has to be called before the first read, since without the file cat prints no
    // response line and the read is left waiting.
    Switchable_helper()
        : Fake_helper("while IFS= read -r line; do\n  echo \"$line\" >> \"$D/requests\"\n"
                      "  cat \"$D/answer\"\ndone\n")
    {
    }
    // The file is flushed and closed when the QFile goes out of scope, so the next request sees
    // the new answer. A failed ASSERT_TRUE returns from this method only, and the calling test
    // goes on.
    void answer(const QByteArray& line) const
    {
        QFile file(QFileInfo(program).dir().filePath(QStringLiteral("answer")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line + '\n');
    }
    QJsonObject last_request() const
    {
        QFile file(QFileInfo(program).dir().filePath(QStringLiteral("requests")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Without trimmed() the final newline would make the last element empty and the parsed
        // request an empty object.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }
};

TEST(Repository_reader, an_ownership_route_asks_the_helper_again_once_a_minute)
{
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    Switchable_helper helper;
    helper.answer(
        QStringLiteral(
            R"({"ok":false,"error_code":"repository_ownership_unavailable","ownership":{"version":1,"path":"%1"}})")
            .arg(repository.path())
            .toUtf8());
    // The reader takes its time from this variable, so the test can pass a minute without waiting.
    // It is declared before the reader, whose callback refers to it.
    std::atomic<qint64> now{1000000};
    Repository_reader reader(helper.program, [&now] { return now.load(); });
    const auto status = [&] { return read(reader, Repository_read_operation::status, repository.path()); };

    EXPECT_EQ(status().compatibility_reason, QStringLiteral("ownership_policy"));
    EXPECT_EQ(helper.requests(), 1);
    // The route was made at 1000000 and lasts 60000 ms: at 1059999 it still answers without the
    // helper, and at 1060000 it has expired.
    now += 59999;
    EXPECT_EQ(status().compatibility_reason, QStringLiteral("ownership_policy"));
    EXPECT_EQ(helper.requests(), 1);

    // Expired while the helper still refuses: one "open" of the blocking path renews the route.
    now += 1;
    EXPECT_EQ(status().compatibility_reason, QStringLiteral("ownership_policy"));
    EXPECT_EQ(helper.requests(), 2);
    EXPECT_EQ(helper.last_request().value(QStringLiteral("operation")).toString(), QStringLiteral("open"));
    EXPECT_EQ(helper.last_request().value(QStringLiteral("repo_path")).toString(), repository.path());
    // The renewal at 1060000 begins a new full period, so at 1119999 the route still holds and the
    // request count stays at 2.
    now += 59999;
    EXPECT_EQ(status().compatibility_reason, QStringLiteral("ownership_policy"));
    EXPECT_EQ(helper.requests(), 2);

    // Expired with the helper accepting now: the route is dropped and the helper serves the read in hand.
    helper.answer(
        R"({"ok":true,"values":{"git_directory":"/r/.git","common_directory":"/r/.git","directories":["/r/.git"]}})");
    now += 1;
    const Repository_read_result served = status();
    EXPECT_TRUE(served.ok) << served.error.toStdString();
    EXPECT_FALSE(served.unsupported);
    // Two requests came from this one read: the third is the "open" that found the path accepted,
    // and the fourth is the status read itself.
    EXPECT_EQ(helper.requests(), 4);
    EXPECT_EQ(helper.last_request().value(QStringLiteral("operation")).toString(), QStringLiteral("status"));
    EXPECT_TRUE(status().ok);
    // One request per read again, with no "open" before it, which shows that the route is gone.
    EXPECT_EQ(helper.requests(), 5);
}

// Here the refusal names a directory other than the one being read. The second status read is
// answered from the remembered route, so the count stays at 1, but metadata has to ask the helper
// itself and raises it to 2.
TEST(Repository_reader, a_refusal_naming_another_path_routes_only_its_operation)
{
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    QTemporaryDir elsewhere;
    Fake_helper helper(ownership_refusal(elsewhere.path()));
    Repository_reader reader(helper.program);
    EXPECT_EQ(read(reader, Repository_read_operation::status, repository.path()).compatibility_reason,
              QStringLiteral("ownership_policy"));
    EXPECT_EQ(read(reader, Repository_read_operation::status, repository.path()).compatibility_reason,
              QStringLiteral("ownership_policy"));
    EXPECT_EQ(helper.requests(), 1);
    read(reader, Repository_read_operation::metadata, repository.path());
    EXPECT_EQ(helper.requests(), 2);
}

// The helper names the subdirectory as the blocked path, but the repository root git finds lies
// above it. The mismatch makes the read fail instead of becoming a route.
TEST(Repository_reader, an_ownership_probe_of_a_subdirectory_does_not_validate)
{
    Git_reporting_config_paths newer_git;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("sub/file.txt"), "x"));
    const QString subdirectory = repository.file_path(QStringLiteral("sub"));
    Fake_helper helper(ownership_refusal(subdirectory));
    Repository_reader reader(helper.program);
    expect_failure(read(reader, Repository_read_operation::status, subdirectory),
                   QStringLiteral("Selected Git did not validate the requested repository root."),
                   "repository_read_ownership_scope_invalid");
}

TEST(Repository_reader, a_git_without_configuration_paths_sends_reads_back_to_git_and_is_asked_again)
{
    // No Git_reporting_config_paths is created here, and that is the whole difference from the
    // tests in which a status read reaches the helper.
    Git_repository_fixture repository;
    Fake_helper helper(echo_body);
    Repository_reader reader(helper.program);
    // The second pass shows that the first one left nothing behind that changes the outcome: both
    // give the same fallback, and neither sends a request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Repository_read_result result =
            read(reader, Repository_read_operation::status, repository.path());
        EXPECT_TRUE(result.unsupported);
        EXPECT_TRUE(result.settled);
        EXPECT_EQ(result.compatibility_reason, QStringLiteral("git_config_paths"));
        EXPECT_EQ(result.error, QStringLiteral("This Git cannot report its configuration search paths."));
        EXPECT_EQ(result.error_code, QStringLiteral("repository_read_config_paths_unsupported"));
    }
    EXPECT_EQ(helper.requests(), 0);
    // "open" needs no configuration paths and still reaches the helper.
    read(reader, Repository_read_operation::open, repository.path());
    EXPECT_EQ(helper.requests(), 1);
}

// A space alone keeps the quoted form. A tab or a double quote switches to the URL form, where the
// tab becomes %09, the quote %22 and the dot in "b.git" %2E, while the slashes stay as they are.
TEST(Log_path_text, plain_paths_are_quoted_and_others_become_escaped_file_urls)
{
    EXPECT_EQ(qvx::log_path_text(QStringLiteral("/srv/repo one")), QStringLiteral("\"/srv/repo one\""));
    EXPECT_EQ(qvx::log_path_text(QStringLiteral("/srv/a\tb.git")),
              QStringLiteral("<file:///srv/a%09b%2Egit>"));
    EXPECT_EQ(qvx::log_path_text(QStringLiteral("/srv/\"q\"")), QStringLiteral("<file:///srv/%22q%22>"));
}

}
