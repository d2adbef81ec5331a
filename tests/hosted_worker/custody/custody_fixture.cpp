#include "custody_fixture.h"

#include "hosted_worker/hosted_worker_session_custody.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"

#include <stdlib.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;

char program_name[] = "hosted_worker_custody";
char* program_argv[] = {program_name, nullptr};

}

void Custody_fixture::SetUp()
{
    ASSERT_TRUE(tmpdir.isValid());
    // The value is copied into a string because the pointer getenv returns need not survive the
    // setenv below.
    if (const char* const tmpdir_before = getenv("TMPDIR"))
        previous_tmpdir = tmpdir_before;
    // The swarm's directory lies below TMPDIR: a host finds it only below the same one.
    ASSERT_EQ(setenv("TMPDIR", tmpdir.path().toLocal8Bit().constData(), 1), 0);
    ASSERT_TRUE(Runtime::initialize(1, program_argv, "hosted_worker_custody_" + marker.toStdString()));
    qvx::replace_hosted_worker_host_reap([this](const corvix::Managed_child_custody& host) {
        // A reap may come from another thread, such as the runtime's or a close task's, so the log
        // and the answers share one mutex.
        const std::lock_guard lock(mutex);
        // Logged before the answer is looked up, so a reap that is scripted to fail counts in
        // reaps() too.
        reaped.push_back(host.record().get());
        const auto answer = answers.find(host.record().get());
        return answer == answers.end() || answer->second;
    });
    session = std::make_unique<qvx::QVX_Hosted_worker_session>();
    using Session = qvx::QVX_Hosted_worker_session;
    QObject::connect(session.get(), &Session::phase_changed,
                     [this](qvx::QVX_Hosted_worker_session_phase phase) {
                         trace << QStringLiteral("phase %1").arg(int(phase));
                     });
    QObject::connect(session.get(), &Session::running_changed,
                     [this](bool running) { trace << QStringLiteral("running %1").arg(int(running)); });
    QObject::connect(session.get(), &Session::stopped, [this] { trace << QStringLiteral("stopped"); });
    QObject::connect(session.get(), &Session::last_error_changed,
                     [this] { trace << QStringLiteral("error ") + session->last_error(); });
    session->set_host_executable_path(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));
    session->set_host_environment_overrides(
        {QStringLiteral("QVX_TEST_RUN=") + marker, QStringLiteral("TMPDIR=") + tmpdir.path()});
}

void Custody_fixture::TearDown()
{
    // The session goes while its runtime is still up; its signal handlers write to the trace,
    // which outlives it.
    session.reset();
    {
        // The runtime's shutdown reaps every lease still armed, through the stand-in: it must succeed.
        const std::lock_guard lock(mutex);
        answers.clear();
    }
    Runtime::shutdown();
    EXPECT_TRUE(hosted_worker_test::runtime_finalized());
    qvx::replace_hosted_worker_host_reap({});
    if (previous_tmpdir)
        setenv("TMPDIR", previous_tmpdir->c_str(), 1);
    else
        unsetenv("TMPDIR");
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000))
        << "a process still carries " << marker_entry.toStdString();
}

corvix::Managed_child_custody Custody_fixture::bare_host()
{
    return corvix::Managed_child_custody(std::make_shared<corvix::detail::Managed_child_custody_record>());
}

std::shared_ptr<Lease> Custody_fixture::lease_for(const corvix::Managed_child_custody& host, bool armed)
{
    const Runtime::Hosted_worker_native_recovery recovery = session->native_recovery();
    std::shared_ptr<Lease> lease = qvx::reserve_hosted_worker_custody_cleanup(&recovery, true);
    EXPECT_TRUE(lease);
    if (lease && armed)
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, host);
    return lease;
}

std::shared_ptr<Lease> Custody_fixture::run_host(const corvix::Managed_child_custody& host)
{
    std::shared_ptr<Lease> lease = lease_for(host, false);
    // The arming call below receives only the lease, so the host must already be in the session's
    // state.
    state().host_custody = host;
    session->arm_live_host_custody_cleanup(lease);
    state().host_instance_id = Runtime::make_process_instance_id();
    state().host_name =
        QString::fromStdString(Runtime::hosted_worker_host_name_for_instance(state().host_instance_id));
    // Nonzero, so that a test can see a cleanup reset it to 0.
    state().host_rpc_target.store(77);
    state().phase.store(int(qvx::QVX_Hosted_worker_session_phase::running));
    return lease;
}

void Custody_fixture::reap_answers(const corvix::Managed_child_custody& host, bool reaped_now)
{
    const std::lock_guard lock(mutex);
    answers[host.record().get()] = reaped_now;
}

std::vector<const void*> Custody_fixture::reaps() const
{
    // The copy is made under the lock, so a caller can compare it while later reaps are still
    // being logged.
    const std::lock_guard lock(mutex);
    return reaped;
}

}
