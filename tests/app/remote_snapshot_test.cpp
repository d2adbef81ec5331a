#include "app/remote_snapshot.h"
#include "git/git_run.h"
#include "tests/app/branch_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Remote_snapshot, the_default_is_fresh_only_when_its_tracking_ref_holds_what_the_remote_reports)
{
    Remote_snapshot fresh;
    fresh.state = QStringLiteral("available");
    fresh.default_branch = QStringLiteral("main");
    fresh.default_oid = QStringLiteral("a1");
    fresh.tracking_refs.insert(QStringLiteral("main"), QStringLiteral("a1"));
    EXPECT_TRUE(remote_default_is_fresh(fresh));

    Remote_snapshot unlisted = fresh;
    unlisted.state = QStringLiteral("unknown");
    Remote_snapshot behind = fresh;
    behind.tracking_refs.insert(QStringLiteral("main"), QStringLiteral("a0"));
    Remote_snapshot untracked = fresh;
    untracked.tracking_refs.clear();
    Remote_snapshot not_symbolic = fresh;
    not_symbolic.default_branch.clear();
    Remote_snapshot no_commit = fresh;
    no_commit.default_oid.clear();
    no_commit.tracking_refs.insert(QStringLiteral("main"), QString());
    for (const Remote_snapshot& stale : {unlisted, behind, untracked, not_symbolic, no_commit})
        EXPECT_FALSE(remote_default_is_fresh(stale));
}

class Remote_snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = repositories.commit(QStringLiteral("base"));
        repositories.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"),
                          QStringLiteral("main"), QStringLiteral("main:refs/heads/team/ünï")});
        repositories.git({QStringLiteral("remote"), QStringLiteral("set-head"), QStringLiteral("origin"),
                          QStringLiteral("main")});
    }

    test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    QString base;
};

TEST_F(Remote_snapshots, a_listed_remote_reports_its_branches_and_default)
{
    const QString next = repositories.commit(QStringLiteral("next"));
    repositories.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"),
                      QStringLiteral("main:refs/heads/only-remote")});
    repositories.git({QStringLiteral("update-ref"), QStringLiteral("-d"),
                      QStringLiteral("refs/remotes/origin/only-remote")});

    const Remote_snapshot snapshot = load_remote_snapshot(repositories.clone.path(), QStringLiteral("origin"),
                                                          repositories.origin.path(), {});
    ASSERT_TRUE(snapshot.ok);
    EXPECT_EQ(snapshot.state, QStringLiteral("available"));
    EXPECT_EQ(snapshot.detail, QString());
    EXPECT_EQ(snapshot.default_branch, QStringLiteral("main"));
    EXPECT_EQ(snapshot.default_oid, base);
    EXPECT_EQ(snapshot.remote_heads.value(QStringLiteral("only-remote")), next);
    EXPECT_EQ(snapshot.remote_heads.value(QStringLiteral("team/ünï")), base);
    EXPECT_FALSE(snapshot.tracking_refs.contains(QStringLiteral("HEAD")));
    EXPECT_FALSE(snapshot.tracking_refs.contains(QStringLiteral("only-remote")));
    EXPECT_EQ(snapshot.tracking_refs.value(QStringLiteral("team/ünï")), base);
    EXPECT_TRUE(remote_default_is_fresh(snapshot));
}

TEST_F(Remote_snapshots, a_remote_head_that_is_no_branch_gives_no_default_branch)
{
    repositories.origin.git(
        {QStringLiteral("update-ref"), QStringLiteral("--no-deref"), QStringLiteral("HEAD"), base});
    const Remote_snapshot detached = load_remote_snapshot(repositories.clone.path(), QStringLiteral("origin"),
                                                          repositories.origin.path(), {});
    EXPECT_EQ(detached.default_branch, QString());
    EXPECT_EQ(detached.default_oid, base);
    EXPECT_FALSE(remote_default_is_fresh(detached));

    repositories.origin.git(
        {QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"), QStringLiteral("refs/tags/elsewhere")});
    const Remote_snapshot elsewhere = load_remote_snapshot(
        repositories.clone.path(), QStringLiteral("origin"), repositories.origin.path(), {});
    EXPECT_EQ(elsewhere.default_branch, QString());
}

TEST_F(Remote_snapshots, without_a_trusted_destination_or_reply_the_remote_stays_unknown)
{
    const Remote_snapshot unresolved =
        load_remote_snapshot(repositories.clone.path(), QStringLiteral("origin"), QString(), {});
    EXPECT_TRUE(unresolved.ok);
    EXPECT_EQ(unresolved.state, QStringLiteral("unknown"));
    EXPECT_EQ(unresolved.detail, QStringLiteral("The remote push destination could not be inspected."));
    EXPECT_EQ(unresolved.tracking_refs.value(QStringLiteral("main")), base);

    // A destination that reads like an option must stay a destination.
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("pwned"));
    const Remote_snapshot hostile = load_remote_snapshot(repositories.clone.path(), QStringLiteral("origin"),
                                                         QStringLiteral("--upload-pack=touch ") + marker, {});
    EXPECT_TRUE(hostile.ok);
    EXPECT_EQ(hostile.state, QStringLiteral("unknown"));
    EXPECT_TRUE(hostile.detail.startsWith(
        QStringLiteral("The remote push destination could not be inspected. Git reported: ")))
        << hostile.detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(Remote_snapshots, a_refusal_for_credentials_names_the_host_and_user_to_sign_in)
{
    const test::Loopback_http_server server(test::Loopback_http_server::Mode::unauthorized,
                                            QByteArray("s3cretWord"));
    const test::Git_recorder recorder(QByteArray("s3cretWord"));
    const Remote_snapshot snapshot = load_remote_snapshot(repositories.clone.path(), QStringLiteral("origin"),
                                                          server.url(QStringLiteral("alice:s3cretWord")), {});
    EXPECT_TRUE(snapshot.ok);
    EXPECT_EQ(snapshot.state, QStringLiteral("unknown"));
    EXPECT_TRUE(snapshot.sign_in_required);
    EXPECT_EQ(snapshot.sign_in_host, QStringLiteral("127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(snapshot.sign_in_username, QStringLiteral("alice"));
    EXPECT_TRUE(snapshot.detail.startsWith(QStringLiteral("The remote push destination requires sign-in.")))
        << snapshot.detail.toStdString();
    EXPECT_FALSE(snapshot.detail.contains(QStringLiteral("s3cretWord")));
    // The password reached the server, and no command line of any process: not git's when it started, and
    // not its helper programs' while the server had their requests.
    EXPECT_TRUE(server.authorization_headers().contains("Basic YWxpY2U6czNjcmV0V29yZA=="))
        << server.authorization_headers().toStdString();
    EXPECT_GT(recorder.count_containing(QStringLiteral("ls-remote")), 0);
    EXPECT_GE(server.connections(), 2);
    EXPECT_EQ(recorder.sightings(), QByteArray());
    EXPECT_EQ(server.command_line_sightings(), QByteArray());

    // Control: the same URL written on git's command line is seen by both.
    run_git(
        repositories.clone.path(),
        {QStringLiteral("ls-remote"), QStringLiteral("--"), server.url(QStringLiteral("alice:s3cretWord"))},
        20000, 10000, Git_credential_policy::non_interactive, {});
    EXPECT_TRUE(recorder.sightings().contains("ls-remote"));
    EXPECT_TRUE(server.command_line_sightings().contains("s3cretWord"));
}

TEST(Remote_snapshot_sign_in, only_http_destinations_name_a_sign_in_host)
{
    const test::Isolated_git_environment isolated;
    test::Git_repository_fixture repository;
    // Every http request goes through a proxy that refuses it; ssh is a program that refuses.
    const test::Loopback_http_server proxy(test::Loopback_http_server::Mode::unauthorized);
    repository.git({QStringLiteral("config"), QStringLiteral("http.proxy"),
                    QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())});
    test::Script_directory scripts;
    const QString ssh = scripts.write_script(QStringLiteral("ssh"),
                                             "echo 'fatal: Authentication failed for x' >&2\nexit 128");
    const test::Scoped_environment_variable git_ssh("GIT_SSH", ssh.toUtf8());
    const struct {
        const char* destination;
        bool required;
        const char* host;
    } cases[] = {
        {"http://bob@host.example:8080/r.git", true, "host.example:8080"},
        {"http://bob@host.example:80/r.git", true, "host.example"},
        {"http://bob@host.example/r.git", true, "host.example"},
        {"ssh://bob@host.example/r.git", false, ""},
    };
    for (const auto& c : cases) {
        const Remote_snapshot snapshot =
            load_remote_snapshot(repository.path(), QStringLiteral("r"), QLatin1String(c.destination), {});
        EXPECT_EQ(snapshot.sign_in_required, c.required)
            << c.destination << " " << snapshot.detail.toStdString();
        EXPECT_EQ(snapshot.sign_in_host, QLatin1String(c.host)) << c.destination;
        EXPECT_EQ(snapshot.sign_in_username, QStringLiteral("bob")) << c.destination;
        EXPECT_EQ(snapshot.detail.startsWith(QStringLiteral("The remote push destination requires sign-in.")),
                  c.required);
    }
}

}
}
