/*
 * Drives run_process and Process_custody against an owner program that starts no workload and
 * sends whatever reports FAKE_OWNER_MODE asks for, so late, unconfirmed and false reports can be
 * produced on demand. The mode travels in the child's environment: through Process_options for a
 * run, and through the QProcess itself for a bare custody, where it has to be set before start. As
 * nothing is launched, the exit code 0 and the process ids seen here come from the fake owner, not
 * from /bin/true.
 */
#include "git/process_custody.h"
#include "git/process_run.h"

#include <QProcess>

#include <gtest/gtest.h>

// These tests sit beside a stand-in owner program (tests/git/process_fake_owner.cpp) that misbehaves as told.
namespace sorvane {
namespace {

// Copies the system environment first, since an environment given to a QProcess replaces the
// inherited one instead of adding to it.
QProcessEnvironment fake_owner_environment(const QString& mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_OWNER_MODE"), mode);
    return environment;
}

TEST(Process_runner_settling, outcomes_of_an_owner_that_settles_late_or_not_at_all)
{
    struct Case {
        const char* mode;
        const char* error_code;
        QString error;
        bool custody_settled;
    };
    // The first mode delays settlement by 2.5 s after the stop request, which outlasts the
    // runner's first wait but still settles. The codes join the prefix "true" to a fixed ending,
    // and the texts begin with the label.
    const Case cases[] = {
        {"slow_settlement", "true_custody_wait_expired",
         QStringLiteral(
             "Truth exceeded its initial native-cleanup wait. Its original process custody has now "
             "physically settled."),
         true},
        {"unconfirmed", "true_custody_unconfirmed",
         QStringLiteral("Truth lost its final process owner; descendant cleanup is unconfirmed."), false},
        // A settlement under another contract version cannot be trusted.
        {"old_contract", "true_custody_unconfirmed",
         QStringLiteral("Truth lost its final process owner; descendant cleanup is unconfirmed."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Process_options options;
        options.environment = fake_owner_environment(QString::fromLatin1(c.mode));
        options.label = QStringLiteral("Truth");
        options.error_prefix = QStringLiteral("true");
        const Git_process_result result = run_process(QStringLiteral("/bin/true"), {}, options);
        // The exit was reported before the settlement went wrong, so the state stays finished and
        // only succeeded and the error fields show the trouble.
        EXPECT_EQ(result.state, Process_result_state::finished);
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.exit_code, 0) << "the reported exit is kept";
        EXPECT_EQ(result.custody_settled, c.custody_settled);
        EXPECT_EQ(result.error_code, QString::fromLatin1(c.error_code));
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(Process_custody_owner_reports, an_identity_of_another_process_fails_the_start)
{
    QProcess process;
    process.setProcessEnvironment(fake_owner_environment(QStringLiteral("wrong_identity")));
    Process_custody custody(&process);
    ASSERT_TRUE(custody.usable());
    // The owner reports its own id as started and then confirms that id plus one, so the two
    // disagree.
    EXPECT_FALSE(custody.start(QStringLiteral("/bin/true"), {}, QIODevice::ReadWrite));
    EXPECT_FALSE(custody.finish_cleanup()) << "the refused start still settles";
}

TEST(Process_custody_owner_reports, a_settlement_of_another_contract_version_leaves_cleanup_unconfirmed)
{
    QProcess process;
    process.setProcessEnvironment(fake_owner_environment(QStringLiteral("old_contract")));
    Process_custody custody(&process);
    ASSERT_TRUE(custody.start(QStringLiteral("/bin/true"), {}, QIODevice::ReadWrite));
    // True means that cleanup stayed unconfirmed. The exit event before it carried the accepted
    // version, so the workload still counts as finished.
    EXPECT_TRUE(custody.finish_cleanup());
    EXPECT_TRUE(custody.workload_finished());
}

TEST(Process_custody_owner_reports, cancellation_while_waiting_for_the_identity_stops_at_once)
{
    QProcess process;
    process.setProcessEnvironment(fake_owner_environment(QStringLiteral("no_identity")));
    Process_custody custody(&process);
    // Cancelled as soon as the owner reported the start, so the wait for its confirmation is under way.
    custody.set_start_cancellation_predicate([&custody] { return custody.workload_started(); });
    EXPECT_FALSE(custody.start(QStringLiteral("/bin/true"), {}, QIODevice::ReadWrite));
    EXPECT_TRUE(custody.workload_started());
    EXPECT_FALSE(custody.finish_cleanup());
    // The fake owner echoes the grace it received before it sends its settlement, so the text is
    // already written when finish_cleanup returns.
    EXPECT_EQ(process.readAllStandardError(), "stop 0\n") << "a stop without grace was sent";
}

}
}
