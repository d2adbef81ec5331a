// The results that end start and close requests: how they are built from the host's custody and exit, which
// of several candidate results wins a terminal, that each terminal is published once, and the backlog of
// unpublished terminals a new request needs room in.
#include "delivery_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace hosted_worker_test {
namespace {

using namespace qvx;
using Kind = Hosted_worker_lifecycle_terminal_kind;
using Outcome = QVX_Hosted_worker_start_outcome;
using Stage = QVX_Hosted_worker_start_failure_stage;
using Terminal = std::shared_ptr<Hosted_worker_lifecycle_terminal_state>;

constexpr unsigned long long request = 41;

TEST(hosted_worker_delivery_results, a_start_result_reports_the_exit_only_when_one_was_given)
{
    struct Case {
        std::optional<process_exit_t> exit;
        bool exited;
        int code;
    };
    const Case cases[] = {
        {std::nullopt, false, 0},
        {process_exit_t{0, 9}, false, 0},
        {process_exit_t{1, 3}, true, 3},
        {process_exit_t{2, 9}, true, 9},
    };
    for (const Case& c : cases) {
        const QVX_Hosted_worker_start_result result =
            make_start_result(request, Outcome::failed, Stage::crash, {}, corvix::Managed_child_readiness_state::ready,
                              true, QStringLiteral("gone"), c.exit);
        EXPECT_EQ(result.host_exited, c.exited);
        EXPECT_EQ(result.host_exit_code, c.code);
        EXPECT_EQ(result.request_id, request);
        EXPECT_EQ(result.failure_stage, Stage::crash);
        EXPECT_EQ(result.readiness, corvix::Managed_child_readiness_state::ready);
        // No child in custody: nothing to dispose of.
        EXPECT_EQ(result.host_disposition, 0);
        EXPECT_EQ(result.error, QStringLiteral("gone"));
    }
}

TEST(hosted_worker_delivery_results, a_close_result_disposes_of_a_present_host_by_its_release)
{
    struct Case {
        bool present;
        bool settled;
        std::uint32_t release;
        int disposition;
    };
    const Case cases[] = {
        {false, true, 2, 0}, {true, true, 2, 1}, {true, false, 2, 2}, {true, true, 1, 2},
    };
    for (const Case& c : cases) {
        corvix::Managed_child_status status;
        status.readiness = corvix::Managed_child_readiness_state::ready;
        status.release = c.release;
        status.occurrences = 3;
        status.created = 2;
        status.exited = 1;
        status.failure.message = "kill failed";
        const QVX_Hosted_worker_close_result result =
            make_close_result(request, QVX_Hosted_worker_close_outcome::closed,
                              QVX_Hosted_worker_close_failure_stage::none, status, c.present, c.settled, QString());
        EXPECT_EQ(result.host_disposition, c.disposition) << c.present << c.settled << c.release;
        EXPECT_EQ(result.host_phase, 2);
        EXPECT_EQ(result.host_release_state, static_cast<int>(c.release));
        EXPECT_EQ(result.host_occurrences, 3u);
        EXPECT_EQ(result.host_native_statuses, 2u);
        EXPECT_EQ(result.host_native_status_2_count, 1u);
        EXPECT_EQ(result.host_status_error, QStringLiteral("kill failed"));
    }
}

TEST(hosted_worker_delivery_results, a_reserved_terminal_holds_its_destruction_results_and_two_publications)
{
    const Terminal terminal = reserve_lifecycle_terminal(Kind::close, request, 5);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->publication_sequence, 5u);
    EXPECT_EQ(terminal->destruction_start_result.outcome, Outcome::cancelled);
    EXPECT_EQ(terminal->destruction_close_result.outcome, QVX_Hosted_worker_close_outcome::failed);
    EXPECT_EQ(terminal->destruction_close_result.failure_stage, QVX_Hosted_worker_close_failure_stage::internal);
    EXPECT_EQ(terminal->destruction_close_result.host_disposition, 2);
    EXPECT_EQ(terminal->destruction_close_result.error,
              QStringLiteral("Hosted worker close did not complete before session destruction; cleanup authority "
                             "transferred to the runtime"));
    for (const auto& publication : {terminal->start_publication, terminal->close_publication}) {
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->events.size(), 9u);
        EXPECT_EQ(publication->close_terminal.lock(), terminal);
        EXPECT_TRUE(publication->start_terminal.expired());
    }
}

// One action on a start terminal and what it answers.
struct Action {
    const char* what;
    std::function<bool(QVX_Hosted_worker_session&, const Terminal&)> run;
    bool answer;
};

Action stage(Outcome outcome, bool answer, unsigned long long id = request)
{
    return {"stage", [=](auto& s, const Terminal& t) { return s.stage_start_result(t, start_result(id, outcome)); },
            answer};
}

Action arbitrate(Outcome outcome, bool answer, unsigned long long id = request)
{
    return {"arbitrate",
            [=](auto& s, const Terminal& t) { return s.arbitrate_start_result(t, start_result(id, outcome)); },
            answer};
}

Action publish()
{
    return {"publish", [](auto& s, const Terminal& t) { s.publish_start_result(t); return true; }, true};
}

TEST(hosted_worker_delivery_results, the_first_arbitration_wins_and_a_terminal_is_published_once)
{
    struct Case {
        const char* name;
        std::vector<Action> actions;
        QStringList published;
    };
    const QString failed = QStringLiteral("start_finished(41,1)");
    const QString cancelled = QStringLiteral("start_finished(41,2)");
    const QString started = QStringLiteral("start_finished(41,0)");
    const std::vector<Case> cases{
        {"the first of two arbitrations wins",
         {arbitrate(Outcome::failed, true), arbitrate(Outcome::cancelled, false), publish()}, {failed}},
        {"a staged result stands in when no final one comes", {stage(Outcome::started, true), publish()}, {started}},
        {"a staged result loses to a winning arbitration",
         {stage(Outcome::started, true), arbitrate(Outcome::cancelled, true), publish()}, {cancelled}},
        {"nothing is staged once settled",
         {arbitrate(Outcome::failed, true), stage(Outcome::started, false), publish()}, {failed}},
        {"a staged result may be replaced before settling",
         {stage(Outcome::started, true), stage(Outcome::failed, true), publish()}, {failed}},
        {"nothing to publish waits for a result",
         {publish(), arbitrate(Outcome::failed, true), publish()}, {failed}},
        {"publishing twice emits once", {arbitrate(Outcome::cancelled, true), publish(), publish()}, {cancelled}},
        {"a published terminal takes no more results",
         {arbitrate(Outcome::failed, true), publish(), stage(Outcome::started, false),
          arbitrate(Outcome::started, false), publish()},
         {failed}},
        {"another request's result is refused",
         {stage(Outcome::started, false, request + 1), arbitrate(Outcome::failed, false, request + 1), publish()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_Hosted_worker_session session;
        Signal_log log(&session);
        const Terminal terminal = admitted_terminal(session, Kind::start, request);
        for (const Action& action : c.actions)
            EXPECT_EQ(action.run(session, terminal), action.answer) << action.what;
        EXPECT_EQ(log.texts(), c.published);
        EXPECT_EQ(session.start_terminal(request) == nullptr, !c.published.isEmpty());
    }
}

TEST(hosted_worker_delivery_results, a_terminal_not_in_the_backlog_takes_nothing)
{
    QVX_Hosted_worker_session session;
    Signal_log log(&session);
    const Terminal outside = reserve_lifecycle_terminal(Kind::start, request, 0);
    admitted_terminal(session, Kind::start, request);
    // Same id, another object: the backlog's terminal is not this one.
    EXPECT_FALSE(session.stage_start_result(outside, start_result(request, Outcome::started)));
    EXPECT_FALSE(session.arbitrate_start_result(outside, start_result(request, Outcome::started)));
    session.publish_start_result(outside);
    EXPECT_TRUE(log.texts().isEmpty());
    EXPECT_FALSE(outside->settled.load());
}

TEST(hosted_worker_delivery_results, only_a_user_requested_close_emits_close_finished)
{
    for (const bool user_requested : {true, false}) {
        QVX_Hosted_worker_session session;
        Signal_log log(&session);
        const Terminal terminal = admitted_terminal(session, Kind::close, request);
        terminal->user_requested = user_requested;
        session.publish_close_result(terminal);
        EXPECT_TRUE(log.texts().isEmpty()) << "unsettled";
        EXPECT_FALSE(session.arbitrate_close_result(
            terminal, close_result(request + 1, QVX_Hosted_worker_close_outcome::closed)));
        EXPECT_TRUE(session.arbitrate_close_result(terminal,
                                                   close_result(request, QVX_Hosted_worker_close_outcome::failed)));
        EXPECT_FALSE(session.arbitrate_close_result(terminal,
                                                    close_result(request, QVX_Hosted_worker_close_outcome::closed)));
        session.publish_close_result(terminal);
        session.publish_close_result(terminal);
        EXPECT_EQ(log.texts(), user_requested ? QStringList{QStringLiteral("close_finished(41,1)")} : QStringList{});
        EXPECT_FALSE(session.close_terminal(request));
    }
}

TEST(hosted_worker_delivery_results, an_unpublished_terminal_keeps_the_session_identity)
{
    QVX_Hosted_worker_session session;
    const Terminal terminal = admitted_terminal(session, Kind::close, request);
    session.set_session_id(42);
    EXPECT_EQ(session.session_id(), 1u);
    session.arbitrate_close_result(terminal, close_result(request, QVX_Hosted_worker_close_outcome::closed));
    session.publish_close_result(terminal);
    session.set_session_id(42);
    EXPECT_EQ(session.session_id(), 42u);
}

TEST(hosted_worker_delivery_results, the_backlog_holds_two_unpublished_terminals_of_each_kind)
{
    const QString unavailable = QStringLiteral("Hosted worker lifecycle terminal backlog is unavailable");
    QVX_Hosted_worker_session session;
    const Terminal first = admitted_terminal(session, Kind::start, 1);
    admitted_terminal(session, Kind::start, 2);
    // The close backlog is its own.
    admitted_terminal(session, Kind::close, 3);

    QString refusal;
    const Terminal third = reserve_lifecycle_terminal(Kind::start, 4, 0);
    EXPECT_FALSE(session.admit_lifecycle_terminal(third, &refusal));
    EXPECT_EQ(refusal, unavailable);
    EXPECT_FALSE(session.start_terminal(4));

    session.arbitrate_start_result(first, start_result(1, Outcome::cancelled));
    session.publish_start_result(first);
    refusal.clear();
    EXPECT_TRUE(session.admit_lifecycle_terminal(third, &refusal)) << refusal.toStdString();

    session.delivery_registry()->cleanup_detach_in_progress = true;
    EXPECT_FALSE(session.admit_lifecycle_terminal(reserve_lifecycle_terminal(Kind::close, 5, 0), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Hosted worker cleanup detach is in progress"));
}

// An id already in the backlog keeps its terminal: a start says nothing of it, a close calls its terminal
// unavailable.
TEST(hosted_worker_delivery_results, a_terminal_whose_id_is_held_does_not_replace_it)
{
    const struct {
        Kind kind;
        const char* text;
    } cases[] = {
        {Kind::start, ""},
        {Kind::close, "Hosted worker close terminal reservation is unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QVX_Hosted_worker_session session;
        const Terminal held = admitted_terminal(session, c.kind, request);
        QString refusal = QStringLiteral("unchanged");
        EXPECT_FALSE(session.admit_lifecycle_terminal(reserve_lifecycle_terminal(c.kind, request, 0), &refusal));
        EXPECT_EQ(refusal.toStdString(), c.text);
        EXPECT_EQ(c.kind == Kind::start ? session.start_terminal(request) : session.close_terminal(request), held);
    }
}

}
}
