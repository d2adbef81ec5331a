/*
 * Drives Sorvane_git_log_manager against real temporary repositories and checks how it loads,
 * prunes and reloads its branch table. Configuring a scope starts the first load, and later
 * requests, a prune or a matching sign-in start another. Results arrive through Qt signals, so the
 * tests create a QSignalSpy, trigger the work and wait in the event loop. A snapshot id read from
 * the table ties a prune to the rows it was chosen from. The sign-in tests join the manager to a
 * Sorvane_provider_auth_service, which carries hosts one way and sign-in requests the other.
 */
#include "app/sorvane_git_log_manager.h"
#include "app/sorvane_provider_auth_service.h"
#include "tests/app/branch_test_support.h"
#include "tests/support/git_repository_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;

// A configured view of a repository with a merged branch "topic" beside "main", its first branch table
// still loading.
class Git_log_manager_branches : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\n"));
        repository.commit_all("first");
        // The branch points at the only commit, so it holds nothing that "main" lacks.
        repository.git({"branch", "topic"});
        QSignalSpy finished(manager.get(), &Sorvane_git_log_manager::scope_configuration_finished);
        manager->configure_scope_async(repository.path(), {});
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_EQ(finished.first().first().toMap().value("ok"), true);
        // The tests rely on this: requests made straight after setup must meet a running load.
        ASSERT_TRUE(manager->branches_loading());
    }

    void wait_for_branches()
    {
        // A spy counts only new emissions, so waiting on a load that has already ended would run
        // into the timeout.
        if (!manager->branches_loading())
            return;
        QSignalSpy loading(manager.get(), &Sorvane_git_log_manager::branches_loading_changed);
        ASSERT_TRUE(loading.wait(60000));
        ASSERT_FALSE(manager->branches_loading());
    }

    QString snapshot_id() const
    {
        // With no rows, value(0) is an invalid QVariant and the id comes out empty.
        return manager->branches().value(0).toMap().value("snapshot_id").toString();
    }

    // Members are destroyed in reverse order, so the manager goes before the repository it reads
    // and the environment goes last.
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    std::unique_ptr<Sorvane_git_log_manager> manager = std::make_unique<Sorvane_git_log_manager>();
};

TEST_F(Git_log_manager_branches, requests_during_a_load_start_exactly_one_more)
{
    QSignalSpy changed(manager.get(), &Sorvane_git_log_manager::branches_changed);
    manager->request_branches();
    manager->request_branches();
    manager->request_branches();
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
    // The running load's table is stale; only the newest request's table (snapshot generation 4) is shown.
    EXPECT_EQ(changed.size(), 1);
    // Setup's load takes generation 1 and the three requests take 2, 3 and 4, so the id ends in
    // ":4".
    EXPECT_TRUE(snapshot_id().endsWith(":4")) << snapshot_id().toStdString();
    EXPECT_EQ(manager->error_text(), "");
}

TEST_F(Git_log_manager_branches, a_prune_against_an_older_table_is_refused)
{
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
    const QString shown = snapshot_id();
    ASSERT_FALSE(shown.isEmpty());
    const QVariantMap stale{{"ok", false},
                            {"error", "The branch list changed. Refresh before pruning."},
                            {"error_code", "stale_branch_snapshot"}};
    // An empty id is refused even with no load running.
    EXPECT_EQ(manager->prune_branch("topic", "", "local", ""), stale);
    manager->request_branches();
    // The id still matches the rows on show, but the pending request already makes it stale.
    EXPECT_EQ(manager->prune_branch("topic", "", "local", shown), stale);
    EXPECT_FALSE(manager->branch_prune_loading());
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
}

TEST_F(Git_log_manager_branches, a_prune_outcome_comes_before_the_reload_it_starts)
{
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
    QStringList order;
    QVariantMap outcome;
    QObject::connect(manager.get(), &Sorvane_git_log_manager::branch_prune_finished,
                     [&](const QVariantMap& result) {
                         order.append("prune_finished");
                         outcome = result;
                     });
    QObject::connect(manager.get(), &Sorvane_git_log_manager::branches_loading_changed,
                     [&] { order.append(manager->branches_loading() ? "loading" : "loaded"); });
    QSignalSpy prune_loading(manager.get(), &Sorvane_git_log_manager::branch_prune_loading_changed);

    // This "ok" only means the prune has started; its outcome comes later through
    // branch_prune_finished.
    EXPECT_EQ(manager->prune_branch("topic", "", "local", snapshot_id()),
              QVariantMap({{"ok", true}, {"loading", true}}));
    // The snapshot is still current here, so the refusal comes from the prune already running.
    EXPECT_EQ(manager->prune_branch("topic", "", "local", snapshot_id()).value("error_code"), "busy");
    ASSERT_TRUE(prune_loading.wait(60000));
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
    EXPECT_EQ(order, QStringList({"prune_finished", "loading", "loaded"}));
    EXPECT_EQ(outcome.value("repo_path"), manager->repo_path());
    EXPECT_FALSE(outcome.value("repo_identity").toString().isEmpty());
}

TEST_F(Git_log_manager_branches, a_sign_in_request_for_a_host_the_table_did_not_list_does_nothing)
{
    ASSERT_NO_FATAL_FAILURE(wait_for_branches());
    Sorvane_provider_auth_service service;
    manager->attach_provider_auth_service(&service);
    // Another view publishes the host, so the service accepts the request while this manager's own
    // table has no such remote.
    service.set_sign_in_hosts(sorvane::Auth_surface::git_transport, "another view", {{"git.example", "", ""}},
                              {});
    ASSERT_TRUE(service.request_sign_in("git.example"));
    EXPECT_FALSE(manager->branches_loading());
}

// Two remotes on one refusing server are one host to sign in to.
TEST(Git_log_manager_sign_in, remotes_refused_by_one_host_publish_it_once)
{
    const Isolated_git_environment environment;
    sorvane::test::Origin_and_clone repositories;
    repositories.commit("base");
    const sorvane::test::Loopback_http_server refusing(
        sorvane::test::Loopback_http_server::Mode::unauthorized);
    repositories.git({"remote", "add", "locked", refusing.url("carol")});
    repositories.git({"remote", "add", "sealed", refusing.url("dave")});

    Sorvane_git_log_manager manager;
    Sorvane_provider_auth_service service;
    manager.attach_provider_auth_service(&service);
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.configure_scope_async(repositories.clone.path(), {});
    ASSERT_TRUE(finished.wait(30000));
    QSignalSpy loading(&manager, &Sorvane_git_log_manager::branches_loading_changed);
    // The load may have ended before the spy existed, so the flag is tested first.
    ASSERT_TRUE(!manager.branches_loading() || loading.wait(120000));

    const QString host = QStringLiteral("127.0.0.1:%1").arg(refusing.port());
    const QVariantList requests = service.sign_in_requests();
    // The remotes differ only in path; host and port are the same, which gives one request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().toMap().value("host"), host);

    // A sign-in for that host reloads the table.
    ASSERT_TRUE(service.request_sign_in(host));
    EXPECT_TRUE(manager.branches_loading());
    // A single wait ends on any loading change, so a second one follows if the table is still
    // loading.
    ASSERT_TRUE(loading.wait(120000) && (!manager.branches_loading() || loading.wait(120000)));
}

}
