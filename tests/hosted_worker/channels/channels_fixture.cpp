#include "channels_fixture.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"

#include <QFile>
#include <QJsonDocument>

#include <stdlib.h>

#include <optional>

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
    // The session's host goes now, not only with the runtime's shutdown.
    if (session && qvx::Hosted_worker_session_test_access::state(*session).host_custody.record())
        Runtime::cleanup_hosted_worker_host(qvx::Hosted_worker_session_test_access::state(*session).host_custody,
                                            3000);
    session.reset();
    Runtime::shutdown();
    EXPECT_TRUE(hosted_worker_test::runtime_finalized());
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000))
        << "a process still carries " << marker_entry.toStdString();
}

void Channels_fixture::start(const char* plugin, QJsonObject payload)
{
    payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
    session->set_worker_dll_path(test_library(plugin));
    session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(start_session(), QString());
}

QString Channels_fixture::start_session()
{
    std::optional<qvx::QVX_Hosted_worker_start_result> result;
    const QMetaObject::Connection connection =
        QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::start_finished, session.get(),
                         [&result](const qvx::QVX_Hosted_worker_start_result& finished) { result = finished; });
    if (!session->start_async()) {
        QObject::disconnect(connection);
        return session->last_error();
    }
    const bool finished = sorvane::test::wait_until([&result] { return result.has_value(); }, 40000);
    QObject::disconnect(connection);
    if (!finished)
        return QStringLiteral("the start did not finish");
    return result->outcome == qvx::QVX_Hosted_worker_start_outcome::started ? QString() : result->error;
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
    // The session starts its host program with the runtime's arguments alone; the program in its place runs
    // the probe's scripted host with them.
    QFile program(tmpdir.filePath(QStringLiteral("scripted_host")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexec '" HOSTED_WORKER_PROBE "' scripted-host '" + answer_file.toUtf8() + "' \"$@\"\n");
    program.close();
    ASSERT_TRUE(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    session->set_host_executable_path(program.fileName());
    if (session->worker_dll_path().isEmpty())
        session->set_worker_dll_path(test_library("tp_minimal"));
    ASSERT_EQ(start_session(), QString());
}

int Channels_fixture::submit_text(const QByteArray& text)
{
    return session->submit_message(session->start_generation(), text, QStringLiteral("c1"), std::chrono::seconds(5))
        .code;
}


}
