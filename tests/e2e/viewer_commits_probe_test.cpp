/*
 * Checks the viewer's commit list against git itself, together with the commit details, the error
 * text and the pruning of branches. History_stream writes commits whose dates count back from now,
 * and the fixture imports them and pushes the branches to a bare origin. The tests drive the
 * viewer through run_probe and then put the same question to git, so most expected rows follow
 * from the history. The ages matter: the two old commits lie before the default From date and the
 * others after it.
 */
#include "tests/e2e/probe_run.h"
#include "tests/support/git_repository_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QSize>

#include <gtest/gtest.h>

namespace {

using sorvane::probe::json_array;
using sorvane::probe::Probe_run;
using sorvane::probe::run_probe;
using sorvane::test::Git_repository_fixture;

constexpr qint64 k_day = 24 * 60 * 60;

// Builds a "git fast-import" stream, so that commits carry chosen dates without a clock.
class History_stream {
public:
    // Commits on the branch, age_seconds before now; answers the commit's mark.
    QString commit(const QString& branch, const QString& message, qint64 age_seconds,
                   const QString& merged_mark = QString())
    {
        // Marks start at :1 and grow by one; branch() and merged_mark take them to name a commit
        // that has no hash yet.
        const QString mark = QStringLiteral(":%1").arg(++mark_count_);
        const QByteArray date = QByteArray::number(now_ - age_seconds) + " +0000";
        const QByteArray subject = message.toUtf8();
        const QByteArray content = subject + "\n";
        // There is no "from" line, so the parent is the branch's current tip in the stream. A
        // branch not yet in the stream would start a new root, which is right for "main" alone;
        // the others need branch() first.
        stream_ += "commit refs/heads/" + branch.toUtf8() + "\nmark " + mark.toUtf8() + "\n";
        stream_ += "author Fixture Author <author@example.invalid> " + date + "\n";
        stream_ += "committer Fixture Committer <committer@example.invalid> " + date + "\n";
        // "data" needs the exact length in bytes, hence the size of the UTF-8 text and not of the
        // QString. "Old start" gives "data 9".
        stream_ += "data " + QByteArray::number(subject.size()) + "\n" + subject + "\n";
        // The order is fixed by the format: message, then merged parents, then file changes.
        if (!merged_mark.isEmpty())
            stream_ += "merge " + merged_mark.toUtf8() + "\n";
        // a.txt holds the message, so commits with different messages differ in content. Its
        // length is one more than the subject's, for the newline: 10 for "Old start".
        stream_ += "M 644 inline a.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
        return mark;
    }

    // Starts the branch at the mark.
    void branch(const QString& name, const QString& mark)
    {
        stream_ += "reset refs/heads/" + name.toUtf8() + "\nfrom " + mark.toUtf8() + "\n\n";
    }

    // Imports the stream and checks out "main".
    void import_into(const Git_repository_fixture& repository) const
    {
        // fast-import writes commits and refs but touches neither index nor working tree. The hard
        // reset fills both from "main"; without it the imported files would show up as deleted.
        repository.git({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream_);
        repository.git({QStringLiteral("reset"), QStringLiteral("--hard"), QStringLiteral("--quiet"),
                        QStringLiteral("main")});
    }

private:
    // Read once, so that the gaps between commits do not depend on how long the stream takes to
    // build.
    qint64 now_ = QDateTime::currentSecsSinceEpoch();
    int mark_count_ = 0;
    QByteArray stream_;
};

QStringList lines_of(const QByteArray& output)
{
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    // Drops the empty piece after the last newline, and blank lines in between with it, so the
    // result holds text lines only.
    lines.removeAll(QString());
    return lines;
}

// Reads to the end of the output, so "rows" has to be the last step that prints. first_line skips
// the lines of earlier steps: it is 1 after a single "show".
QStringList row_subjects(const Probe_run& run, qsizetype first_line)
{
    QStringList subjects;
    for (qsizetype index = first_line; index < run.lines.size(); ++index)
        subjects.append(json_array(run.lines[index]).at(0).toString());
    return subjects;
}

QString default_from()
{
    // Has to agree with the date the From field starts with. addMonths keeps to the month's last
    // day, so 31 March goes back to the end of February.
    return QDate::currentDate().addMonths(-1).toString(Qt::ISODate);
}

// A history dated from today around a bare origin: two old commits on "main", a recent merged branch
// "merged", an unmerged branch "topic", and recent commits on "main"; every branch also on origin.
class Viewer_commits_probe : public testing::Test {
protected:
    void SetUp() override
    {
        History_stream history;
        // "main" ends up with six commits, newest first: Recent tail, Merge branch merged, Recent
        // needle one, Merged feature, Old needle fix, Old start. From the default date on, four
        // remain. "needle" then finds one of them, or two with From cleared; "Topic needle polish"
        // is on "topic" only and must not appear for "main".
        history.commit(QStringLiteral("main"), QStringLiteral("Old start"), 90 * k_day);
        const QString old =
            history.commit(QStringLiteral("main"), QStringLiteral("Old needle fix"), 80 * k_day);
        history.branch(QStringLiteral("topic"), old);
        history.commit(QStringLiteral("topic"), QStringLiteral("Topic work"), 5 * k_day);
        history.commit(QStringLiteral("topic"), QStringLiteral("Topic needle polish"), 4 * k_day);
        history.branch(QStringLiteral("merged"), old);
        const QString merged =
            history.commit(QStringLiteral("merged"), QStringLiteral("Merged feature"), 6 * k_day);
        history.commit(QStringLiteral("main"), QStringLiteral("Recent needle one"), 3 * k_day);
        // The second parent makes everything on "merged" reachable from "main"; this is the state
        // in which the prune tests delete it.
        history.commit(QStringLiteral("main"), QStringLiteral("Merge branch merged"), 2 * k_day, merged);
        history.commit(QStringLiteral("main"), QStringLiteral("Recent tail"), k_day);
        history.import_into(repository);

        repository.git(
            {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin.path()});
        repository.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"),
                        QStringLiteral("main"), QStringLiteral("merged"), QStringLiteral("topic")});
        repository.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")});
        // set-head and --set-upstream-to both refer to origin/main, so they come after the push
        // and fetch that create it.
        repository.git({QStringLiteral("remote"), QStringLiteral("set-head"), QStringLiteral("origin"),
                        QStringLiteral("main")});
        repository.git({QStringLiteral("branch"), QStringLiteral("--quiet"),
                        QStringLiteral("--set-upstream-to"), QStringLiteral("origin/main"),
                        QStringLiteral("main")});
    }

    QStringList git_subjects(const QStringList& arguments) const
    {
        return lines_of(
            repository.git(QStringList{QStringLiteral("log"), QStringLiteral("--format=%s")} + arguments));
    }

    // Bare, because git by default refuses a push to the branch checked out in a non-bare
    // repository.
    Git_repository_fixture origin{{QStringLiteral("--bare")}};
    Git_repository_fixture repository;
};

struct Rows_case {
    const char* name;
    QStringList steps;
    QStringList git_log_arguments;
};

TEST_F(Viewer_commits_probe, lists_the_rows_git_log_lists_for_the_query)
{
    const QStringList since_default_from{QStringLiteral("--since=") + default_from()};
    // "type:FIELD=" with nothing after the sign clears the field, which is why the matching git
    // arguments have no --since. "-i" with "--grep" stands for the filter: a match anywhere in the
    // message, whatever the case of its letters.
    const Rows_case cases[] = {
        {"default From", {}, since_default_from + QStringList{QStringLiteral("main")}},
        {"From cleared", {QStringLiteral("type:git_log_from_field=")}, {QStringLiteral("main")}},
        {"filter",
         {QStringLiteral("type:git_log_filter_field=needle")},
         since_default_from +
             QStringList{QStringLiteral("-i"), QStringLiteral("--grep=needle"), QStringLiteral("main")}},
        {"From cleared and filter",
         {QStringLiteral("type:git_log_from_field="), QStringLiteral("type:git_log_filter_field=needle")},
         {QStringLiteral("-i"), QStringLiteral("--grep=needle"), QStringLiteral("main")}},
        {"another branch",
         {QStringLiteral("type:git_log_from_field="), QStringLiteral("pick:git_log_branch_combo=topic")},
         {QStringLiteral("topic")}},
    };
    for (const Rows_case& query : cases) {
        SCOPED_TRACE(query.name);
        QStringList steps{QStringLiteral("wait")};
        // Each change gets its own "wait", so one load is over before the next query is entered;
        // the test after this one leaves that wait out.
        for (const QString& step : query.steps)
            steps << step << QStringLiteral("wait");
        steps << QStringLiteral("rows:git_log_commit_list");

        const Probe_run run = run_probe(repository.path(), steps);
        ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
        const QStringList expected = git_subjects(query.git_log_arguments);
        // Without this, an empty list on both sides would pass.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(row_subjects(run, 0), expected) << run.errors.toStdString();
    }
}

// A query entered while a list loads waits for that load and then runs; "wait" ends only once its list is
// there, not when the load before it ends.
TEST_F(Viewer_commits_probe, lists_the_query_entered_while_a_list_loads)
{
    const Probe_run run =
        run_probe(repository.path(), {QStringLiteral("wait"), QStringLiteral("type:git_log_from_field="),
                                      QStringLiteral("type:git_log_filter_field=needle"),
                                      QStringLiteral("wait"), QStringLiteral("rows:git_log_commit_list")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    // Two rows: Recent needle one and Old needle fix. A "wait" that ended with the load for the
    // cleared From would give all six of "main".
    EXPECT_EQ(row_subjects(run, 0),
              git_subjects({QStringLiteral("-i"), QStringLiteral("--grep=needle"), QStringLiteral("main")}))
        << run.errors.toStdString();
}

TEST_F(Viewer_commits_probe, shows_the_branch_revision_number_of_a_clicked_commit)
{
    const QString oid =
        QString::fromUtf8(repository.git({QStringLiteral("rev-parse"), QStringLiteral("main")})).trimmed();
    // Counts every commit reachable from the tip, the merged branch's too: 6 here, against 5 along
    // the first parents.
    const QString count =
        QString::fromUtf8(repository.git({QStringLiteral("rev-list"), QStringLiteral("--count"), oid}))
            .trimmed();

    const Probe_run run = run_probe(
        repository.path(), {QStringLiteral("wait"), QStringLiteral("click:git_log_commit_list=Recent tail"),
                            QStringLiteral("wait"), QStringLiteral("show:git_log_commit_details")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_EQ(json_array(run.lines[0]).at(0).toString(),
              QStringLiteral("Commit: ") + oid + QStringLiteral(", Branch RevNo: ") + count);
}

TEST_F(Viewer_commits_probe, a_date_that_is_not_a_day_is_named_and_the_list_stays)
{
    const QStringList rows =
        git_subjects({QStringLiteral("--since=") + default_from(), QStringLiteral("main")});
    ASSERT_FALSE(rows.isEmpty());
    for (const char* field : {"git_log_from_field", "git_log_to_field"}) {
        SCOPED_TRACE(field);
        const Probe_run run =
            run_probe(repository.path(),
                      {QStringLiteral("wait"), QStringLiteral("type:%1=2026-13-45").arg(QLatin1String(field)),
                       QStringLiteral("wait"), QStringLiteral("show:git_log_error_text"),
                       QStringLiteral("rows:git_log_commit_list")});
        ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
        ASSERT_FALSE(run.lines.isEmpty());
        const QString which = QLatin1String(field) == QLatin1String("git_log_from_field")
                                  ? QStringLiteral("From")
                                  : QStringLiteral("To");
        EXPECT_EQ(json_array(run.lines[0]),
                  QJsonArray{QStringLiteral("The %1 date \"2026-13-45\" is not understood. Enter a day as "
                                            "year-month-day, for example 2026-01-31.")
                                 .arg(which)});
        EXPECT_EQ(row_subjects(run, 1), rows);
    }
}

// Prunes "merged" locally through the strip, in a window on a screen of that size; answers the probe's run.
Probe_run prune_merged_branch_locally(const QString& repository, QSize screen)
{
    // The "wait" after the pick lets the branch's list load before the strip is used, and the last
    // one lets the prune finish before the run ends and the caller looks at the refs.
    return run_probe(repository,
                     {QStringLiteral("wait"), QStringLiteral("pick:git_log_branch_combo=merged"),
                      QStringLiteral("wait"), QStringLiteral("click:git_log_branch_prune_button"),
                      QStringLiteral("pick:git_log_branch_prune_scope_combo=Local branch"),
                      QStringLiteral("click:git_log_branch_prune_confirm_button"), QStringLiteral("wait")},
                     screen);
}

TEST_F(Viewer_commits_probe, prunes_a_merged_branch_here_and_not_on_origin)
{
    const Probe_run run = prune_merged_branch_locally(repository.path(), QSize(1920, 1200));
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();

    const QString branches = QString::fromUtf8(
        repository.git({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                        QStringLiteral("refs/heads")}));
    const QString origin_branches =
        QString::fromUtf8(origin.git({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                      QStringLiteral("refs/heads")}));
    // "topic" has to survive, which shows that the prune took the picked branch and no other;
    // for-each-ref sorts by name, so the order is fixed.
    EXPECT_EQ(lines_of(branches.toUtf8()),
              QStringList({QStringLiteral("refs/heads/main"), QStringLiteral("refs/heads/topic")}));
    EXPECT_TRUE(origin_branches.contains(QStringLiteral("refs/heads/merged")))
        << origin_branches.toStdString();
}

// The window at its minimum size: every control of the query row and the prune strip stays in reach.
TEST_F(Viewer_commits_probe, prunes_a_merged_branch_in_the_smallest_window)
{
    const Probe_run run = prune_merged_branch_locally(repository.path(), QSize(980, 640));
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_EQ(lines_of(repository.git({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                       QStringLiteral("refs/heads")})),
              QStringList({QStringLiteral("refs/heads/main"), QStringLiteral("refs/heads/topic")}));
}

// 500 commits say "change", and one more says only "Bulk": the notice appears from the 501st match on.
TEST(Viewer_commits_probe_limit, tells_when_more_than_500_commits_match)
{
    Git_repository_fixture repository;
    History_stream history;
    history.commit(QStringLiteral("main"), QStringLiteral("Bulk first"), 600 * 60);
    // Counts down so that the commits get younger: "Bulk change 500" is 500 minutes old, "Bulk
    // change 1" one minute. All are younger than the default From date.
    for (int index = 500; index > 0; --index)
        history.commit(QStringLiteral("main"), QStringLiteral("Bulk change %1").arg(index), index * 60);
    history.import_into(repository);

    struct Limit_case {
        const char* filter;
        bool truncated;
    };
    // "change" matches exactly 500, so nothing is cut. "Bulk" matches 501, and the oldest, "Bulk
    // first", drops out.
    for (const Limit_case limit : {Limit_case{"change", false}, Limit_case{"Bulk", true}}) {
        SCOPED_TRACE(limit.filter);
        const Probe_run run = run_probe(
            repository.path(), {QStringLiteral("wait"),
                                QStringLiteral("type:git_log_filter_field=") + QLatin1String(limit.filter),
                                QStringLiteral("wait"), QStringLiteral("show:git_log_truncated_text"),
                                QStringLiteral("rows:git_log_commit_list")});
        ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
        ASSERT_FALSE(run.lines.isEmpty());
        const QString notice = json_array(run.lines[0]).at(0).toString();
        EXPECT_EQ(notice.startsWith(QStringLiteral("Showing the newest 500 matching commits.")),
                  limit.truncated)
            << notice.toStdString();
        EXPECT_EQ(row_subjects(run, 1),
                  lines_of(repository.git({QStringLiteral("log"), QStringLiteral("--format=%s"),
                                           QStringLiteral("-n"), QStringLiteral("500"), QStringLiteral("-i"),
                                           QStringLiteral("--grep=") + QLatin1String(limit.filter),
                                           QStringLiteral("main")})));
    }
}

}
