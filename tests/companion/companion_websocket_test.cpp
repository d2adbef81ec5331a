/*
 * Exercises the companion socket in-process against a local test server, with signal spies turning
 * its asynchronous results into checks. A pinned open must pass the target rules, the TLS version
 * check and the certificate comparison before the socket counts as trusted; until then sending
 * returns -1. Refusals made by the rules are signalled during the call itself, whereas later ones
 * need the event loop to run. The unencrypted loopback open is tested separately, as it has no pin
 * and reports no installation identity.
 */
#include "companion/companion_websocket.h"
#include "websocket_test_support.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Test_websocket_server;

// An upper bound for a single signal wait; a wait returns as soon as the signal arrives.
constexpr int k_wait_ms = 20000;
const QString k_installation_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");

// Builds a target that meets the endpoint and identity rules, so the pin, or a field the test
// changes afterwards, decides the outcome. The empty last member leaves the local address unset.
Companion_websocket_target target_for(const Test_websocket_server& server, const QByteArray& pin)
{
    return {server.url(QStringLiteral("/companion")), k_installation_id, pin, {}};
}

// Takes a copy and flips the lowest bit of its last byte, so the result differs from the pin
// whatever that byte was. The pin must not be empty. A difference at the very end also catches a
// comparison that stops early.
QByteArray with_last_byte_changed(QByteArray pin)
{
    pin[pin.size() - 1] = static_cast<char>(pin.back() ^ 0x01);
    return pin;
}

// The certificate check at the end guards the pinned tests: with a null certificate they would
// fail for a reason that has nothing to do with the socket.
TEST(Companion_websocket_tls, the_openssl_3_backend_is_the_active_one)
{
    ASSERT_TRUE(select_companion_tls_backend());
    EXPECT_EQ(QSslSocket::activeBackend(), QStringLiteral("openssl"));
    EXPECT_TRUE(QSslSocket::sslLibraryVersionString().startsWith(QStringLiteral("OpenSSL 3")))
        << QSslSocket::sslLibraryVersionString().toStdString();
    ASSERT_FALSE(test::shared_test_certificate().certificate.isNull());
}

// Ranges such as "1.2 or later" are refused too, since they describe a configuration and not the
// version a finished session actually uses.
TEST(Companion_websocket_tls, only_tls_1_2_and_1_3_sessions_are_accepted)
{
    EXPECT_TRUE(is_accepted_tls_session_protocol(QSsl::TlsV1_2));
    EXPECT_TRUE(is_accepted_tls_session_protocol(QSsl::TlsV1_3));
    // The old versions are deprecated names, and their refusal is what is checked here.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    for (const QSsl::SslProtocol protocol : {QSsl::TlsV1_0, QSsl::TlsV1_1, QSsl::DtlsV1_2,
                                             QSsl::UnknownProtocol, QSsl::TlsV1_2OrLater, QSsl::AnyProtocol})
        EXPECT_FALSE(is_accepted_tls_session_protocol(protocol)) << protocol;
    QT_WARNING_POP
}

// 2097152 bytes is 2 MiB, for a whole message and for a single frame alike.
TEST(Companion_websocket_tls, a_new_socket_starts_at_the_standard_message_limits)
{
    const Companion_websocket socket;
    EXPECT_EQ(socket.maximum_incoming_message_bytes(), 2097152u);
    EXPECT_EQ(socket.maximum_incoming_frame_bytes(), 2097152u);
}

class Companion_websocket_pinned : public testing::TestWithParam<const char*> {};

// Follows one connection from open to text in both directions, on IPv4 and IPv6 loopback.
TEST_P(Companion_websocket_pinned, the_right_pin_trusts_and_carries_text_both_ways)
{
    Test_websocket_server server(test::shared_test_certificate(), QHostAddress(QLatin1String(GetParam())));
    ASSERT_TRUE(server.listening());
    Companion_websocket socket;
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    QSignalSpy received(&socket, &Companion_websocket::text_message_received);
    QSignalSpy server_text(&server, &Test_websocket_server::text_received);
    QString error;
    ASSERT_TRUE(socket.open(target_for(server, test::shared_test_certificate().sha256), &error))
        << error.toStdString();
    // The open has only been started here, as the event loop has not run since. Sending must fail
    // with -1 and must not queue the text: the server's list further down contains just "hello".
    EXPECT_EQ(socket.send_text_message(QStringLiteral("early")), -1);
    ASSERT_TRUE(trusted.wait(k_wait_ms));
    EXPECT_EQ(socket.trusted_installation_id(), k_installation_id);
    // The return value is the number of bytes sent, 5 for "hello".
    EXPECT_EQ(socket.send_text_message(QStringLiteral("hello")), 5);
    ASSERT_TRUE(server_text.wait(k_wait_ms));
    EXPECT_EQ(server.texts, QList<QString>{QStringLiteral("hello")});
    // An assertion, because the next line takes the first element and an empty list would make
    // that invalid.
    ASSERT_EQ(server.accepted.size(), 1);
    server.accepted.first()->sendTextMessage(QStringLiteral("welcome"));
    ASSERT_TRUE(received.wait(k_wait_ms));
    EXPECT_EQ(received.first().first().toString(), QStringLiteral("welcome"));
}

// Checks the state of the socket before, during and after the rejection, then reuses the same
// socket with the right pin to show that a refusal leaves it usable.
TEST_P(Companion_websocket_pinned, a_pin_that_differs_in_its_last_byte_is_rejected_after_the_handshake)
{
    Test_websocket_server server(test::shared_test_certificate(), QHostAddress(QLatin1String(GetParam())));
    ASSERT_TRUE(server.listening());
    Companion_websocket socket;
    // Values other than the defaults, so the checks can tell whether the rejection keeps the
    // limits that were set or puts the standard ones back.
    socket.set_maximum_incoming_message_bytes(4096);
    socket.set_maximum_incoming_frame_bytes(16384);
    QSignalSpy rejected(&socket, &Companion_websocket::trust_rejected);
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    QSignalSpy disconnected(&socket, &Companion_websocket::disconnected);
    quint64 message_limit_at_rejection = 0;
    quint64 frame_limit_at_rejection = 0;
    // Starts as connected, the opposite of what is expected, so the later check fails if the
    // handler never ran.
    QAbstractSocket::SocketState state_at_rejection = QAbstractSocket::ConnectedState;
    // Records what a receiver sees from inside the signal. By then the connection must already be
    // down and sending must fail, so a handler can't slip a text out to an untrusted server.
    QObject::connect(&socket, &Companion_websocket::trust_rejected, [&] {
        message_limit_at_rejection = socket.maximum_incoming_message_bytes();
        frame_limit_at_rejection = socket.maximum_incoming_frame_bytes();
        state_at_rejection = socket.state();
        EXPECT_EQ(socket.send_text_message(QStringLiteral("inside")), -1);
    });
    ASSERT_TRUE(socket.open(
        target_for(server, with_last_byte_changed(test::shared_test_certificate().sha256)), nullptr));
    EXPECT_EQ(socket.send_text_message(QStringLiteral("before")), -1);
    ASSERT_TRUE(rejected.wait(k_wait_ms));
    EXPECT_EQ(rejected.first().first().toString(),
              QStringLiteral("the companion certificate does not match the trusted pin"));
    // Together with the attempts before and during the signal, this covers each stage of a refused
    // open. None of the three texts may reach the server.
    EXPECT_EQ(socket.send_text_message(QStringLiteral("after")), -1);
    EXPECT_EQ(message_limit_at_rejection, 4096u);
    EXPECT_EQ(frame_limit_at_rejection, 16384u);
    EXPECT_EQ(state_at_rejection, QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(socket.trusted_installation_id().isEmpty());

    // The server saw the connection; a right open afterwards is the first text it ever gets.
    QSignalSpy server_text(&server, &Test_websocket_server::text_received);
    // Opens the same socket again without any reset between the two attempts.
    ASSERT_TRUE(socket.open(target_for(server, test::shared_test_certificate().sha256), nullptr));
    ASSERT_TRUE(trusted.wait(k_wait_ms));
    socket.send_text_message(QStringLiteral("first"));
    ASSERT_TRUE(server_text.wait(k_wait_ms));
    EXPECT_EQ(server.texts, QList<QString>{QStringLiteral("first")});
    // The rejected attempt must not show up as an ordinary disconnect, and the second connection
    // is still open. Code that listens for disconnected can therefore treat it as the end of a
    // connection that was trusted.
    EXPECT_EQ(disconnected.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, Companion_websocket_pinned, testing::Values("127.0.0.1", "::1"));

// One target that must be refused: the name labels a failing case, and the reason is the exact
// text expected. Only the length of the pin matters here, as these targets never get as far as a
// certificate.
struct Refused_target {
    const char* name;
    QString url;
    int pin_bytes;
    QString installation_id;
    QString reason;
};

TEST(Companion_websocket_refusals, targets_outside_the_rules_are_refused_before_any_connection)
{
    Test_websocket_server server(test::shared_test_certificate(), QHostAddress::LocalHost);
    ASSERT_TRUE(server.listening());
    const QString base = QStringLiteral("wss://127.0.0.1:%1").arg(server.port());
    const QString endpoint = QStringLiteral("the pinned companion endpoint is invalid");
    // Each entry breaks one rule and is otherwise well-formed, so the expected reason belongs to
    // that rule alone. Where possible the URLs carry the running server's port, so that a target
    // let through by mistake would find something to connect to.
    const Refused_target cases[] = {
        {"ws scheme", QStringLiteral("ws://127.0.0.1:%1/companion").arg(server.port()), 32, k_installation_id,
         endpoint},
        {"no port", QStringLiteral("wss://127.0.0.1/companion"), 32, k_installation_id, endpoint},
        {"port 0", QStringLiteral("wss://127.0.0.1:0/companion"), 32, k_installation_id, endpoint},
        {"trailing slash", base + QStringLiteral("/companion/"), 32, k_installation_id, endpoint},
        {"other path", base + QStringLiteral("/pair"), 32, k_installation_id, endpoint},
        {"query", base + QStringLiteral("/companion?x=1"), 32, k_installation_id, endpoint},
        {"fragment", base + QStringLiteral("/companion#x"), 32, k_installation_id, endpoint},
        {"user info", QStringLiteral("wss://user@127.0.0.1:%1/companion").arg(server.port()), 32,
         k_installation_id, endpoint},
        {"upper-case id", base + QStringLiteral("/companion"), 32, k_installation_id.toUpper(),
         QStringLiteral("the trusted installation identity is invalid")},
        {"31-byte pin", base + QStringLiteral("/companion"), 31, k_installation_id,
         QStringLiteral("the leaf certificate pin is invalid")},
        {"33-byte pin", base + QStringLiteral("/companion"), 33, k_installation_id,
         QStringLiteral("the leaf certificate pin is invalid")},
    };
    Companion_websocket socket;
    for (const Refused_target& refused : cases) {
        // A fresh spy for each case counts just that case's signal, although the socket is shared
        // by the whole loop.
        QSignalSpy rejected(&socket, &Companion_websocket::trust_rejected);
        QString error;
        const QByteArray pin(refused.pin_bytes, '\x5a');
        EXPECT_FALSE(socket.open({QUrl(refused.url), refused.installation_id, pin, {}}, &error))
            << refused.name;
        EXPECT_EQ(error, refused.reason) << refused.name;
        // The refusal arrives both as the returned error and as one signal, emitted before open
        // returns, so no wait is needed. This is an assertion because the next line reads the
        // first entry.
        ASSERT_EQ(rejected.size(), 1) << refused.name;
        EXPECT_EQ(rejected.first().first().toString(), refused.reason) << refused.name;
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << refused.name;
    }
    // The pairing path is its own: "/companion" is refused there.
    EXPECT_FALSE(socket.open_pairing({QUrl(base + QStringLiteral("/companion")),
                                      k_installation_id,
                                      test::shared_test_certificate().sha256,
                                      {}},
                                     nullptr));

    // The same base address with the pairing path is accepted by open_pairing. It also shows that
    // the refusals above left the socket in working order.
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    ASSERT_TRUE(socket.open_pairing(
        {QUrl(base + QStringLiteral("/pair")), k_installation_id, test::shared_test_certificate().sha256, {}},
        nullptr));
    ASSERT_TRUE(trusted.wait(k_wait_ms));
    // The pairing connection is the first one the server accepted, so none of the refused targets
    // got through to it.
    EXPECT_EQ(server.accepted.size(), 1);
}

TEST(Companion_websocket_refusals, a_connection_from_another_local_address_is_not_trusted)
{
    Test_websocket_server server(test::shared_test_certificate(), QHostAddress::LocalHost);
    ASSERT_TRUE(server.listening());
    Companion_websocket socket;
    QSignalSpy errors(&socket, &Companion_websocket::error_occurred);
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    Companion_websocket_target target = target_for(server, test::shared_test_certificate().sha256);
    target.local_address = QHostAddress(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(socket.open(target, nullptr));
    ASSERT_TRUE(errors.wait(k_wait_ms));
    EXPECT_EQ(errors.first().first().value<QAbstractSocket::SocketError>(),
              QAbstractSocket::SocketAddressNotAvailableError);
    EXPECT_EQ(trusted.size(), 0);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(socket.send_text_message(QStringLiteral("x")), -1);
}

// Stands in for a session this machine's OpenSSL will not negotiate.
class Old_protocol_websocket : public Companion_websocket {
protected:
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSsl::SslProtocol session_protocol() const override { return QSsl::TlsV1_1; }
    QT_WARNING_POP
};

// The pin is correct, so the protocol version is the one remaining ground for refusal. The reason
// text shows that the version check, not the pin check, made the decision.
TEST(Companion_websocket_refusals, a_session_below_tls_1_2_is_rejected_even_with_the_right_pin)
{
    Test_websocket_server server(test::shared_test_certificate(), QHostAddress::LocalHost);
    ASSERT_TRUE(server.listening());
    Old_protocol_websocket socket;
    QSignalSpy rejected(&socket, &Companion_websocket::trust_rejected);
    ASSERT_TRUE(socket.open(target_for(server, test::shared_test_certificate().sha256), nullptr));
    ASSERT_TRUE(rejected.wait(k_wait_ms));
    EXPECT_EQ(rejected.first().first().toString(),
              QStringLiteral("the companion TLS protocol is below the required version"));
}

TEST(Companion_websocket_loopback, only_the_loopback_companion_endpoint_is_opened_and_it_trusts_at_once)
{
    Test_websocket_server server(test::Test_certificate{}, QHostAddress::LocalHost);
    ASSERT_TRUE(server.listening());
    Companion_websocket socket;
    const QString port = QString::number(server.port());
    for (const QString& url :
         {QStringLiteral("wss://127.0.0.1:%1/companion").arg(port),
          QStringLiteral("ws://localhost:%1/companion").arg(port), QStringLiteral("ws://127.0.0.1/companion"),
          QStringLiteral("ws://127.0.0.1:%1/companion/").arg(port),
          QStringLiteral("ws://127.0.0.1:%1/pair").arg(port),
          QStringLiteral("ws://[::1]:%1/companion").arg(port),
          QStringLiteral("ws://127.0.0.1:%1/companion?credential=x").arg(port)}) {
        // The signal has to be there as soon as open_loopback returns, because the loop doesn't
        // wait for it. Exactly one is expected for each URL.
        QSignalSpy rejected(&socket, &Companion_websocket::trust_rejected);
        socket.open_loopback(QUrl(url));
        EXPECT_EQ(rejected.size(), 1) << url.toStdString();
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << url.toStdString();
    }
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    QSignalSpy pongs(&socket, &Companion_websocket::pong);
    // Sent while nothing is connected, so it must be dropped and not kept for the connection
    // opened next.
    socket.ping("untrusted");
    socket.open_loopback(server.url(QStringLiteral("/companion")));
    ASSERT_TRUE(trusted.wait(k_wait_ms));
    // Trusted here doesn't mean identified: without a pinned target there is no installation
    // identity to report, so it stays empty.
    EXPECT_TRUE(socket.trusted_installation_id().isEmpty());
    EXPECT_EQ(server.accepted.size(), 1);
    // Acts as a barrier: pings are answered in order on one connection, so an earlier "untrusted"
    // ping would have produced its pong first. A single pong carrying "barrier" shows that the
    // earlier one was never sent.
    socket.ping("barrier");
    ASSERT_TRUE(pongs.wait(k_wait_ms));
    EXPECT_EQ(pongs.size(), 1);
    EXPECT_EQ(pongs.first().at(1).toByteArray(), QByteArray("barrier"));
}

// The text is sent and the socket aborted without the event loop running in between, so the client
// has had no chance to deliver the text before the abort.
TEST(Companion_websocket_loopback, nothing_the_socket_delivers_after_abort_is_passed_on)
{
    Test_websocket_server server(test::Test_certificate{}, QHostAddress::LocalHost);
    ASSERT_TRUE(server.listening());
    Companion_websocket socket;
    QSignalSpy trusted(&socket, &Companion_websocket::trusted_connected);
    QSignalSpy texts(&socket, &Companion_websocket::text_message_received);
    QSignalSpy disconnected(&socket, &Companion_websocket::disconnected);
    socket.open_loopback(server.url(QStringLiteral("/companion")));
    ASSERT_TRUE(trusted.wait(k_wait_ms));
    server.accepted.first()->sendTextMessage(QStringLiteral("late"));
    socket.abort();
    // abort may emit disconnected before it returns. The spy's wait counts only signals that
    // arrive after it starts, so waiting without this check could time out on a signal already
    // recorded.
    if (disconnected.isEmpty()) {
        ASSERT_TRUE(disconnected.wait(k_wait_ms));
    }
    // Checked after the disconnect, when a text still on its way would have had its chance to be
    // delivered.
    EXPECT_EQ(texts.size(), 0);
    EXPECT_EQ(socket.send_text_message(QStringLiteral("x")), -1);
}

}
}
