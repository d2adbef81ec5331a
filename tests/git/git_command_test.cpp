#include "git/git_command.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Git_command, the_fixed_prefix_comes_before_the_arguments)
{
    EXPECT_EQ(
        git_command_arguments(QStringLiteral("/r"), {QStringLiteral("status")},
                              Git_credential_policy::non_interactive),
        (QStringList{"-c", "core.fsmonitor=", "-c", "credential.interactive=false", "-C", "/r", "status"}));
    EXPECT_EQ(git_command_arguments(QStringLiteral("/r"), {}, Git_credential_policy::interactive),
              (QStringList{"-c", "core.fsmonitor=", "-c", "credential.interactive=true", "-C", "/r"}));
    // The repository and the arguments are separate list entries, never joined or quoted.
    EXPECT_EQ(git_command_arguments(QStringLiteral("/a b;$(x)"),
                                    {QStringLiteral("--"), QStringLiteral("a b")},
                                    Git_credential_policy::non_interactive)
                  .mid(5),
              (QStringList{"/a b;$(x)", "--", "a b"}));
}

TEST(Git_command, the_environment_drops_redirecting_variables_and_pins_prompts)
{
    const test::Scoped_environment_variable git_dir("GIT_DIR", QByteArray("/elsewhere"));
    const test::Scoped_environment_variable count("GIT_CONFIG_COUNT", QByteArray("1"));
    const test::Scoped_environment_variable key0("GIT_CONFIG_KEY_0", QByteArray("k"));
    const test::Scoped_environment_variable value255("GIT_CONFIG_VALUE_255", QByteArray("v"));
    const test::Scoped_environment_variable key256("GIT_CONFIG_KEY_256", QByteArray("kept"));
    const test::Scoped_environment_variable global("GIT_CONFIG_GLOBAL", QByteArray("/kept/config"));
    const test::Scoped_environment_variable external("GIT_EXTERNAL_DIFF", QByteArray("/bin/evil"));
    const test::Scoped_environment_variable locks("GIT_OPTIONAL_LOCKS", QByteArray("1"));
    const test::Scoped_environment_variable prompt("GIT_TERMINAL_PROMPT", QByteArray("1"));
    const test::Scoped_environment_variable gcm("GCM_INTERACTIVE", QByteArray("always"));

    const QProcessEnvironment quiet = git_process_environment(Git_credential_policy::non_interactive);
    for (const char* removed :
         {"GIT_DIR", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_255", "GIT_EXTERNAL_DIFF"})
        EXPECT_FALSE(quiet.contains(QLatin1String(removed))) << removed;
    EXPECT_EQ(quiet.value(QStringLiteral("GIT_CONFIG_KEY_256")), QStringLiteral("kept"));
    EXPECT_EQ(quiet.value(QStringLiteral("GIT_CONFIG_GLOBAL")), QStringLiteral("/kept/config"));
    EXPECT_EQ(quiet.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
    EXPECT_EQ(quiet.value(QStringLiteral("GIT_OPTIONAL_LOCKS")), QStringLiteral("0"));
    EXPECT_EQ(quiet.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
    EXPECT_EQ(quiet.value(QStringLiteral("GCM_INTERACTIVE")), QStringLiteral("never"));

    const QProcessEnvironment asking = git_process_environment(Git_credential_policy::interactive);
    EXPECT_EQ(asking.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("1"));
    EXPECT_FALSE(asking.contains(QStringLiteral("GCM_INTERACTIVE")));
    EXPECT_FALSE(asking.contains(QStringLiteral("GIT_DIR")));
}

TEST(Git_command, resolved_git_program_follows_the_path)
{
    const std::optional<QString> installed = resolved_git_program({});
    ASSERT_TRUE(installed.has_value());
    EXPECT_TRUE(installed->startsWith(QLatin1Char('/')));
    EXPECT_FALSE(resolved_git_program([] { return true; }).has_value());

    const test::Script_directory empty;
    const test::Scoped_environment_variable path("PATH", empty.path().toUtf8());
    EXPECT_FALSE(resolved_git_program({}).has_value());
}

}
}
