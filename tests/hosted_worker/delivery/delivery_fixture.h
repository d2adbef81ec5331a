#pragma once

// What the delivery tests share: the session's signals as one log in emission order with the thread of each,
// and the terminals and work records that stand in for a start, a close, a crash and a provider request.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace hosted_worker_test {

struct Logged_signal {
    QString text;
    QThread* thread = nullptr;
};

// Direct connections, so that each entry is written on the thread that emitted it.
class Signal_log {
public:
    explicit Signal_log(qvx::QVX_Hosted_worker_session* session);

    QStringList texts() const;
    std::vector<Logged_signal> entries() const;
    // The texts logged since the last call.
    QStringList take_texts();

private:
    void add(const QString& text);

    mutable std::mutex m_mutex;
    std::vector<Logged_signal> m_entries;
    std::size_t m_taken = 0;
    // The connections' receiver, last so that they end first: a session that outlives its log (a destructor
    // that publishes a terminal) no longer writes into it.
    QObject m_receiver;
};

// A start terminal in the session's backlog.
std::shared_ptr<qvx::Hosted_worker_lifecycle_terminal_state>
admitted_terminal(qvx::QVX_Hosted_worker_session& session, qvx::Hosted_worker_lifecycle_terminal_kind kind,
                  unsigned long long request_id);

qvx::QVX_Hosted_worker_start_result start_result(unsigned long long request_id,
                                                 qvx::QVX_Hosted_worker_start_outcome outcome,
                                                 qvx::QVX_Hosted_worker_start_failure_stage stage =
                                                     qvx::QVX_Hosted_worker_start_failure_stage::none);

qvx::QVX_Hosted_worker_close_result close_result(unsigned long long request_id,
                                                 qvx::QVX_Hosted_worker_close_outcome outcome);

// Runs the owner-delivery events queued for this thread until none is left.
void drain_deliveries();

}
