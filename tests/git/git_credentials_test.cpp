#include "git/git_credentials.h"
#include "git/secret_bytes.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/event_wait.h"
#include "tests/support/git_repository_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sorvane {
namespace {

Git_process_result failed_run(const QByteArray& standard_error, bool normal_exit = true)
{
    Git_process_result result;
    result.state = Process_result_state::finished;
    result.started = true;
    result.normal_exit = normal_exit;
    result.exit_code = normal_exit ? 128 : -1;
    result.standard_error = standard_error;
    return result;
}

TEST(Git_credentials, recognises_authentication_failures_only_on_failed_exits)
{
    EXPECT_TRUE(git_failure_reports_authentication_required(
        failed_run("fatal: could not read Username for 'https://example.com': terminal prompts disabled\n")));
    EXPECT_TRUE(
        git_failure_reports_authentication_required(failed_run("remote: Authentication failed for x")));
    EXPECT_FALSE(
        git_failure_reports_authentication_required(failed_run("remote: authentication failed for x")));
    EXPECT_FALSE(git_failure_reports_authentication_required(failed_run("could not read Username", false)));
    Git_process_result succeeded = failed_run("could not read Username");
    succeeded.succeeded = true;
    succeeded.exit_code = 0;
    EXPECT_FALSE(git_failure_reports_authentication_required(succeeded));
    Git_process_result timed_out = failed_run("could not read Username");
    timed_out.state = Process_result_state::timed_out;
    EXPECT_FALSE(git_failure_reports_authentication_required(timed_out));
}

TEST(Git_credentials, zero_bytes_overwrites_the_buffer_in_place)
{
    QByteArray secret("password=hunter2\n");
    const char* before = secret.constData();
    zero_bytes(secret);
    EXPECT_EQ(secret.constData(), before);
    EXPECT_EQ(secret, QByteArray(17, '\0'));
}

// A helper that records what it was asked and, when told to, answers with a password.
struct Fake_helper {
    explicit Fake_helper(const test::Git_repository_fixture& repository, bool answers)
    {
        const QByteArray log = scripts.path().toUtf8() + "/requests.log";
        QByteArray body = "cat >> '" + log + "'\necho '--' >> '" + log + "'\n";
        if (answers)
            body += "echo username=alice\necho password=hunter2-secret\n";
        helper = scripts.write_script(QStringLiteral("helper"), body);
        repository.git(
            {QStringLiteral("config"), QStringLiteral("credential.helper"), QStringLiteral("!") + helper});
    }

    QByteArray requests() const
    {
        QFile file(scripts.path() + QStringLiteral("/requests.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::Script_directory scripts;
    QString helper;
};

TEST(Git_credentials, distinct_helpers_reset_the_configured_list)
{
    test::Git_repository_fixture none;
    EXPECT_TRUE(distinct_credential_helper_arguments(none.path()).isEmpty());

    test::Git_repository_fixture repository;
    repository.git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("credential.helper"),
                    QStringLiteral("store")});
    repository.git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("credential.helper"),
                    QStringLiteral("store\r")});
    repository.git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("credential.helper"),
                    QStringLiteral("cache --timeout=60")});
    EXPECT_EQ(distinct_credential_helper_arguments(repository.path()),
              (QStringList{"-c", "credential.helper=", "-c", "credential.helper=store", "-c",
                           "credential.helper=cache --timeout=60"}));
}

TEST(Git_credentials, a_stored_answer_is_found_without_the_request_holding_a_secret)
{
    test::Git_repository_fixture repository;
    const Fake_helper helper(repository, true);

    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QStringLiteral("example.com"),
                                         QStringLiteral("alice"), {}),
              Git_credential_prompt_result::answered);
    const QByteArray asked = helper.requests();
    EXPECT_TRUE(asked.contains("protocol=https\n"));
    EXPECT_TRUE(asked.contains("host=example.com\n"));
    EXPECT_TRUE(asked.contains("username=alice\n"));
    EXPECT_FALSE(asked.contains("password")) << asked.toStdString();
}

TEST(Git_credentials, without_a_stored_answer_the_interactive_fill_runs_and_its_outcome_is_mapped)
{
    test::Git_repository_fixture repository;
    const Fake_helper helper(repository, false);
    // No terminal and a refusing askpass: the interactive fill exits with a failure status on its own.
    const test::Scoped_environment_variable askpass("GIT_ASKPASS", QByteArray("/bin/false"));
    const test::Scoped_environment_variable ssh_askpass("SSH_ASKPASS", std::nullopt);

    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QStringLiteral("example.com"), QString(), {}),
              Git_credential_prompt_result::declined);
    const QByteArray asked = helper.requests();
    EXPECT_FALSE(asked.contains("username=")) << asked.toStdString();
    EXPECT_FALSE(asked.contains("password"));

    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QString(), QString(), {}),
              Git_credential_prompt_result::unavailable);
    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QStringLiteral("example.com"), QString(),
                                         [] { return true; }),
              Git_credential_prompt_result::unavailable);
}

TEST(Git_credentials, values_that_would_add_request_lines_are_refused)
{
    test::Git_repository_fixture repository;
    const Fake_helper helper(repository, true);
    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QStringLiteral("example.com\nprotocol=http"),
                                         QString(), {}),
              Git_credential_prompt_result::unavailable);
    EXPECT_EQ(prompt_for_git_credentials(repository.path(), QStringLiteral("example.com"),
                                         QStringLiteral("alice\npassword=x"), {}),
              Git_credential_prompt_result::unavailable);
    EXPECT_TRUE(helper.requests().isEmpty());
}

TEST(Git_credentials, prompts_are_serialised_and_a_waiting_prompt_can_be_cancelled)
{
    test::Git_repository_fixture repository;
    test::Script_directory scripts;
    const QString marker = scripts.path() + QStringLiteral("/started");
    const QString release = scripts.path() + QStringLiteral("/release");
    // The first prompt's helper holds the lock until the test releases it.
    const QString slow = scripts.write_script(
        QStringLiteral("slow"), "touch '" + marker.toUtf8() + "'\nwhile [ ! -e '" + release.toUtf8() +
                                    "' ]; do sleep 0.05; done\necho username=a\necho password=b\n");
    repository.git(
        {QStringLiteral("config"), QStringLiteral("credential.helper"), QStringLiteral("!") + slow});

    std::atomic<Git_credential_prompt_result> first{Git_credential_prompt_result::unavailable};
    std::thread holder([&] {
        first = prompt_for_git_credentials(repository.path(), QStringLiteral("one.example"), QString(), {});
    });
    ASSERT_TRUE(test::wait_until([&] { return QFile::exists(marker); }, 20000));

    std::atomic<bool> give_up{false};
    std::atomic<int> asked{0};
    std::atomic<bool> second_done{false};
    Git_credential_prompt_result second = Git_credential_prompt_result::answered;
    std::thread waiter([&] {
        second = prompt_for_git_credentials(repository.path(), QStringLiteral("two.example"), QString(),
                                            [&give_up, &asked] {
                                                ++asked;
                                                return give_up.load();
                                            });
        second_done = true;
    });
    // A waiting prompt asks its cancel predicate after each failed attempt to take the prompt lock.
    EXPECT_TRUE(test::wait_until([&] { return asked.load() >= 2 || second_done.load(); }, 60000));
    EXPECT_FALSE(second_done.load());
    give_up = true;
    waiter.join();
    EXPECT_EQ(second, Git_credential_prompt_result::unavailable);

    QFile(release).open(QIODevice::WriteOnly);
    holder.join();
    EXPECT_EQ(first.load(), Git_credential_prompt_result::answered);
}

}
}
