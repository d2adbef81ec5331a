/*
 * Sends requests through a control router to a provider registered on it, and checks admission,
 * cancellation and deadlines. Calls come from worker threads while the GUI thread is blocked, so
 * accepted requests stay queued and refusals are already logged when the threads are joined.
 * Waiting afterwards lets the GUI thread run the queue. A recording subclass shows whether an
 * action ran at all, and a locked log collects the completions from both sides.
 */
#include "control/control_router.h"
#include "tests/text/text_document_control_fixture.h"

#include <QMutex>

#include <stdexcept>
#include <thread>

namespace text_test {
namespace {

using qvx::QVX_control_result;

// 60 × 1,000,000,000 ns, the deadline for calls that do not set their own.
constexpr quint64 minute_ns = 60'000'000'000ULL;

// Counts the actions that really run, and can make them throw.
class Recording_control : public QVX_text_document_control {
public:
    using QVX_text_document_control::QVX_text_document_control;

    QVX_control_result execute(const QString& action, const QVariantMap& arguments, Deadline deadline,
                               const Accept_function& accept) override
    {
        // Counted before the throw, so a failing action still counts as a run.
        ++runs;
        if (throwing)
            throw std::runtime_error("action failed");
        return QVX_text_document_control::execute(action, arguments, deadline, accept);
    }

    int runs = 0;
    bool throwing = false;
};

// Completions arrive on the calling threads (refusals) and on the GUI thread (answers).
class Result_log {
public:
    qvx::QVX_control_completion sink()
    {
        // The completion keeps a pointer to this log, so the log must outlive every request that
        // was given its sink.
        return [this](QVX_control_result result) {
            QMutexLocker lock(&m_mutex);
            m_results.append(std::move(result));
        };
    }

    QList<QVX_control_result> results() const
    {
        // Returns a copy made under the lock, so callers can walk the list while other threads
        // still append. `size` and `count` go through here for the same reason.
        QMutexLocker lock(&m_mutex);
        return m_results;
    }

    qsizetype size() const { return results().size(); }

    qsizetype count(const QString& code) const
    {
        // Passing a default-constructed code counts the results that carry no error.
        qsizetype n = 0;
        for (const QVX_control_result& result : results())
            n += result.error_code == code ? 1 : 0;
        return n;
    }

private:
    mutable QMutex m_mutex;
    QList<QVX_control_result> m_results;
};

class Text_document_control_route_test : public Control_fixture {
protected:
    void SetUp() override
    {
        Control_fixture::SetUp();
        // The plain provider from the base fixture is destroyed before its replacement is built
        // and registered. `control` owns the new one; `recording` only observes it and dangles
        // once `control` is reset.
        control.reset();
        recording = new Recording_control(manager.get());
        control.reset(recording);
        ASSERT_TRUE(control->register_provider(router).ok());
        session = open_bytes("routed.txt", "routed text\n");
        ASSERT_NE(session, nullptr);
        read_arguments = {{"document_handle", handle(*session)}};
    }

    void call(Result_log& log, const QString& action, const QVariantMap& arguments,
              quint64 deadline_ns = minute_ns)
    {
        // A refusal reaches the log before this returns, on the calling thread. An accepted
        // request completes later.
        router.call_action_async(qvx::qvx_control_class_target("qvx.text_document", 0), action, arguments, {},
                                 {}, deadline_ns, log.sink());
    }

    // Requests from three threads at once while the GUI thread runs none of them.
    void call_concurrently(Result_log& log, int count)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                // Thread t sends requests t, t+3, t+6 and so on: 33 split as 11, 11, 11 and 32 as
                // 11, 11, 10. `t` is captured by value because the loop changes it while the
                // threads run.
                for (int i = t; i < count; i += 3)
                    call(log, "read_source", read_arguments);
            });
        // Joining blocks the GUI thread, so no queued action can start before this method returns.
        for (std::thread& thread : threads)
            thread.join();
    }

    qvx::QVX_control_router router;
    Recording_control* recording = nullptr;
    QVX_text_document_session* session = nullptr;
    QVariantMap read_arguments;
};

TEST_F(Text_document_control_route_test, the_thirty_third_request_in_flight_is_refused_until_slots_return)
{
    Result_log log;
    call_concurrently(log, 33);
    // 32 requests hold the slots and wait, so the only completion so far is the refusal of the one
    // left over.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.results().at(0).error_code, "backpressure");
    EXPECT_EQ(log.results().at(0).message, "Too many pending text-document requests.");
    EXPECT_EQ(recording->runs, 0);

    ASSERT_TRUE(sorvane::test::wait_until([&] { return log.size() == 33; }, 60000));
    EXPECT_EQ(log.count("backpressure"), 1);
    EXPECT_EQ(recording->runs, 32);
    // The size limit covers the refusal too, but only successful results have a source to compare.
    for (const QVX_control_result& result : log.results()) {
        if (result.ok) {
            EXPECT_EQ(result.payload.toMap().value("source"), "routed text\n");
        }
        EXPECT_LE(envelope_size(result), 32768);
    }

    // Completed requests gave their slots back: 32 are admitted again.
    Result_log again;
    call_concurrently(again, 33);
    EXPECT_EQ(again.size(), 1);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return again.size() == 33; }, 60000));
    EXPECT_EQ(again.count("backpressure"), 1);
    EXPECT_EQ(again.count(QString()), 32);
}

TEST_F(Text_document_control_route_test, a_throwing_action_answers_handler_failed_and_gives_its_slot_back)
{
    recording->throwing = true;
    Result_log log;
    // Exactly 32 requests fill every slot without a refusal, so each one reaches the throwing
    // action.
    call_concurrently(log, 32);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return log.size() == 32; }, 60000));
    EXPECT_EQ(log.count("handler_failed"), 32);
    EXPECT_EQ(log.results().at(0).message, "Text-document request failed.");

    recording->throwing = false;
    Result_log again;
    // A slot lost to an exception would show up here as more than one refusal.
    call_concurrently(again, 33);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return again.size() == 33; }, 60000));
    EXPECT_EQ(again.count("backpressure"), 1);
    EXPECT_EQ(again.count(QString()), 32);
}

TEST_F(Text_document_control_route_test, queued_requests_of_a_withdrawn_registration_are_cancelled_once)
{
    Result_log log;
    call_concurrently(log, 32);
    ASSERT_EQ(log.size(), 0);
    // Registering anew withdraws the old registration and cancels what it still holds.
    ASSERT_TRUE(control->register_provider(router).ok());
    // The cancellations are complete as soon as registering returns, before any event is
    // processed. Processing events afterwards must neither add a second completion nor run an
    // action.
    EXPECT_EQ(log.count("provider_unavailable"), 32);
    EXPECT_EQ(log.results().at(0).message, "Provider is no longer available.");
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 32);
    EXPECT_EQ(recording->runs, 0);

    // The cancelled tasks gave their slots back when they were dropped.
    Result_log again;
    call_concurrently(again, 33);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return again.size() == 33; }, 60000));
    EXPECT_EQ(again.count("backpressure"), 1);
    EXPECT_EQ(again.count(QString()), 32);

    // Two registrations still leave a single class entry. The comparison depends on the order of
    // the names and also shows that `replace_source` is not offered to routed callers.
    const QVariantList classes = router.discover().value("provider_classes").toList();
    ASSERT_EQ(classes.size(), 1);
    const QVariantMap entry = classes.at(0).toMap();
    EXPECT_EQ(entry.value("id"), "qvx.text_document");
    EXPECT_EQ(entry.value("owner").toMap().value("namespace"), "qvx.text_document.gui");
    QStringList actions;
    for (const QVariant& action : entry.value("actions").toList())
        actions.append(action.toMap().value("name").toString());
    EXPECT_EQ(actions, (QStringList{"add_bookmark", "list_bookmarks", "list_documents", "read_source",
                                    "remove_bookmark"}));
}

TEST_F(Text_document_control_route_test,
       a_provider_destroyed_before_its_tasks_run_answers_provider_unavailable)
{
    Result_log log;
    call_concurrently(log, 32);
    ASSERT_EQ(log.size(), 0);
    control.reset();
    // Destroying the provider answers all 32 queued requests on the spot. The event pass below
    // would expose a leftover task that completes one of them again.
    EXPECT_EQ(log.count("provider_unavailable"), 32);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 32);

    Result_log gone;
    // With no provider registered, the class target no longer resolves, and the call is refused at
    // once.
    call(gone, "read_source", read_arguments);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone.results().at(0).error_code, "unknown_class");
}

TEST_F(Text_document_control_route_test, a_second_provider_on_the_same_router_is_refused_its_namespace)
{
    {
        // The inner scope destroys the refused provider before the read below, which shows that
        // its destruction does not withdraw the first registration.
        QVX_text_document_control second(manager.get());
        const qvx::QVX_control_registration_result refused = second.register_provider(router);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error_code(), "duplicate_namespace");
    }

    // The refused provider is gone, and the first registration still answers.
    Result_log log;
    call(log, "read_source", read_arguments);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return log.size() == 1; }, 60000));
    EXPECT_TRUE(log.results().at(0).ok);
}

TEST_F(Text_document_control_route_test, a_deadline_passed_while_queued_never_runs_the_action)
{
    Result_log log;
    // One nanosecond has passed long before the GUI thread gets to the request. The empty log
    // shows that the call is still queued, so the expiry is found when its turn comes.
    call(log, "read_source", read_arguments, 1);
    ASSERT_EQ(log.size(), 0);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return log.size() == 1; }, 60000));
    EXPECT_EQ(log.results().at(0).error_code, "deadline_expired");
    EXPECT_EQ(log.results().at(0).message, "Request deadline expired.");
    EXPECT_EQ(recording->runs, 0);
}

TEST_F(Text_document_control_route_test, routed_calls_reach_only_the_declared_actions)
{
    Result_log log;
    // The arguments have the shape of a real edit, but the action name alone gets it refused on
    // the calling thread, without a wait.
    call(log, "replace_source",
         {{"document_handle", handle(*session)},
          {"expected_content_token", QVariantMap{{"binding_revision", "0"}, {"content_revision", "0"}}},
          {"source", "x"}});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.results().at(0).error_code, "unknown_action");
    EXPECT_EQ(recording->runs, 0);

    Result_log bad;
    // A window of 3 bytes could not hold a 4-byte UTF-8 scalar, so reading might never advance.
    // The read is refused for its arguments, whereas tests elsewhere use 4 successfully.
    call(bad, "read_source", {{"document_handle", handle(*session)}, {"max_bytes", 3}});
    ASSERT_TRUE(sorvane::test::wait_until([&] { return bad.size() == 1; }, 60000));
    EXPECT_EQ(bad.results().at(0).error_code, "bad_arguments");
}

}
}
