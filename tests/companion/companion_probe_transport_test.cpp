/*
 * Runs two copies of the probe against each other: one serves for the length of a test while
 * others connect to it and exit. The server's printed lines are read in step with the clients, so
 * a check can tell what reached the server as well as what the client reported. The server must be
 * started and its port read before a URL can be built. What remains after it is stopped proves
 * that nothing else arrived.
 */
#include "probe_test_support.h"
#include "websocket_test_support.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::run_probe;

const QString k_installation_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");

// The probe's server, read line by line; it ends when its standard input closes.
class Serving_probe {
public:
    // Waits for the port line, so the server is listening once construction ends. If it failed to
    // start, the missing member leaves the port at 0, which the test asserts against.
    explicit Serving_probe(const QString& host)
    {
        const test::Test_certificate& certificate = test::shared_test_certificate();
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/companion_probe"),
                       {QStringLiteral("serve"), certificate.certificate_path, certificate.key_path,
                        QStringLiteral("--host"), host});
        port_ = next_line().value(QLatin1String("port")).toInt();
    }

    // Closing the input is the normal way to stop the server, and killing it is the fallback after
    // 30 seconds. After finish has run, the process has normally ended already.
    ~Serving_probe()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000))
            process_.kill();
    }

    int port() const { return port_; }

    // Blocks until a whole line is there, as one read may bring part of a line. An empty object
    // stands for a timeout or an ended process; the 30 seconds apply to each wait, not to the
    // whole call.
    QJsonObject next_line()
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(30000))
                return {};
        }
        return QJsonDocument::fromJson(process_.readLine()).object();
    }

    // Closes standard input and gives back every line written after the ones already read.
    QList<QJsonObject> finish()
    {
        // The wait comes before the reading, so lines written up to the exit are included. The
        // exit code is also valid only after the process has ended.
        process_.closeWriteChannel();
        process_.waitForFinished(30000);
        QList<QJsonObject> lines;
        while (process_.canReadLine())
            lines.append(QJsonDocument::fromJson(process_.readLine()).object());
        exit_code_ = process_.exitCode();
        return lines;
    }

    int exit_code() const { return exit_code_; }

private:
    QProcess process_;
    int port_ = 0;
    int exit_code_ = -1;
};

class Companion_probe_transport : public testing::TestWithParam<const char*> {};

// One server meets three clients: the right pin, a wrong pin and a pin of the wrong length. The
// first two reach it over the network, the third is refused beforehand.
TEST_P(Companion_probe_transport, a_pinned_connect_reaches_the_served_companion_path_only_with_the_right_pin)
{
    const QString host = QLatin1String(GetParam());
    Serving_probe server(host);
    ASSERT_GT(server.port(), 0);
    // An IPv6 address needs brackets in a URL, or its colons would be confused with the one before
    // the port: "::1" becomes "[::1]".
    const QString authority = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    const QString url = QStringLiteral("wss://%1:%2/companion").arg(authority).arg(server.port());
    const QString pin = QString::fromLatin1(test::shared_test_certificate().sha256.toHex());

    const auto trusted = run_probe({QStringLiteral("connect"), url, k_installation_id, pin,
                                    QStringLiteral("--text"), QStringLiteral("hello")});
    EXPECT_EQ(trusted.exit_code, 0) << trusted.line.constData();
    EXPECT_EQ(trusted.line, QByteArray("{\"sent\":5,\"trusted\":true}\n"));
    EXPECT_EQ(server.next_line(), QJsonObject({{QStringLiteral("event"), QStringLiteral("connection")}}));
    EXPECT_EQ(server.next_line(),
              QJsonObject({{QStringLiteral("event"), QStringLiteral("text")}, {QStringLiteral("bytes"), 5}}));

    QString wrong_pin = pin;
    // Replaces the last of the 32 pin bytes, hex digits 62 and 63. If they are already "00" they
    // become "01", so the pin is sure to differ.
    wrong_pin.replace(62, 2, pin.endsWith(QLatin1String("00")) ? QStringLiteral("01") : QStringLiteral("00"));
    const auto mismatch = run_probe({QStringLiteral("connect"), url, k_installation_id, wrong_pin,
                                     QStringLiteral("--text"), QStringLiteral("never")});
    EXPECT_EQ(mismatch.exit_code, 1);
    EXPECT_EQ(mismatch.json.value(QLatin1String("reason")).toString(),
              QStringLiteral("the companion certificate does not match the trusted pin"));
    // 62 digits are 31 bytes, so the client refuses the pin before it connects. That is why this
    // run adds no connection line to the server's remaining output.
    const auto short_pin = run_probe({QStringLiteral("connect"), url, k_installation_id, pin.left(62)});
    EXPECT_EQ(short_pin.json.value(QLatin1String("reason")).toString(),
              QStringLiteral("the leaf certificate pin is invalid"));

    // The mismatched client got as far as the TLS handshake; its text never reached the server.
    const QList<QJsonObject> rest = server.finish();
    EXPECT_EQ(server.exit_code(), 0);
    EXPECT_EQ(rest,
              QList<QJsonObject>{QJsonObject({{QStringLiteral("event"), QStringLiteral("connection")}})});
}

INSTANTIATE_TEST_SUITE_P(Loopback, Companion_probe_transport, testing::Values("127.0.0.1", "::1"));

}
}
