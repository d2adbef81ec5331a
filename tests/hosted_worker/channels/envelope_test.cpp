// What a start takes from the session's properties: the envelope the worker receives (its payload kept or
// wrapped, the session id as text, the bridge keys only when complete, accepted by the host's own parser),
// and the host program and worker library it resolves, refusing a bare host name that nothing ships; and the
// probe's session command, which starts a worker the same way.
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_start_envelope.h"
#include "tests/hosted_worker/channels/channels_fixture.h"
#include "tests/hosted_worker/support/probe_lines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Hosted_worker_session;
using Access = qvx::Hosted_worker_session_test_access;

QJsonObject envelope_of(const QVX_Hosted_worker_session& session)
{
    return QJsonDocument::fromJson(session.build_start_payload_json().toUtf8()).object();
}

TEST(hosted_worker_channels_envelope, the_worker_payload_is_kept_as_an_object_or_wrapped_as_text)
{
    struct Case {
        QString payload;
        QJsonObject expected;
    };
    const Case cases[] = {
        {R"({"b":[1,2],"a":{"x":true}})", {{"a", QJsonObject{{"x", true}}}, {"b", QJsonArray{1, 2}}}},
        {R"(  {"a":1}  )", {{"a", 1}}},
        {R"([1,2])", {{"worker_payload", "[1,2]"}}},
        {"42", {{"worker_payload", "42"}}},
        {"plain words", {{"worker_payload", "plain words"}}},
        {R"({"a":1)", {{"worker_payload", R"({"a":1)"}}},
        {" \t\n ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        QVX_Hosted_worker_session session;
        session.set_worker_start_payload(c.payload);
        const QByteArray text = session.build_start_payload_json().toUtf8();
        const QJsonObject product = QJsonDocument::fromJson(text).object().value("product").toObject();
        EXPECT_EQ(product.value("name").toString(), "hosted_worker") << c.payload.toStdString();
        EXPECT_EQ(product.value("payload").toObject(), c.expected) << c.payload.toStdString();
        const qvx::Qvx_start_envelope_result parsed = qvx::parse_qvx_start_envelope(text);
        ASSERT_TRUE(parsed.ok) << c.payload.toStdString() << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.envelope.payload_json, QJsonDocument(c.expected).toJson(QJsonDocument::Compact));
        EXPECT_EQ(parsed.envelope.session_id, "1");
    }
}

TEST(hosted_worker_channels_envelope, the_framework_names_the_session_as_text_and_a_bridge_only_when_complete)
{
    QVX_Hosted_worker_session session;
    session.set_session_id(42);
    EXPECT_EQ(session.build_start_payload_json(),
              R"({"framework":{"session_id":"42","ui_bridge_name":""},)"
              R"("product":{"name":"hosted_worker","payload":{}}})");

    auto& state = Access::state(session);
    state.forwarding->set_bridge_identity({"qvx_provider_bridge_9", QString()});
    EXPECT_FALSE(envelope_of(session).value("framework").toObject().contains("provider_bridge_name"));
    state.forwarding->set_bridge_identity({QString(), QString(64, 'a')});
    EXPECT_FALSE(envelope_of(session).value("framework").toObject().contains("provider_bridge_token"));

    state.forwarding->set_bridge_identity({"qvx_provider_bridge_9", QString(64, 'a')});
    state.event_bridge_name = "qvx_hosted_worker_session_event_bridge_5";
    const QByteArray text = session.build_start_payload_json().toUtf8();
    EXPECT_EQ(QJsonDocument::fromJson(text).object().value("framework").toObject(),
              (QJsonObject{{"session_id", "42"},
                           {"ui_bridge_name", ""},
                           {"event_bridge_name", "qvx_hosted_worker_session_event_bridge_5"},
                           {"provider_bridge_name", "qvx_provider_bridge_9"},
                           {"provider_bridge_token", QString(64, 'a')}}));
    const qvx::Qvx_start_envelope_result parsed = qvx::parse_qvx_start_envelope(text);
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    EXPECT_EQ(parsed.envelope.session_id, "42");
}

TEST(hosted_worker_channels_envelope, the_library_is_checked_first_and_relative_paths_lie_beside_the_application)
{
    QVX_Hosted_worker_session session;
    QString host;
    QString library;
    session.set_host_executable_path("/nonexistent/host");
    EXPECT_FALSE(session.resolve_and_validate_paths(host, library));
    EXPECT_EQ(session.last_error(), "worker_dll_path is not set");
    EXPECT_EQ(host, "/nonexistent/host");

    const QDir application(QCoreApplication::applicationDirPath());
    QTemporaryFile beside(application.filePath("channels_worker_XXXXXX.so"));
    ASSERT_TRUE(beside.open());
    const QString relative = QFileInfo(beside.fileName()).fileName();
    session.set_worker_dll_path(relative);
    EXPECT_FALSE(session.resolve_and_validate_paths(host, library));
    EXPECT_EQ(library, application.filePath(relative));
    EXPECT_EQ(session.last_error(), "Host executable not found: /nonexistent/host");

    session.set_host_executable_path(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));
    EXPECT_TRUE(session.resolve_and_validate_paths(host, library));
    EXPECT_EQ(host, QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));

    session.set_worker_dll_path("missing_worker.so");
    EXPECT_FALSE(session.resolve_and_validate_paths(host, library));
    EXPECT_EQ(session.last_error(), "Worker DLL not found: " + application.filePath("missing_worker.so"));
}

// A copy of the probe alone in a directory tree has no host beside it, so the runtime's default is the bare
// program name, which a spawn would look up on PATH.
TEST(hosted_worker_channels_envelope, a_bare_host_name_is_taken_only_from_beside_the_application_or_its_lib)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QDir application(tree.filePath("a/b"));
    ASSERT_TRUE(QDir().mkpath(application.filePath("lib")));
    const QString probe = application.filePath("hosted_worker_probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(HOSTED_WORKER_PROBE), probe));
    // A program of that name on PATH must not be the one taken.
    ASSERT_TRUE(QDir().mkpath(tree.filePath("path")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), tree.filePath("path/qvx_hosted_worker_host")));

    // The probe's action lines.
    const auto run = [&](const QStringList& actions) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", tree.filePath("path") + ":" + environment.value("PATH"));
        environment.insert("TMPDIR", tree.path());
        process.setProcessEnvironment(environment);
        process.start(probe, QStringList{"session", "--host", "", "--package",
                                         QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal"}
                                 + actions);
        EXPECT_TRUE(process.waitForFinished(60000));
        QList<QJsonObject> lines;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.contains("action"))
                lines.append(object);
        }
        return lines;
    };
    EXPECT_EQ(run({"start"}), (QList<QJsonObject>{
                                  {{"action", "start"},
                                   {"admitted", false},
                                   {"last_error", "Host executable not found: qvx_hosted_worker_host"}}}));

    ASSERT_TRUE(QFile::copy(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), application.filePath("lib/qvx_hosted_worker_host")));
    EXPECT_EQ(run({"start", "wait=start_finished"}),
              (QList<QJsonObject>{{{"action", "start"}, {"admitted", true}, {"last_error", ""}},
                                  {{"action", "wait"}, {"signal", "start_finished"}, {"seen", true}}}));
}

TEST(hosted_worker_channels_envelope, the_probe_starts_a_worker_and_reports_the_sessions_signals)
{
    QTemporaryDir tmpdir;
    ASSERT_TRUE(tmpdir.isValid());
    QFile message(tmpdir.filePath("message"));
    ASSERT_TRUE(message.open(QIODevice::WriteOnly));
    message.write(R"(emit-json:{"a":1})");
    message.close();
    const QList<QJsonObject> lines = probe_lines(
        QStringLiteral(HOSTED_WORKER_PROBE),
        {"session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
         QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_inputs", "--session-id", "42", "--payload", "[1]",
         "envelope", "start", "wait=start_finished", "submit=" + message.fileName(), "sleep=300"},
        tmpdir.path());
    QList<QJsonObject> kept;
    for (const QJsonObject& line : lines) {
        if (line.contains("action") || line.value("signal") == "worker_event")
            kept.append(line);
    }
    ASSERT_EQ(kept.size(), 5) << testing::PrintToString(lines);
    const QJsonObject envelope = QJsonDocument::fromJson(kept[0].value("text").toString().toUtf8()).object();
    EXPECT_EQ(kept[0].value("action"), "envelope");
    EXPECT_EQ(envelope.value("framework").toObject().value("session_id"), "42");
    EXPECT_EQ(envelope.value("product").toObject().value("payload").toObject(), (QJsonObject{{"worker_payload", "[1]"}}));
    EXPECT_EQ(kept[1], (QJsonObject{{"action", "start"}, {"admitted", true}, {"last_error", ""}}));
    EXPECT_EQ(kept[2], (QJsonObject{{"action", "wait"}, {"signal", "start_finished"}, {"seen", true}}));
    EXPECT_EQ(kept[3], (QJsonObject{{"action", "submit"}, {"code", 0}, {"error", ""}}));
    // Every signal line says when it came, in milliseconds since the probe started.
    QJsonObject event = kept[4];
    EXPECT_GE(event.take("ms").toDouble(-1), 0);
    EXPECT_EQ(event, (QJsonObject{{"signal", "worker_event"},
                                  {"args", QJsonArray{"tp", "main", 3, 1.5, QJsonObject{{"a", 1}}}}}));
    // The last line, the hosts of the run, comes after the session's.
    EXPECT_TRUE(lines.last().contains("hosts"));
}

}
}
