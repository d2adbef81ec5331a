#pragma once

// Stands in for the start path's exit observation and the custody lease its completion arms, for a session
// whose start has neither yet: each time the session's worker starts, its host's custody is leased to the
// runtime and the host's exit is reported to the session, on its owner thread, as a crash of that start.

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "tests/hosted_worker/support/crash_test_access.h"

#include <corvix/detail/process/child_exit.h>

#include <QMetaObject>
#include <QString>

#include <sys/types.h>

namespace hosted_worker_test {

// What names the session's current host and start.
struct Host_identity {
    unsigned long long instance_id = 0;
    unsigned long long request_id = 0;
    unsigned long long generation = 0;
    QString name;
    pid_t pid = -1;
};

Host_identity current_host(qvx::QVX_Hosted_worker_session& session);

// Must go before its session: once destroyed it reports nothing more.
class Host_exit_relay {
public:
    explicit Host_exit_relay(qvx::QVX_Hosted_worker_session& session);
    Host_exit_relay(const Host_exit_relay&) = delete;
    Host_exit_relay& operator=(const Host_exit_relay&) = delete;
    ~Host_exit_relay();

    // The session's host gets the signal; false when there is none.
    bool signal_host(int signal_number) const;

private:
    void observe_started_host();

    qvx::QVX_Hosted_worker_session& session;
    QMetaObject::Connection started;
    QMetaObject::Connection stopping;
    corvix::Managed_child_exit_observation observation;
};

}
