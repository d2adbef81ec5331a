#include "app/push_destination_remote.h"
#include "app/remote_configuration.h"
#include "tests/app/branch_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

class Remote_configuration : public ::testing::Test {
protected:
    void config(const QStringList& arguments) const
    {
        repository.git(QStringList{QStringLiteral("config")} + arguments);
    }

    test::Isolated_git_environment isolated;
    test::Git_repository_fixture repository;
};

TEST_F(Remote_configuration, remotes_are_listed_sorted_by_code_unit)
{
    for (const char* name : {"zeta", "beta", "Alpha"})
        config({QStringLiteral("remote.%1.url").arg(QLatin1String(name)), QStringLiteral("/srv/x.git")});
    const Configured_remotes_result remotes = configured_remotes(repository.path(), {});
    ASSERT_TRUE(remotes.process.succeeded);
    EXPECT_EQ(remotes.names, (QStringList{"Alpha", "beta", "zeta"}));

    const Configured_remotes_result cancelled = configured_remotes(repository.path(), [] { return true; });
    EXPECT_FALSE(cancelled.process.succeeded);
    EXPECT_TRUE(cancelled.names.isEmpty());
}

TEST_F(Remote_configuration, only_a_single_push_url_is_usable)
{
    config({QStringLiteral("remote.plain.url"), QStringLiteral("/srv/plain.git")});
    config({QStringLiteral("remote.split.url"), QStringLiteral("/srv/fetch.git")});
    config({QStringLiteral("remote.split.pushurl"), QStringLiteral("/srv/push.git")});
    config({QStringLiteral("--add"), QStringLiteral("remote.twice.pushurl"), QStringLiteral("/srv/one.git")});
    config({QStringLiteral("--add"), QStringLiteral("remote.twice.pushurl"), QStringLiteral("/srv/two.git")});
    config({QStringLiteral("remote.bare.fetch"), QStringLiteral("+refs/heads/*:refs/remotes/bare/*")});
    config({QStringLiteral("remote.rewritten.url"), QStringLiteral("short:rewritten.git")});
    config({QStringLiteral("url./srv/long/.insteadOf"), QStringLiteral("short:")});

    const struct {
        const char* remote;
        bool usable;
        const char* url;
    } cases[] = {
        {"plain", true, "/srv/plain.git"},
        {"split", true, "/srv/push.git"},
        {"twice", false, ""},
        {"bare", false, ""},
        {"missing", false, ""},
        {"rewritten", true, "/srv/long/rewritten.git"},
    };
    for (const auto& c : cases) {
        const Push_endpoint endpoint = resolve_push_endpoint(repository.path(), QLatin1String(c.remote), {});
        EXPECT_EQ(endpoint.usable, c.usable) << c.remote;
        EXPECT_EQ(endpoint.url, QLatin1String(c.url)) << c.remote;
    }
}

TEST_F(Remote_configuration, an_endpoint_is_terminal_only_when_git_would_use_it_as_written)
{
    config({QStringLiteral("remote.origin.url"), QStringLiteral("/srv/origin.git")});
    repository.write_file(QStringLiteral(".git/remotes/legacy-remote"), "URL: /srv/legacy.git\n");
    repository.write_file(QStringLiteral(".git/branches/legacy-branch"), "/srv/legacy.git\n");
    EXPECT_TRUE(
        push_endpoint_is_terminal(repository.path(), QStringLiteral("https://host.example/r.git"), {}));
    EXPECT_TRUE(push_endpoint_is_terminal(repository.path(), QStringLiteral("plain-name"), {}));

    const char* not_terminal[] = {"", "origin", "legacy-remote", "legacy-branch"};
    for (const char* endpoint : not_terminal)
        EXPECT_FALSE(push_endpoint_is_terminal(repository.path(), QLatin1String(endpoint), {})) << endpoint;
    EXPECT_FALSE(push_endpoint_is_terminal(repository.path(), QStringLiteral("https://host.example/r.git"),
                                           [] { return true; }));
}

TEST_F(Remote_configuration, any_matching_rewrite_makes_an_endpoint_not_terminal)
{
    const QString endpoint = QStringLiteral("https://alice:s3cret@host.example/r.git");
    const struct {
        const char* key;
        const char* value;
        bool terminal;
    } cases[] = {
        {"url.https://mirror.example/.pushInsteadOf", "https://alice:s3cret@host", false},
        {"url.https://mirror.example/.insteadOf", "https://elsewhere.example/", true},
        {"url.https://mirror.example/.insteadOf", "", false},
        // What git's helper programs see, the URL without its password, must escape the rewrites as well.
        {"url.https://mirror.example/.pushInsteadOf", "https://alice@host.example/", false},
    };
    for (const auto& c : cases) {
        test::Git_repository_fixture fresh;
        fresh.git({QStringLiteral("config"), QLatin1String(c.key), QLatin1String(c.value)});
        EXPECT_EQ(push_endpoint_is_terminal(fresh.path(), endpoint, {}), c.terminal)
            << c.key << " " << c.value;
    }
}

TEST(Push_destination_remote, the_password_moves_out_of_the_url_into_the_runs_own_configuration)
{
    const Push_destination_remote with_password =
        push_destination_remote(QStringLiteral("https://alice:s3%40cret@host.example:8443/r.git?x=1"),
                                QStringLiteral("one-off"), QStringLiteral("pushurl"));
    EXPECT_EQ(with_password.name, QStringLiteral("one-off"));
    QStringList values;
    for (const Git_config_entry& entry : with_password.config)
        values.append(entry.key + QLatin1Char('=') + entry.value);
    EXPECT_EQ(values.at(0),
              QStringLiteral("remote.one-off.pushurl=https://alice@host.example:8443/r.git?x=1"));
    EXPECT_TRUE(values.contains(QStringLiteral("credential.helper=")));
    EXPECT_TRUE(values.contains(QStringLiteral("sorvane-push.host=host.example:8443")));
    EXPECT_TRUE(values.contains(QStringLiteral("sorvane-push.username=alice")));
    EXPECT_TRUE(values.contains(QStringLiteral("sorvane-push.password=s3@cret")));
    EXPECT_TRUE(values.contains(QStringLiteral("sorvane-push.protocol=https")));

    const char* unchanged[] = {"https://alice@host.example/r.git", "/srv/r.git", "git@host:r.git",
                               "https://host.example/a:b@c"};
    for (const char* url : unchanged) {
        const Push_destination_remote remote =
            push_destination_remote(QLatin1String(url), QStringLiteral("one-off"), QStringLiteral("url"));
        ASSERT_EQ(remote.config.size(), 1) << url;
        EXPECT_EQ(remote.config.at(0).value, QLatin1String(url));
        EXPECT_EQ(url_without_password(QLatin1String(url)), QLatin1String(url));
    }
}

}
}
