#include "channels_fixture.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/support/event_wait.h"

#include <QFile>
#include <QJsonDocument>

#include <stdlib.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;

char program_name[] = "hosted_worker_channels";
char* program_argv[] = {program_name, nullptr};

}

void Channels_fixture::SetUp()
{
    ASSERT_TRUE(tmpdir.isValid());
    // The swarm's directory lies below TMPDIR: the host finds it only below the same one.
    ASSERT_EQ(setenv("TMPDIR", tmpdir.path().toLocal8Bit().constData(), 1), 0);
    ASSERT_TRUE(Runtime::initialize(1, program_argv, "hosted_worker_channels_" + marker.toStdString()));
    session->set_host_executable_path(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));
    session->set_host_environment_overrides(
        {QStringLiteral("QVX_TEST_RUN=") + marker, QStringLiteral("TMPDIR=") + tmpdir.path()});
}

void Channels_fixture::TearDown()
{
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    host.reset();
    if (scripted_host.record())
        Runtime::cleanup_hosted_worker_host(scripted_host, 3000);
    session.reset();
    Runtime::shutdown();
    EXPECT_TRUE(sorvane::test::wait_until([] {
        return Runtime::detail::admission_state() == Runtime::detail::Runtime_admission_state::finalized;
    }));
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000))
        << "a process still carries " << marker_entry.toStdString();
}

void Channels_fixture::start(const char* plugin, QJsonObject payload)
{
    payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
    session->set_worker_dll_path(test_library(plugin));
    session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(host->start(*session), QString());
}

QStringList Channels_fixture::journal_lines() const
{
    QFile journal(tmpdir.filePath(QStringLiteral("journal")));
    if (!journal.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Channels_fixture::run_against_scripted_host(const QString& answer_file)
{
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    const std::string probe = HOSTED_WORKER_PROBE;
    scripted_host = Runtime::spawn_hosted_worker_host(
        context, probe, {probe, "scripted-host", answer_file.toStdString()}, 20000,
        qvx::environment_overrides_to_std_strings(session->host_environment_overrides()));
    ASSERT_TRUE(scripted_host.record());
    const unsigned long long target = Runtime::resolve_hosted_worker_host_transceiver(context);
    ASSERT_NE(target, 0U);
    auto& state = qvx::Hosted_worker_session_direct_start::state(*session);
    state.start_generation.store(3);
    qvx::Hosted_worker_session_direct_start::mark_running(*session, target);
}

int Channels_fixture::submit_text(const QByteArray& text)
{
    return session->submit_message(session->start_generation(), text, QStringLiteral("c1"), std::chrono::seconds(5))
        .code;
}


}
