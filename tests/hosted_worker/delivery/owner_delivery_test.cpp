// The session's one posted delivery event: whatever work waits, at most one event is queued, and the owner
// thread takes it in its order (phase publications, the close continuation, crashes, provider results, timeout
// retirement) without losing work whose event was turned to a more urgent kind, under a flood of every kind
// from eight threads while the session moves between threads, and without allocating after a decision.
#include "counting_allocator.h"
#include "delivery_fixture.h"
#include "hosted_worker/hosted_worker_destruction_terminals.h"
#include "tests/hosted_worker/support/crash_test_access.h"
#include "tests/hosted_worker/support/delivery_flood.h"
#include "tests/hosted_worker/support/queued_delivery_events.h"
#include "tests/hosted_worker/support/take_back.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>
#include <chrono>

namespace qvx {

struct Hosted_worker_session_test_access {
    static Hosted_worker_destruction_terminals retire(QVX_Hosted_worker_session& session)
    {
        return session.retire_owner_delivery_for_destruction();
    }
};

}

namespace hosted_worker_test {
namespace {

using namespace qvx;
using Phase = QVX_Hosted_worker_session_phase;
using Kind = Hosted_worker_lifecycle_terminal_kind;

// Work of every kind on one session, each noting its name when the owner thread takes it.
class Waiting_work {
public:
    explicit Waiting_work(QVX_Hosted_worker_session& session)
        : m_session(session), m_registry(*session.delivery_registry())
    {
        m_registry.retire_timeouts = [this](unsigned long long) { m_taken.append(QStringLiteral("retirement")); };
        // The phase publication's work is publishing its start.
        QObject::connect(&session, &QVX_Hosted_worker_session::start_finished, &session,
                         [this] { m_taken.append(QStringLiteral("phase")); });
        QObject::connect(&session, &QVX_Hosted_worker_session::crashed, &session,
                         [this] { m_taken.append(QStringLiteral("crash")); });
    }

    void phase()
    {
        const auto terminal = admitted_terminal(m_session, Kind::start, 1);
        m_session.arbitrate_start_result(terminal, start_result(1, QVX_Hosted_worker_start_outcome::started));
        const auto publication = terminal->start_publication;
        publication->step = phase_step::start_terminal;
        const std::lock_guard lock(m_registry.mutex);
        retain_phase_publication_locked(m_registry, publication);
        post_phase_delivery_event_locked(m_registry, *publication);
    }

    // `events`: how many of its reserved events the work has left when it is offered.
    void close(std::size_t events = 1)
    {
        offer(m_registry.close_continuation, QStringLiteral("close"), events);
    }
    void crash(std::size_t events = 16)
    {
        const std::shared_ptr<Hosted_worker_crash_delivery> delivery = crash_signals_delivery(m_session, {2, 9});
        delivery->events.resize(events);
        const std::lock_guard lock(m_registry.mutex);
        m_registry.crash_delivery = delivery;
        ensure_any_owner_delivery_event_locked(m_registry);
    }

    void provider(unsigned long long id)
    {
        auto entry = std::make_unique<Hosted_worker_provider_request_entry>();
        entry->request_id = id;
        entry->events.push_back(reserve_owner_delivery_event());
        entry->deliver = [this, id](unsigned long long) { m_taken.append(QStringLiteral("provider %1").arg(id)); };
        entry->result_ready = true;
        const std::lock_guard lock(m_registry.mutex);
        m_registry.provider_requests.emplace(QByteArray::number(id), std::move(entry));
        ensure_any_owner_delivery_event_locked(m_registry);
    }

    void retirement()
    {
        const std::lock_guard lock(m_registry.mutex);
        m_registry.timeout_retirement_generation = 3;
        m_registry.timeout_retirement_event = reserve_owner_delivery_event();
        ensure_any_owner_delivery_event_locked(m_registry);
    }

    QStringList taken() const { return m_taken; }

private:
    template <typename Work>
    void offer(std::shared_ptr<Work>& slot, const QString& name, std::size_t events)
    {
        auto work = std::make_shared<Work>();
        work->events = reserve_owner_delivery_events(events);
        work->deliver = [this, name](unsigned long long) { m_taken.append(name); };
        const std::lock_guard lock(m_registry.mutex);
        slot = work;
        ensure_any_owner_delivery_event_locked(m_registry);
    }

    QVX_Hosted_worker_session& m_session;
    Hosted_worker_provider_request_registry& m_registry;
    QStringList m_taken;
};

// A provider result that is ready, with its one event, delivered by `deliver`.
std::unique_ptr<Hosted_worker_provider_request_entry>
ready_provider_result(std::function<void(unsigned long long)> deliver)
{
    auto entry = std::make_unique<Hosted_worker_provider_request_entry>();
    entry->events.push_back(reserve_owner_delivery_event());
    entry->result_ready = true;
    entry->deliver = std::move(deliver);
    return entry;
}

// The thread some work ran on, looked for in the event loop for 10 s at most; null if it never ran.
QThread* thread_that_ran(const std::atomic<QThread*>& ran)
{
    sorvane::test::wait_until([&ran] { return ran.load() != nullptr; }, 10000);
    return ran.load();
}

// Takes the session back from the thread it was moved to, deletes it and ends that thread.
void delete_moved_session(QVX_Hosted_worker_session* session, QThread& target)
{
    take_back(session);
    delete session;
    target.quit();
    target.wait();
}

// Runs the owner's turns, then checks what was taken, with never more than one event queued and none left.
void expect_taken_through_one_event(QVX_Hosted_worker_session& session, const Queued_delivery_counter& counter,
                                    const Waiting_work& work, int turns, const QStringList& taken)
{
    for (int turn = 0; turn < turns; ++turn)
        drain_deliveries();
    EXPECT_EQ(work.taken(), taken);
    EXPECT_EQ(counter.max_queued(), 1);
    EXPECT_EQ(queued_delivery_events(&session), 0);
}

TEST(hosted_worker_delivery_events, waiting_work_of_every_kind_is_taken_in_order_through_one_event)
{
    struct Case {
        const char* name;
        std::function<void(Waiting_work&)> offer;
    };
    // Each order of arrival turns the posted event to a more urgent kind at a different point.
    const Case cases[] = {
        {"least urgent first",
         [](Waiting_work& w) {
             w.retirement();
             w.provider(7);
             w.crash();
             w.close();
             w.phase();
         }},
        {"most urgent first",
         [](Waiting_work& w) {
             w.phase();
             w.close();
             w.crash();
             w.provider(7);
             w.retirement();
         }},
        {"interleaved",
         [](Waiting_work& w) {
             w.provider(7);
             w.retirement();
             w.close();
             w.crash();
             w.phase();
         }},
    };
    const QStringList order{"phase", "close", "crash", "provider 7", "retirement"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_Hosted_worker_session session;
        auto* counter = new Queued_delivery_counter(&session);
        Waiting_work work(session);
        c.offer(work);
        EXPECT_EQ(queued_delivery_events(&session), 1);
        expect_taken_through_one_event(session, *counter, work, 10, order);
    }
}

TEST(hosted_worker_delivery_events, work_whose_event_a_more_urgent_kind_took_over_is_still_taken)
{
    struct Case {
        const char* name;
        std::function<void(Waiting_work&)> first;
        QString taken;
    };
    const Case cases[] = {
        {"close", [](Waiting_work& w) { w.close(); }, "close"},
        {"crash", [](Waiting_work& w) { w.crash(); }, "crash"},
        {"provider", [](Waiting_work& w) { w.provider(7); }, "provider 7"},
        {"retirement", [](Waiting_work& w) { w.retirement(); }, "retirement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_Hosted_worker_session session;
        Waiting_work work(session);
        c.first(work);
        work.phase();
        for (int turn = 0; turn < 4; ++turn)
            drain_deliveries();
        EXPECT_EQ(work.taken(), (QStringList{"phase", c.taken}));
    }
}

// A crash goes first in the turn of the less urgent kinds and ends that turn, as every crash delivery does when
// it ends; the work whose event was posted still has one to be announced with, also when the crash has spent
// all of its own events and has none to give.
TEST(hosted_worker_delivery_events, work_whose_event_a_crash_took_first_is_taken_after_the_crash)
{
    struct Case {
        const char* name;
        std::function<void(Waiting_work&)> first;
        std::size_t crash_events;
        QString taken;
    };
    const Case cases[] = {
        {"provider", [](Waiting_work& w) { w.provider(7); }, 16, "provider 7"},
        {"retirement", [](Waiting_work& w) { w.retirement(); }, 16, "retirement"},
        {"provider, crash without events", [](Waiting_work& w) { w.provider(7); }, 0, "provider 7"},
        {"retirement, crash without events", [](Waiting_work& w) { w.retirement(); }, 0, "retirement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_Hosted_worker_session session;
        auto* counter = new Queued_delivery_counter(&session);
        Waiting_work work(session);
        c.first(work);
        work.crash(c.crash_events);
        expect_taken_through_one_event(session, *counter, work, 4, (QStringList{"crash", c.taken}));
    }
}

// A close that has spent all of its events takes the turn of the event posted for less urgent work, which
// has none left either; that work is taken after the close.
TEST(hosted_worker_delivery_events, work_whose_turn_a_close_without_events_took_is_taken_after_the_close)
{
    struct Case {
        const char* name;
        std::function<void(Waiting_work&)> first;
        QString taken;
    };
    const Case cases[] = {
        {"provider", [](Waiting_work& w) { w.provider(7); }, "provider 7"},
        {"retirement", [](Waiting_work& w) { w.retirement(); }, "retirement"},
        // Its one event is the posted one.
        {"crash with its last event", [](Waiting_work& w) { w.crash(1); }, "crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_Hosted_worker_session session;
        auto* counter = new Queued_delivery_counter(&session);
        Waiting_work work(session);
        c.first(work);
        work.close(0);
        expect_taken_through_one_event(session, *counter, work, 4, (QStringList{"close", c.taken}));
    }
}

TEST(hosted_worker_delivery_events, provider_results_go_by_the_request_the_event_was_posted_for_first)
{
    QVX_Hosted_worker_session session;
    Waiting_work work(session);
    work.provider(4);
    work.provider(5);
    work.provider(6);
    drain_deliveries();
    ASSERT_EQ(work.taken().size(), 3);
    EXPECT_EQ(work.taken().front(), QStringLiteral("provider 4"));
}

TEST(hosted_worker_delivery_events, a_long_backlog_of_provider_results_drains_in_one_turn_in_linear_time)
{
    QVX_Hosted_worker_session session;
    Waiting_work work(session);
    constexpr int backlog = 40000;
    for (int id = 1; id <= backlog; ++id)
        work.provider(static_cast<unsigned long long>(id));
    const auto began = std::chrono::steady_clock::now();
    drain_deliveries();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(work.taken().size(), backlog);
    EXPECT_EQ(work.taken().front(), QStringLiteral("provider 1"));
    // Looking through the whole backlog again for each result took 16 s here; a look that stops at the first
    // ready result takes tens of milliseconds for all of them.
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(hosted_worker_delivery_events, a_retired_registry_posts_and_delivers_nothing)
{
    auto session = std::make_unique<QVX_Hosted_worker_session>();
    const auto registry = session->delivery_registry();
    session.reset();
    auto crash = std::make_shared<Hosted_worker_crash_delivery>();
    crash->events.push_back(reserve_owner_delivery_event());
    const std::lock_guard lock(registry->mutex);
    registry->crash_delivery = crash;
    ensure_any_owner_delivery_event_locked(*registry);
    EXPECT_FALSE(registry->event_posted);
    EXPECT_FALSE(registry->delivery_open);
    EXPECT_EQ(crash->events.size(), 1u);
}

TEST(hosted_worker_delivery_events, work_that_destroys_the_session_ends_the_turn)
{
    using Registry = Hosted_worker_provider_request_registry;
    struct Case {
        const char* name;
        std::function<void(QVX_Hosted_worker_session&, Registry&, std::function<void(unsigned long long)>)> offer;
        // Retirement is taken last: nothing less urgent could wait behind it.
        bool provider_waits_behind;
    };
    const Case cases[] = {
        {"crash",
         [](QVX_Hosted_worker_session& s, Registry& r, auto deliver) {
             r.crash_delivery = crash_signals_delivery(s, {2, 9});
             QObject::connect(&s, &QVX_Hosted_worker_session::crashed, &s, [deliver] { deliver(0); });
         },
         true},
        {"close",
         [](QVX_Hosted_worker_session&, Registry& r, auto deliver) {
             r.close_continuation = std::make_shared<Hosted_worker_close_continuation>();
             r.close_continuation->events.push_back(reserve_owner_delivery_event());
             r.close_continuation->deliver = std::move(deliver);
         },
         true},
        {"retirement",
         [](QVX_Hosted_worker_session&, Registry& r, auto deliver) {
             r.timeout_retirement_generation = 2;
             r.timeout_retirement_event = reserve_owner_delivery_event();
             r.retire_timeouts = std::move(deliver);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* session = new QVX_Hosted_worker_session;
        const QPointer<QVX_Hosted_worker_session> guard(session);
        Registry& registry = *session->delivery_registry();
        {
            const std::lock_guard lock(registry.mutex);
            // Stays waiting: the turn that destroyed the session takes nothing more.
            auto entry = ready_provider_result(
                [](unsigned long long) { ADD_FAILURE() << "taken after the session was destroyed"; });
            if (c.provider_waits_behind)
                registry.provider_requests.emplace("later", std::move(entry));
            c.offer(*session, registry, [session](unsigned long long) { delete session; });
            ensure_any_owner_delivery_event_locked(registry);
        }
        drain_deliveries();
        EXPECT_TRUE(guard.isNull());
    }
}

// A crash that has spent all of its events has none to resume with on the new thread either.
TEST(hosted_worker_delivery_events, work_waiting_when_the_session_moved_is_taken_on_its_new_thread)
{
    for (const std::size_t crash_events : {std::size_t{16}, std::size_t{0}}) {
        SCOPED_TRACE(crash_events);
        QThread target;
        target.start();
        auto* session = new QVX_Hosted_worker_session;
        Hosted_worker_provider_request_registry& registry = *session->delivery_registry();
        std::atomic<QThread*> provider_thread{nullptr};
        {
            const std::lock_guard lock(registry.mutex);
            // A slot on what the crash emits moves the session.
            registry.crash_delivery = crash_signals_delivery(*session, {2, 9});
            registry.crash_delivery->events.resize(crash_events);
            QObject::connect(session, &QVX_Hosted_worker_session::crashed, session,
                             [session, &target] { session->moveToThread(&target); });
            auto entry = ready_provider_result(
                [&provider_thread](unsigned long long) { provider_thread = QThread::currentThread(); });
            registry.provider_requests.emplace("waiting", std::move(entry));
            ensure_any_owner_delivery_event_locked(registry);
        }
        drain_deliveries();
        EXPECT_EQ(thread_that_ran(provider_thread), &target);
        delete_moved_session(session, target);
    }
}

TEST(hosted_worker_delivery_events, a_retirement_whose_event_went_to_a_provider_result_that_moved_the_session_is_taken)
{
    QThread target;
    target.start();
    auto* session = new QVX_Hosted_worker_session;
    Hosted_worker_provider_request_registry& registry = *session->delivery_registry();
    std::atomic<QThread*> retirement_thread{nullptr};
    registry.retire_timeouts = [&retirement_thread](unsigned long long) {
        retirement_thread = QThread::currentThread();
    };
    {
        const std::lock_guard lock(registry.mutex);
        // The retirement's own event is the one posted; the provider result goes first in its turn.
        registry.timeout_retirement_generation = 3;
        registry.timeout_retirement_event = reserve_owner_delivery_event();
        ensure_any_owner_delivery_event_locked(registry);
        auto entry =
            ready_provider_result([session, &target](unsigned long long) { session->moveToThread(&target); });
        registry.provider_requests.emplace("moving", std::move(entry));
        ensure_any_owner_delivery_event_locked(registry);
    }
    drain_deliveries();
    EXPECT_EQ(thread_that_ran(retirement_thread), &target);
    delete_moved_session(session, target);
}

TEST(hosted_worker_delivery_events, a_destroyed_session_lets_go_of_its_queued_publications)
{
    std::weak_ptr<Hosted_worker_phase_publication> watched;
    {
        QVX_Hosted_worker_session session;
        auto publication = std::make_shared<Hosted_worker_phase_publication>();
        publication->events = reserve_phase_delivery_events();
        publication->step = phase_step::stopped;
        Hosted_worker_provider_request_registry& registry = *session.delivery_registry();
        const std::lock_guard lock(registry.mutex);
        retain_phase_publication_locked(registry, publication);
        post_phase_delivery_event_locked(registry, *publication);
        watched = publication;
    }
    EXPECT_TRUE(watched.expired());
}

TEST(hosted_worker_delivery_events, destruction_takes_what_is_owed_without_allocating_and_runs_none_of_the_work)
{
    auto* session = new QVX_Hosted_worker_session;
    Signal_log log(session);
    Waiting_work work(*session);
    work.phase();
    work.close();
    work.crash();
    work.retirement();
    admitted_terminal(*session, Kind::start, 7);
    admitted_terminal(*session, Kind::close, 9);
    admitted_terminal(*session, Kind::close, 4);
    const auto registry = session->delivery_registry();

    begin_counting_allocations();
    const Hosted_worker_destruction_terminals owed = Hosted_worker_session_test_access::retire(*session);
    EXPECT_EQ(end_counting_allocations(), 0u);
    ASSERT_EQ(owed.start_terminal_count, 2u);
    EXPECT_EQ(owed.start_terminals[0]->request_id, 1u);
    EXPECT_EQ(owed.start_terminals[1]->request_id, 7u);
    ASSERT_EQ(owed.close_terminal_count, 2u);
    EXPECT_EQ(owed.close_terminals[0]->request_id, 4u);
    EXPECT_EQ(owed.close_terminals[1]->request_id, 9u);
    {
        const std::lock_guard lock(registry->mutex);
        EXPECT_EQ(registry->session, nullptr);
        EXPECT_FALSE(registry->event_posted);
        EXPECT_FALSE(registry->close_continuation);
        EXPECT_FALSE(registry->crash_delivery);
        EXPECT_EQ(registry->phase_queue_head, nullptr);
        EXPECT_EQ(registry->timeout_retirement_generation, 0u);
        EXPECT_EQ(registry->start_terminals.size(), 2u) << "publishing needs them in the backlog";
    }
    // The destruction itself publishes the starts, the chosen result and the cancellation; the retirement
    // closes no user asked for publish nothing; the close, crash and retirement work never runs.
    delete session;
    drain_deliveries();
    EXPECT_EQ(log.texts(), (QStringList{"start_finished(1,0)", "start_finished(7,2)"}));
    EXPECT_EQ(work.taken(), (QStringList{"phase", "phase"}));
}

TEST(hosted_worker_delivery_events, a_flood_of_every_kind_keeps_one_event_queued_and_the_order)
{
    Delivery_flood_options options;
    options.threads = 8;
    options.duration = std::chrono::milliseconds(2000);
    std::atomic<std::size_t> allocations{0};
    options.decision_begins = [] { begin_counting_allocations(); };
    options.decision_ends = [&allocations] { allocations += end_counting_allocations(); };
    // Only crashes change the phase, and they wait behind the flood of publications: a flood may give the
    // slots no phase change to move the session in, so another runs until one did.
    int moves = 0;
    for (int attempt = 0; attempt < 8 && moves == 0; ++attempt) {
        options.seed = 112 + static_cast<std::uint64_t>(attempt);
        const Delivery_flood_report report = run_delivery_flood(options);
        EXPECT_EQ(report.max_queued_events, 1);
        EXPECT_EQ(report.order_violations, 0);
        EXPECT_EQ(report.lost, 0);
        EXPECT_EQ(report.twice, 0);
        EXPECT_GT(report.delivered, 100);
        moves += report.moves;
    }
    EXPECT_GT(moves, 0);
    EXPECT_EQ(allocations.load(), 0u);
}

}
}
