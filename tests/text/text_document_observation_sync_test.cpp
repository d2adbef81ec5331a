#include "tests/text/manager_fixture.h"

#include <QFutureWatcherBase>
#include <QPointer>

#include <functional>

namespace text_test {
namespace {

using sorvane::test::wait_until;
using namespace std::chrono_literals;

const QString unobserved = QStringLiteral("Document observation is unavailable: ");

class Observation_sync_test : public Manager_fixture {
protected:
    static qvx::filesystem_observation::Configuration quick()
    {
        qvx::filesystem_observation::Configuration configuration;
        configuration.document_interval = 20ms;
        return configuration;
    }

    // Checks of open documents run as watched jobs on the document pool, each watcher a child of the manager.
    int running_jobs() const { return int(manager->findChildren<QFutureWatcherBase*>().size()); }
};

// With room for one subscription taken by another manager, a document opens unobserved; once that room is
// free again, only a sync of the observations can subscribe it, and each of these operations must sync.
TEST_F(Observation_sync_test, reopening_saving_and_discarding_retry_a_refused_observation)
{
    using Operation = std::function<void(QVX_text_document_session&)>;
    const std::pair<const char*, Operation> operations[] = {
        {"opened again",
         [&](QVX_text_document_session& session) {
             EXPECT_EQ(manager->create_or_activate_session(
                           session.file_path(), {}, QVX_text_document_manager::Requested_mode::editable,
                           false, false, true, std::nullopt, nullptr),
                       first_view(session));
         }},
        {"saved",
         [&](QVX_text_document_session& session) {
             append(session, "saved\n");
             EXPECT_TRUE(manager->save_text_document(session.document_id()));
         }},
        {"discarded",
         [&](QVX_text_document_session& session) {
             append(session, "dropped\n");
             EXPECT_TRUE(manager->discard_text_document(session.document_id()));
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(make_manager({}, observation_service(1)));
        QVX_text_document_manager holder;
        holder.set_default_recovery_directory(drafts());
        ASSERT_TRUE(holder.bind_document_observation(service, {}));
        QString held;
        QObject::connect(&holder, &QVX_text_document_manager::text_document_open_ready,
                         [&](const QString&, const QVariantMap& result) {
                             held = result.value(QStringLiteral("document_id")).toString();
                         });
        ASSERT_TRUE(holder.request_text_document_open(write(QStringLiteral("held.txt"), "held\n"))
                        .value(QStringLiteral("accepted"))
                        .toBool());
        ASSERT_TRUE(
            wait_until([&] { return !held.isEmpty() && service->statistics().subscriptions == 1; }, 60000));

        QPointer<QVX_text_document_session> session =
            open_document(write(QString::fromLatin1(name) + QStringLiteral(".txt"), "text\n"));
        ASSERT_TRUE(session);
        ASSERT_TRUE(wait_until([&] { return session->error_text().startsWith(unobserved); }, 60000));
        ASSERT_TRUE(holder.close_text_document(held));
        ASSERT_TRUE(wait_until([&] { return service->statistics().subscriptions == 0; }, 60000));
        ASSERT_TRUE(session->error_text().startsWith(unobserved)) << "nothing retried on its own";

        operation(*session);
        EXPECT_TRUE(wait_until(
            [&] { return session->error_text().isEmpty() && service->statistics().subscriptions == 1; },
            20000))
            << session->error_text().toStdString();
    }
}

// A change seen while a write is pending waits for it; when the write ends and the next one begins in the
// same turn, the waiting check must not run between them, and it runs once the writes are over.
TEST_F(Observation_sync_test, a_check_held_for_a_write_waits_out_a_write_that_follows_in_the_same_turn)
{
    ASSERT_NO_FATAL_FAILURE(make_manager(quick()));
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_until(
        [&] {
            const auto statistics = service->statistics();
            return statistics.subscriptions == 1 && statistics.deliveries > 0 &&
                   statistics.deliveries_in_flight == 0;
        },
        60000));
    session->set_write_pending(true);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("changed elsewhere\n");
    }
    ASSERT_TRUE(wait_until([&] { return service->statistics().deliveries_in_flight == 1; }, 60000))
        << "the change is held for the write";

    // The delivery is posted to the manager as it is handed out; events posted after it run after it.
    for (int round = 0; round < 2; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            manager.get(), [&] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(wait_until([&] { return reached; }, 60000));
    }
    run_deferred_deletes();
    const int jobs = running_jobs();
    {
        // A check started now stays running, so its watcher is still there to be counted.
        Pool_blocker blocker;
        session->set_write_pending(false);
        session->set_write_pending(true);
        EXPECT_EQ(running_jobs(), jobs) << "no check starts inside the write state's change";
        sorvane::test::pump_events(200);
        run_deferred_deletes();
        EXPECT_LE(running_jobs(), jobs) << "nor on a later turn while the next write is pending";
    }
    EXPECT_FALSE(session->changed_on_disk());

    session->set_write_pending(false);
    EXPECT_TRUE(wait_until([&] { return session->changed_on_disk(); }, 60000));
}

}
}
