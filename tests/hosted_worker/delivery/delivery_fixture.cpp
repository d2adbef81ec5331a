#include "delivery_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace hosted_worker_test {

using namespace qvx;

namespace {

QString text_of(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

}

Signal_log::Signal_log(QVX_Hosted_worker_session* session)
{
    using S = QVX_Hosted_worker_session;
    const auto direct = Qt::DirectConnection;
    QObject::connect(session, &S::phase_changed, &m_receiver,
                     [this](QVX_Hosted_worker_session_phase phase) {
                         add(QStringLiteral("phase_changed(%1)").arg(static_cast<int>(phase)));
                     },
                     direct);
    QObject::connect(session, &S::starting_changed, &m_receiver,
                     [this](bool on) { add(QStringLiteral("starting_changed(%1)").arg(text_of(on))); }, direct);
    QObject::connect(session, &S::running_changed, &m_receiver,
                     [this](bool on) { add(QStringLiteral("running_changed(%1)").arg(text_of(on))); }, direct);
    QObject::connect(session, &S::started, &m_receiver, [this] { add(QStringLiteral("started")); }, direct);
    QObject::connect(session, &S::stopped, &m_receiver, [this] { add(QStringLiteral("stopped")); }, direct);
    QObject::connect(session, &S::last_error_changed, &m_receiver,
                     [this, session] { add(QStringLiteral("last_error_changed(%1)").arg(session->last_error())); },
                     direct);
    QObject::connect(session, &S::start_finished, &m_receiver,
                     [this](const QVX_Hosted_worker_start_result& result) {
                         add(QStringLiteral("start_finished(%1,%2)")
                                 .arg(result.request_id)
                                 .arg(static_cast<int>(result.outcome)));
                     },
                     direct);
    QObject::connect(session, &S::close_finished, &m_receiver,
                     [this](const QVX_Hosted_worker_close_result& result) {
                         add(QStringLiteral("close_finished(%1,%2)")
                                 .arg(result.request_id)
                                 .arg(static_cast<int>(result.outcome)));
                     },
                     direct);
}

void Signal_log::add(const QString& text)
{
    const std::lock_guard lock(m_mutex);
    m_entries.push_back({text, QThread::currentThread()});
}

QStringList Signal_log::texts() const
{
    const std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const Logged_signal& entry : m_entries)
        texts.append(entry.text);
    return texts;
}

std::vector<Logged_signal> Signal_log::entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries;
}

QStringList Signal_log::take_texts()
{
    const std::lock_guard lock(m_mutex);
    QStringList texts;
    for (; m_taken < m_entries.size(); ++m_taken)
        texts.append(m_entries[m_taken].text);
    return texts;
}

std::shared_ptr<Hosted_worker_lifecycle_terminal_state>
admitted_terminal(QVX_Hosted_worker_session& session, Hosted_worker_lifecycle_terminal_kind kind,
                  unsigned long long request_id)
{
    auto terminal = reserve_lifecycle_terminal(kind, request_id, 0);
    QString refusal;
    EXPECT_TRUE(terminal && session.admit_lifecycle_terminal(terminal, &refusal)) << refusal.toStdString();
    return terminal;
}

QVX_Hosted_worker_start_result start_result(unsigned long long request_id, QVX_Hosted_worker_start_outcome outcome,
                                            QVX_Hosted_worker_start_failure_stage stage)
{
    return make_start_result(request_id, outcome, stage, {}, corvix::Managed_child_readiness_state::none, false,
                             QString(), std::nullopt);
}

QVX_Hosted_worker_close_result close_result(unsigned long long request_id, QVX_Hosted_worker_close_outcome outcome)
{
    return make_close_result(request_id, outcome, QVX_Hosted_worker_close_failure_stage::none, {}, false, false,
                             QString());
}

void drain_deliveries()
{
    QCoreApplication::sendPostedEvents(nullptr, hosted_worker_owner_delivery_event_type());
}

}
