/*
 * Checks how disk changes, the document's own saves and refused subscriptions reach an open
 * session, by reading its changed-on-disk flag, its error text and the service's counters. Before
 * each test the fixture builds a manager with a 20 ms document interval; one test swaps it for a
 * manager whose service has room for a single subscription. Registrations and checks are
 * asynchronous, so every step that depends on one first waits in wait_until. Where a change must
 * land before pool work runs, Pool_blocker holds the pool until release().
 */
#include "tests/text/manager_fixture.h"

#include <QPointer>
#include <QTimer>

namespace text_test {
namespace {

using sorvane::test::wait_until;
using namespace std::chrono_literals;

// Deliveries come quickly here, so they interleave with the document's own writes.
class Observation_flow_test : public Manager_fixture {
protected:
    void SetUp() override
    {
        // A fatal failure in here stops GoogleTest from running the test body, so the tests can
        // use the manager without checking it.
        Manager_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(make_manager(quick()));
    }

    static qvx::filesystem_observation::Configuration quick()
    {
        qvx::filesystem_observation::Configuration configuration;
        configuration.document_interval = 20ms;
        return configuration;
    }

    // Truncates and rewrites the file under the same path; the bytes are flushed when `out` closes
    // on return. ASSERT_TRUE leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    static void overwrite(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Every delivery handed out so far has been settled and completed, and at least one came after `after`.
    bool deliveries_settled_since(unsigned long long after) const
    {
        // Both counters come from one snapshot. With `after` at 3, a fourth delivery must exist
        // and none be in flight; an in-flight count of 0 alone would also hold before the new
        // delivery was handed out.
        const auto statistics = service->statistics();
        return statistics.deliveries > after && statistics.deliveries_in_flight == 0;
    }

    // Latches the flag: a mark that is set and then cleared again still leaves `seen` true, where
    // a look at the end would miss it.
    static void record_true(QVX_text_document_session* session, bool* seen)
    {
        QObject::connect(session, &QVX_text_document_session::changed_on_disk_changed,
                         [session, seen] { *seen = *seen || session->changed_on_disk(); });
    }
};

TEST_F(Observation_flow_test, twenty_own_saves_while_deliveries_arrive_never_mark_the_document_changed)
{
    const QString file = write(QStringLiteral("a.txt"), "start\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    bool marked = false;
    record_true(session, &marked);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Taken before the save, so a delivery that the save causes counts as new even if it
        // arrives before the wait starts.
        const unsigned long long before = service->statistics().deliveries;
        append(*session, "line\n");
        const QVariantMap result = save(first_view(*session));
        ASSERT_TRUE(result.value(QStringLiteral("saved")).toBool())
            << result.value(QStringLiteral("error")).toString().toStdString();
        ASSERT_TRUE(wait_until([&] { return deliveries_settled_since(before); }, 60000));
        // The wait runs events that could delete the session; the QPointer would then be null, and
        // the next round must not dereference it.
        ASSERT_TRUE(session);
    }
    EXPECT_FALSE(marked);
    EXPECT_FALSE(session->changed_on_disk());
    EXPECT_TRUE(session->error_text().isEmpty()) << session->error_text().toStdString();
}

// A file that never stops changing is judged after its eighth differing sample rather than never.
TEST_F(Observation_flow_test, a_file_appended_to_every_50_ms_settles_while_it_still_grows)
{
    const QString file = write(QStringLiteral("log.txt"), "start\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    QTimer appender;
    QObject::connect(&appender, &QTimer::timeout, [&] {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write("more\n");
    });
    // The timer fires only while wait_until runs the event loop, so the appends interleave with
    // the checks.
    appender.start(50);
    EXPECT_TRUE(wait_until([&] { return session->changed_on_disk(); }, 60000));
    // The timer still running shows that the flag was set during the growth, not after the file
    // went quiet.
    EXPECT_TRUE(appender.isActive());
    appender.stop();
    EXPECT_TRUE(session->external_file_present());
}

TEST_F(Observation_flow_test, a_refused_subscription_is_shown_and_retried_at_the_next_sync)
{
    ASSERT_NO_FATAL_FAILURE(make_manager(quick(), observation_service(1)));
    QPointer<QVX_text_document_session> first = open_document(write(QStringLiteral("a.txt"), "a\n"));
    ASSERT_TRUE(first);
    // The first document must hold the only place before the second opens, or the second could
    // take it and never be refused.
    ASSERT_TRUE(wait_until([&] { return service->statistics().subscriptions == 1; }, 60000));
    QPointer<QVX_text_document_session> second = open_document(write(QStringLiteral("b.txt"), "b\n"));
    ASSERT_TRUE(second);
    const QString prefix = QStringLiteral("Document observation is unavailable: ");
    ASSERT_TRUE(wait_until([&] { return second->error_text().startsWith(prefix); }, 60000));
    // Either budget may be the one that refuses, so both causes are accepted once the prefix is
    // cut off.
    const QString cause = second->error_text().mid(prefix.size());
    EXPECT_TRUE(cause == QLatin1String("Observation subscription budget exhausted") ||
                cause == QLatin1String("Observation native registration and retirement budget exhausted"))
        << cause.toStdString();

    // Closing the first document frees the budget once its subscription is released on the pool; a sync
    // made before that may be refused again, so every sync while nothing is subscribed is a retry.
    ASSERT_TRUE(manager->close_text_document(first->document_id()));
    ASSERT_TRUE(wait_until(
        [&] {
            run_deferred_deletes();
            if (service->statistics().subscriptions == 0)
                manager->sync_external_change_observations();
            // A count of 1 alone could still be the first document's subscription, not yet
            // released; the cleared error text ties it to the second.
            return second->error_text().isEmpty() && service->statistics().subscriptions == 1;
        },
        60000));
    ASSERT_NO_FATAL_FAILURE(overwrite(second->file_path(), "changed\n"));
    EXPECT_TRUE(wait_until([&] { return second->changed_on_disk(); }, 60000))
        << "the retry observes the file";
}

TEST_F(Observation_flow_test, a_document_moved_by_save_as_is_observed_at_its_new_path)
{
    QPointer<QVX_text_document_session> session = open_document(write(QStringLiteral("old.txt"), "text\n"));
    ASSERT_TRUE(session);
    const QString moved = path(QStringLiteral("new.txt"));
    ASSERT_TRUE(save(first_view(*session), moved).value(QStringLiteral("saved")).toBool());
    ASSERT_EQ(session->file_path(), moved);
    ASSERT_NO_FATAL_FAILURE(overwrite(moved, "changed elsewhere\n"));
    EXPECT_TRUE(wait_until([&] { return session->changed_on_disk(); }, 60000));
}

// The registration waits on the pool; the file changes before anyone watches it. The first check after the
// registration still sees the change.
TEST_F(Observation_flow_test, a_change_made_while_the_registration_waits_is_seen_by_the_first_check)
{
    QPointer<QVX_text_document_session> session = open_document(write(QStringLiteral("old.txt"), "text\n"));
    ASSERT_TRUE(session);
    const QString moved = path(QStringLiteral("new.txt"));
    // Held before the save, so the registration for the new path cannot run until release() and
    // the overwrite is sure to come first. The save itself still completes while the pool is held.
    Pool_blocker blocker;
    ASSERT_TRUE(save(first_view(*session), moved).value(QStringLiteral("saved")).toBool());
    ASSERT_NO_FATAL_FAILURE(overwrite(moved, "changed before the registration ran\n"));
    blocker.release();
    EXPECT_TRUE(wait_until([&] { return session->changed_on_disk(); }, 60000));
}

TEST_F(Observation_flow_test, closing_a_document_while_its_check_waits_discards_the_check)
{
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    // Without this wait, the in-flight delivery counted below could be the one that follows the
    // registration instead of the one for the overwrite.
    ASSERT_TRUE(wait_until(
        [&] { return service->statistics().subscriptions == 1 && deliveries_settled_since(0); }, 60000))
        << "the first check after the registration is done";
    Pool_blocker blocker;
    ASSERT_NO_FATAL_FAILURE(overwrite(file, "changed\n"));
    ASSERT_TRUE(wait_until([&] { return service->statistics().deliveries_in_flight == 1; }, 60000));
    ASSERT_TRUE(manager->close_text_document(session->document_id()));
    blocker.release();
    // A delivery dropped without being completed would keep the in-flight count at 1, so both
    // counters have to return to 0.
    EXPECT_TRUE(wait_until(
        [&] {
            run_deferred_deletes();
            const auto statistics = service->statistics();
            return statistics.subscriptions == 0 && statistics.deliveries_in_flight == 0;
        },
        60000))
        << "the delivery is completed and the subscription released";
    EXPECT_TRUE(manager->open_text_document_ids().isEmpty());
}

}
}
