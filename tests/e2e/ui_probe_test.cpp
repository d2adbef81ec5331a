#include "tests/e2e/probe_run.h"
#include "tests/support/git_repository_fixture.h"

#include <gtest/gtest.h>

namespace {

using sorvane::probe::json_array;
using sorvane::probe::Probe_run;
using sorvane::probe::run_probe;

TEST(Ui_probe, lists_the_rows_and_the_details_of_a_clicked_commit)
{
    sorvane::test::Git_repository_fixture repository;
    repository.write_file(QStringLiteral("a.txt"), "one\n");
    repository.commit_all(QStringLiteral("First <b>change</b>"));
    repository.write_file(QStringLiteral("a.txt"), "two\n");
    const QString second = repository.commit_all(QStringLiteral("Second change"));

    const Probe_run run =
        run_probe(repository.path(), {QStringLiteral("wait"), QStringLiteral("rows:git_log_commit_list"),
                                      QStringLiteral("click:git_log_commit_list=Second change"),
                                      QStringLiteral("wait"), QStringLiteral("show:git_log_commit_details")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 3) << run.errors.toStdString();
    EXPECT_EQ(json_array(run.lines[0]).at(0).toString(), QStringLiteral("Second change"));
    EXPECT_EQ(json_array(run.lines[1]).at(0).toString(), QStringLiteral("First <b>change</b>"));
    const QJsonArray details = json_array(run.lines[2]);
    ASSERT_FALSE(details.isEmpty());
    EXPECT_EQ(details.at(0).toString(),
              QStringLiteral("Commit: ") + second + QStringLiteral(", Branch RevNo: 2"));
    EXPECT_TRUE(run.errors.contains("step 2 rows:git_log_commit_list"));
}

TEST(Ui_probe, ends_with_status_3_at_a_failed_step)
{
    sorvane::test::Git_repository_fixture repository;
    repository.write_file(QStringLiteral("a.txt"), "one\n");
    repository.commit_all(QStringLiteral("Only change"));

    const Probe_run run =
        run_probe(repository.path(),
                  {QStringLiteral("wait"), QStringLiteral("click:no_such_item"), QStringLiteral("show")});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(run.errors.contains("step 2 click:no_such_item failed: no item named \"no_such_item\""))
        << run.errors.toStdString();
}

}
