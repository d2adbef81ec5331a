#include "tests/app/branch_test_support.h"
#include "tests/support/git_repository_fixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;

struct Probe_output {
    int exit_code = -1;
    QList<QVariantMap> lines;
};

Probe_output run_probe(const QStringList& arguments)
{
    QProcess probe;
    probe.start(QStringLiteral(GIT_LOG_PROBE), arguments);
    EXPECT_TRUE(probe.waitForFinished(120000));
    Probe_output output;
    output.exit_code = probe.exitCode();
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            output.lines.append(QJsonDocument::fromJson(line).toVariant().toMap());
    return output;
}

TEST(Git_log_probe, prints_each_answer_of_the_manager_as_one_json_line)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    repository.write_file("a.txt", "a\n");
    repository.commit_all("first");
    const QString top = QFileInfo(repository.path()).canonicalFilePath();

    const Probe_output scope = run_probe({"scope", repository.path()});
    EXPECT_EQ(scope.exit_code, 0);
    ASSERT_EQ(scope.lines.size(), 2);
    EXPECT_EQ(scope.lines.at(0), QVariantMap({{"ok", true}, {"pending", true}, {"request_id", 1}}));
    EXPECT_EQ(scope.lines.at(1).value("repo_path"), top);

    const Probe_output branches = run_probe({"branches", repository.path()});
    EXPECT_EQ(branches.exit_code, 0);
    ASSERT_EQ(branches.lines.size(), 3);
    EXPECT_EQ(branches.lines.at(2).value("ok"), true);
    EXPECT_FALSE(branches.lines.at(2).value("branches").toList().isEmpty());

    QTemporaryDir plain;
    const Probe_output refused = run_probe({"branches", plain.path()});
    EXPECT_EQ(refused.exit_code, 1);
    ASSERT_EQ(refused.lines.size(), 2);
    EXPECT_EQ(refused.lines.at(1).value("error_code"), "not_git_repository");
}

}
