/*
 * Exercises the server and client application channels over real TLS WebSocket connections on the
 * loopback interface. A test server with a shared certificate accepts the socket, a client opens
 * it with that certificate's hash as its pin, and a channel sits on one of the two ends. Signal
 * spies record what each end reports. They are attached before the step that triggers a signal,
 * and a wait is skipped where the signal may already have come. A server channel becomes ready
 * inside start(), while a client channel becomes ready once its connection is trusted and sends
 * only after start().
 */
#include "codec_test_support.h"
#include "companion/local_client_application_channel.h"
#include "companion/local_server_application_channel.h"
#include "websocket_test_support.h"

#include <QSignalSpy>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace sorvane::companion {
namespace {

using test::Test_websocket_server;

// The limit for a single spy wait. A wait returns at the first new signal and yields false only on
// timeout.
constexpr int k_wait_ms = 20000;
const QString k_installation_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");
const QString k_peer_id = QStringLiteral("8c0d7e55-2f1a-4c3b-a9e8-6d5f4b3a2c10");

// One well-formed binary record. It serves as the accepted message where records are allowed and
// as a refused one where they are not.
QByteArray valid_record()
{
    return test::binary_record(R"({"type":"event"})", QByteArray(16, 'a'));
}

// Settings for a server channel: an incoming limit of 2097152 bytes (2 MiB), then the close code
// and reason for a binary message that arrives while records are not allowed. The tests vary only
// the last value.
Local_server_application_channel_settings settings(bool allow_records)
{
    return {2097152, QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("binary_not_allowed"),
            allow_records};
}

// A trusted pinned client on one end, a server channel over the accepted socket on the other.
class Server_channel_fixture : public testing::Test {
protected:
    // Leaves the channel constructed but not started, so that a test can attach its spies or check
    // the state before start(). A failed assertion returns only from this helper, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void connect_pair(bool allow_records = true)
    {
        ASSERT_TRUE(server_.listening());
        QSignalSpy trusted(&client_, &Companion_websocket::trusted_connected);
        ASSERT_TRUE(client_.open({server_.url(QStringLiteral("/companion")),
                                  k_installation_id,
                                  test::shared_test_certificate().sha256,
                                  {}},
                                 nullptr));
        ASSERT_TRUE(trusted.wait(k_wait_ms));
        // The client may report trust before or after the server reports the accepted socket.
        // Waiting for a signal that has already been emitted would run into the timeout, so the
        // list is checked first.
        if (server_.accepted.isEmpty()) {
            ASSERT_TRUE(QSignalSpy(&server_, &Test_websocket_server::socket_accepted).wait(k_wait_ms));
        }
        channel_ = std::make_unique<Local_server_application_channel>(server_.accepted.first(), k_peer_id,
                                                                      settings(allow_records), true);
    }

    QWebSocket* server_socket() const { return server_.accepted.first(); }

    Test_websocket_server server_{test::shared_test_certificate(), QHostAddress::LocalHost};
    Companion_websocket client_;
    // Declared last and so destroyed first, before the client and server whose connection it uses.
    std::unique_ptr<Local_server_application_channel> channel_;
};

TEST_F(Server_channel_fixture, start_makes_it_ready_and_messages_flow_as_text_and_records)
{
    ASSERT_NO_FATAL_FAILURE(connect_pair());
    QSignalSpy ready(channel_.get(), &Companion_application_channel::application_ready);
    QSignalSpy messages(channel_.get(), &Companion_application_channel::application_message);
    // Nothing may be sent before start(), even though the socket underneath is already connected.
    EXPECT_FALSE(channel_->send_application_message("{}"));
    channel_->start();
    // Readiness is signalled inside start() itself, so no wait is needed.
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().first().toString(), k_peer_id);
    EXPECT_EQ(server_socket()->maxAllowedIncomingMessageSize(), 2097152u);

    QSignalSpy client_texts(&client_, &Companion_websocket::text_message_received);
    QSignalSpy client_binaries(&client_, &Companion_websocket::binary_message_received);
    // The accented letter takes two bytes in UTF-8. The comparison on the client shows that the
    // bytes are decoded as text and not passed on one by one.
    EXPECT_TRUE(channel_->send_application_message(QStringLiteral(u"{\"name\":\"é\"}").toUtf8()));
    EXPECT_TRUE(channel_->send_application_message(valid_record()));
    // A WebSocket keeps the order of its messages. The text was sent first, so it has to be there
    // once the binary message arrives.
    ASSERT_TRUE(client_binaries.wait(k_wait_ms));
    ASSERT_EQ(client_texts.size(), 1);
    EXPECT_EQ(client_texts.first().first().toString(), QStringLiteral(u"{\"name\":\"é\"}"));
    EXPECT_EQ(client_binaries.first().first().toByteArray(), valid_record());

    client_.send_text_message(QStringLiteral("{\"a\":1}"));
    client_.send_binary_message(valid_record());
    // One wait may return after the first of the two messages, so the loop goes on until both are
    // in.
    while (messages.size() < 2)
        ASSERT_TRUE(messages.wait(k_wait_ms));
    // Text and records come out through the same signal as bytes, in the order they were sent.
    EXPECT_EQ(messages.at(0).first().toByteArray(), QByteArray("{\"a\":1}"));
    EXPECT_EQ(messages.at(1).first().toByteArray(), valid_record());
}

TEST_F(Server_channel_fixture, invalid_utf8_and_disallowed_records_are_refused_without_sending_anything)
{
    ASSERT_NO_FATAL_FAILURE(connect_pair(false));
    channel_->start();
    QSignalSpy client_texts(&client_, &Companion_websocket::text_message_received);
    QSignalSpy client_binaries(&client_, &Companion_websocket::binary_message_received);
    // Byte ff never occurs in UTF-8, c3 opens a two-byte sequence that is cut off, and ed a0 80
    // encodes the surrogate D800, which UTF-8 forbids. The last entry is well formed and is
    // refused only because this channel does not allow records.
    for (const QByteArray& refused :
         {QByteArray("{\"a\":\"\xff\"}"), QByteArray("\xc3"), QByteArray("\xed\xa0\x80"), valid_record()}) {
        EXPECT_FALSE(channel_->send_application_message(refused)) << refused.toHex().toStdString();
        // An empty write queue shows that the refusal came before any part of the message was
        // handed to the socket.
        EXPECT_EQ(server_socket()->bytesToWrite(), 0);
    }
    // The channel stays usable after refusals. This message also acts as a marker: had a refused
    // text been sent, it would have arrived first and would be the first entry in the spy.
    EXPECT_TRUE(channel_->send_application_message("{\"after\":true}"));
    ASSERT_TRUE(client_texts.wait(k_wait_ms));
    EXPECT_EQ(client_texts.first().first().toString(), QStringLiteral("{\"after\":true}"));
    EXPECT_EQ(client_binaries.size(), 0);
}

TEST_F(Server_channel_fixture, publications_are_admitted_by_queue_size_and_writable_once_per_blocked_answer)
{
    ASSERT_NO_FATAL_FAILURE(connect_pair());
    EXPECT_FALSE(channel_->can_send_publication(1));
    channel_->start();
    EXPECT_TRUE(channel_->can_send_publication(262144));
    // A publication larger than 262144 bytes is still admitted while the queue is empty, so a
    // large one is not shut out for good.
    EXPECT_TRUE(channel_->can_send_publication(300000));

    QSignalSpy writable(channel_.get(), &Companion_application_channel::publication_writable);
    QSignalSpy client_texts(&client_, &Companion_websocket::text_message_received);
    // Control does not return to the event loop between this send and the wait below, so the
    // payload is still queued while the refusals are checked. With at least 262144 bytes waiting,
    // even 1 more byte is turned down.
    ASSERT_TRUE(channel_->send_publication_message(QByteArray(262144, 'p')));
    ASSERT_GE(server_socket()->bytesToWrite(), 262144);
    // Three refused questions in a row must lead to a single writable signal, not to three.
    EXPECT_FALSE(channel_->can_send_publication(1));
    EXPECT_FALSE(channel_->can_send_publication(300000));
    EXPECT_FALSE(channel_->can_send_publication(1));
    ASSERT_TRUE(writable.wait(k_wait_ms));
    // The signal comes only after the queue has drained to 65536 bytes or less, well under the
    // level that blocked, so a sender does not flip between blocked and writable with each small
    // write.
    EXPECT_LE(server_socket()->bytesToWrite(), 65536);
    ASSERT_TRUE(client_texts.wait(k_wait_ms));
    // Counted after the client has the whole message, which gives a surplus signal from the rest
    // of the draining time to appear.
    EXPECT_EQ(writable.size(), 1);
    EXPECT_TRUE(channel_->can_send_publication(300000));
}

// A pong repeats the payload of its ping, so the acknowledgement carries the nonce of the barrier
// it answers. Sending is reported inside the request, while the answer needs a round trip.
TEST_F(Server_channel_fixture, progress_barriers_are_pings_answered_by_pongs)
{
    ASSERT_NO_FATAL_FAILURE(connect_pair());
    channel_->start();
    QSignalSpy sent(channel_.get(), &Companion_application_channel::progress_barrier_sent);
    QSignalSpy acknowledged(channel_.get(), &Companion_application_channel::progress_barrier_ack);
    channel_->request_progress_barrier("nonce-1");
    EXPECT_EQ(sent.size(), 1);
    ASSERT_TRUE(acknowledged.wait(k_wait_ms));
    EXPECT_EQ(acknowledged.first().first().toByteArray(), QByteArray("nonce-1"));
}

// Pairs a reason given to close() with the WebSocket close code that the other end must then see.
struct Close_case {
    const char* reason;
    QWebSocketProtocol::CloseCode code;
};

TEST_F(Server_channel_fixture, close_uses_going_away_for_a_shutdown_and_policy_violation_otherwise)
{
    for (const Close_case& close_case :
         {Close_case{"server_shutdown", QWebSocketProtocol::CloseCodeGoingAway},
          Close_case{"credential_revoked", QWebSocketProtocol::CloseCodePolicyViolated}}) {
        // Closing ends the connection, so each case builds its own server and client and leaves
        // the fixture's pair unused.
        Test_websocket_server server(test::shared_test_certificate(), QHostAddress::LocalHost);
        Companion_websocket client;
        QSignalSpy trusted(&client, &Companion_websocket::trusted_connected);
        ASSERT_TRUE(client.open({server.url(QStringLiteral("/companion")),
                                 k_installation_id,
                                 test::shared_test_certificate().sha256,
                                 {}},
                                nullptr));
        ASSERT_TRUE(trusted.wait(k_wait_ms));
        if (server.accepted.isEmpty()) {
            ASSERT_TRUE(QSignalSpy(&server, &Test_websocket_server::socket_accepted).wait(k_wait_ms));
        }
        Local_server_application_channel channel(server.accepted.first(), k_peer_id, settings(true), false);
        channel.start();
        QSignalSpy closed(&channel, &Companion_application_channel::closed);
        QSignalSpy client_disconnected(&client, &Companion_websocket::disconnected);
        channel.close(QLatin1String(close_case.reason));
        // The first close decides. The later reason must appear neither at the client nor in the
        // closed signal, and must not cause a second one.
        channel.close(QStringLiteral("second"));
        ASSERT_TRUE(client_disconnected.wait(k_wait_ms));
        EXPECT_EQ(client.close_code(), close_case.code) << close_case.reason;
        EXPECT_EQ(client.close_reason(), QLatin1String(close_case.reason));
        // The two ends notice the disconnect in no fixed order, so the channel may have reported
        // it while the client was being waited for.
        if (closed.isEmpty()) {
            ASSERT_TRUE(closed.wait(k_wait_ms));
        }
        EXPECT_EQ(closed.size(), 1);
        EXPECT_EQ(closed.first().first().toString(), QLatin1String(close_case.reason));
        EXPECT_FALSE(channel.can_send());
    }
}

// Describes a binary message that the server channel must turn down and the reason it has to give
// for it.
struct Refusal_case {
    bool allow_records;
    QByteArray bytes;
    const char* reason;
};

TEST_F(Server_channel_fixture, a_refused_binary_message_closes_with_the_refusal_code_and_reason)
{
    // The first message fails although records are allowed, because its bytes do not form one. The
    // second is a proper record on a channel that does not allow any. The close code is the same
    // for both, so the reason alone tells them apart.
    const Refusal_case cases[] = {{true, QByteArray("not a record"), "invalid_protocol_message"},
                                  {false, valid_record(), "binary_not_allowed"}};
    for (const Refusal_case& refusal : cases) {
        Test_websocket_server server(test::shared_test_certificate(), QHostAddress::LocalHost);
        Companion_websocket client;
        QSignalSpy trusted(&client, &Companion_websocket::trusted_connected);
        ASSERT_TRUE(client.open({server.url(QStringLiteral("/companion")),
                                 k_installation_id,
                                 test::shared_test_certificate().sha256,
                                 {}},
                                nullptr));
        ASSERT_TRUE(trusted.wait(k_wait_ms));
        if (server.accepted.isEmpty()) {
            ASSERT_TRUE(QSignalSpy(&server, &Test_websocket_server::socket_accepted).wait(k_wait_ms));
        }
        Local_server_application_channel channel(server.accepted.first(), k_peer_id,
                                                 settings(refusal.allow_records), false);
        channel.start();
        QSignalSpy messages(&channel, &Companion_application_channel::application_message);
        QSignalSpy closed(&channel, &Companion_application_channel::closed);
        QSignalSpy client_disconnected(&client, &Companion_websocket::disconnected);
        client.send_binary_message(refusal.bytes);
        ASSERT_TRUE(client_disconnected.wait(k_wait_ms));
        EXPECT_EQ(client.close_code(), QWebSocketProtocol::CloseCodeDatatypeNotSupported);
        EXPECT_EQ(client.close_reason(), QLatin1String(refusal.reason));
        if (closed.isEmpty()) {
            ASSERT_TRUE(closed.wait(k_wait_ms));
        }
        EXPECT_EQ(closed.first().first().toString(), QLatin1String(refusal.reason));
        // A refused message closes the connection without ever being passed on as an application
        // message.
        EXPECT_EQ(messages.size(), 0);
    }
}

TEST_F(Server_channel_fixture, start_on_a_socket_that_already_went_away_closes_without_ready)
{
    ASSERT_NO_FATAL_FAILURE(connect_pair());
    QSignalSpy ready(channel_.get(), &Companion_application_channel::application_ready);
    QSignalSpy closed(channel_.get(), &Companion_application_channel::closed);
    // The abort drops the connection at once, without a closing handshake, so start() finds a
    // socket that was connected when the channel was built and no longer is.
    server_socket()->abort();
    closed.clear();
    channel_->start();
    EXPECT_EQ(ready.size(), 0);
    EXPECT_FALSE(channel_->send_application_message("{}"));
    EXPECT_FALSE(channel_->can_send());
}

TEST(Server_channel, start_over_a_disconnected_socket_reports_closed_before_accept)
{
    // A socket that was never opened is unconnected from the outset, so this case needs no server.
    // It is declared before the channel and so outlives it.
    QWebSocket socket;
    Local_server_application_channel channel(&socket, k_peer_id, settings(true), false);
    QSignalSpy ready(&channel, &Companion_application_channel::application_ready);
    QSignalSpy closed(&channel, &Companion_application_channel::closed);
    channel.start();
    EXPECT_EQ(ready.size(), 0);
    // The signal is emitted inside start(), which is why the count is checked without a wait.
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().first().toString(), QStringLiteral("socket_closed_before_accept"));
    // Closing a channel that has already reported its end adds no second signal.
    channel.close(QStringLiteral("again"));
    EXPECT_EQ(closed.size(), 1);
}

// Holds a listening server and an unopened client channel. Each test opens the channel itself,
// since address, pin and identity are what the tests vary.
class Client_channel_fixture : public testing::Test {
protected:
    // The pin is a parameter so that a test can pass one that does not match the server's
    // certificate.
    Companion_websocket_target target(const Test_websocket_server& server, const QByteArray& pin) const
    {
        return {server.url(QStringLiteral("/companion")), k_installation_id, pin, {}};
    }

    Test_websocket_server server_{test::shared_test_certificate(), QHostAddress::LocalHost};
    Local_client_application_channel channel_;
};

TEST_F(Client_channel_fixture, a_trusted_carrier_makes_it_ready_and_messages_flow)
{
    ASSERT_TRUE(server_.listening());
    EXPECT_EQ(channel_.carrier_state(), QAbstractSocket::UnconnectedState);
    channel_.set_maximum_incoming_message_bytes(2097152);
    QSignalSpy ready(&channel_, &Companion_application_channel::application_ready);
    QSignalSpy messages(&channel_, &Companion_application_channel::application_message);
    QSignalSpy protocol_errors(&channel_, &Local_client_application_channel::application_protocol_error);
    ASSERT_TRUE(channel_.open(target(server_, test::shared_test_certificate().sha256), nullptr));
    ASSERT_TRUE(ready.wait(k_wait_ms));
    // The id comes from the target that was opened, whereas a server channel reports the peer id
    // given to its constructor.
    EXPECT_EQ(ready.first().first().toString(), k_installation_id);
    // Being ready does not permit sending yet. On this side start() comes after readiness and
    // opens the way for messages.
    EXPECT_FALSE(channel_.can_send());
    channel_.start();
    ASSERT_TRUE(channel_.can_send());

    QSignalSpy server_text(&server_, &Test_websocket_server::text_received);
    EXPECT_FALSE(channel_.send_application_message("\xff"));
    EXPECT_TRUE(channel_.send_application_message("{\"hello\":1}"));
    ASSERT_TRUE(server_text.wait(k_wait_ms));
    // The whole list is compared, so this also shows that the invalid byte refused just before
    // never reached the server.
    EXPECT_EQ(server_.texts, QList<QString>{QStringLiteral("{\"hello\":1}")});

    QWebSocket* peer = server_.accepted.first();
    // The malformed message goes first. Since order is kept, it has been dealt with by the time
    // both later messages are in, and the error count can be checked without a further wait.
    peer->sendBinaryMessage("junk");
    peer->sendBinaryMessage(valid_record());
    peer->sendTextMessage(QStringLiteral("{\"b\":2}"));
    while (messages.size() < 2)
        ASSERT_TRUE(messages.wait(k_wait_ms));
    EXPECT_EQ(messages.at(0).first().toByteArray(), valid_record());
    EXPECT_EQ(messages.at(1).first().toByteArray(), QByteArray("{\"b\":2}"));
    ASSERT_EQ(protocol_errors.size(), 1);
    EXPECT_EQ(protocol_errors.first().first().toString(), QStringLiteral("invalid_protocol_message"));
    // A malformed record costs the client channel only an error signal and the connection stays
    // up. The server channel closes for the same fault.
    EXPECT_TRUE(channel_.can_send());
}

TEST_F(Client_channel_fixture, close_while_connected_reports_the_given_reason_after_the_disconnect)
{
    ASSERT_TRUE(server_.listening());
    QSignalSpy ready(&channel_, &Companion_application_channel::application_ready);
    QSignalSpy closed(&channel_, &Companion_application_channel::closed);
    ASSERT_TRUE(channel_.open(target(server_, test::shared_test_certificate().sha256), nullptr));
    ASSERT_TRUE(ready.wait(k_wait_ms));
    // Attached before the close, because the server side may notice the disconnect while the
    // channel's own signal is being awaited.
    QSignalSpy peer_disconnected(server_.accepted.first().get(), &QWebSocket::disconnected);
    channel_.close(QStringLiteral("user_closed"));
    // Qt's client drops the connection inside its own close, so the signal may already be here.
    if (closed.isEmpty()) {
        ASSERT_TRUE(closed.wait(k_wait_ms));
    }
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().first().toString(), QStringLiteral("user_closed"));
    if (peer_disconnected.isEmpty()) {
        ASSERT_TRUE(peer_disconnected.wait(k_wait_ms));
    }
    // A reason other than a server shutdown is sent with the policy violation code, as on the
    // server side.
    EXPECT_EQ(server_.accepted.first()->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(server_.accepted.first()->closeReason(), QStringLiteral("user_closed"));
}

TEST_F(Client_channel_fixture, a_trust_rejection_closes_it_without_a_closed_signal)
{
    ASSERT_TRUE(server_.listening());
    QByteArray pin = test::shared_test_certificate().sha256;
    // Flipping the top bit of the first byte, for example 12 to 92 in hexadecimal, keeps the pin
    // at its full length, so the open is accepted and the mismatch shows only when the certificate
    // arrives.
    pin[0] = static_cast<char>(pin[0] ^ 0x80);
    QSignalSpy rejected(&channel_, &Local_client_application_channel::trust_rejected);
    QSignalSpy closed(&channel_, &Companion_application_channel::closed);
    QSignalSpy ready(&channel_, &Companion_application_channel::application_ready);
    // Started ahead of the open, so the refused send below is due to the rejected connection and
    // not to a missing start().
    channel_.start();
    ASSERT_TRUE(channel_.open(target(server_, pin), nullptr));
    ASSERT_TRUE(rejected.wait(k_wait_ms));
    EXPECT_EQ(rejected.first().first().toString(),
              QStringLiteral("the companion certificate does not match the trusted pin"));
    EXPECT_FALSE(channel_.send_application_message("{}"));
    // A refused open is a rejection too, and still no closed.
    QString error;
    // Here open() itself returns false. Both the error text and the additional rejection are
    // present on return, so nothing is waited for.
    EXPECT_FALSE(channel_.open(
        {QUrl(QStringLiteral("wss://127.0.0.1/companion")), k_installation_id, pin, {}}, &error));
    EXPECT_EQ(error, QStringLiteral("the pinned companion endpoint is invalid"));
    // One rejection comes from the certificate and one from the refused open.
    EXPECT_EQ(rejected.size(), 2);
    EXPECT_EQ(closed.size(), 0);
    EXPECT_EQ(ready.size(), 0);
}

TEST_F(Client_channel_fixture, a_replaced_carrier_changes_nothing)
{
    ASSERT_TRUE(server_.listening());
    Test_websocket_server second(test::shared_test_certificate(), QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(second.listening());
    QSignalSpy ready(&channel_, &Companion_application_channel::application_ready);
    QSignalSpy closed(&channel_, &Companion_application_channel::closed);
    QSignalSpy rejected(&channel_, &Local_client_application_channel::trust_rejected);
    ASSERT_TRUE(channel_.open(target(server_, test::shared_test_certificate().sha256), nullptr));
    // A different id for the second target shows which of the two connections became ready.
    const QString second_id = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
    // The event loop has not run since the first open, so the earlier connection is replaced while
    // it is still being set up. Nothing it does afterwards may surface through the channel.
    ASSERT_TRUE(channel_.open(
        {second.url(QStringLiteral("/companion")), second_id, test::shared_test_certificate().sha256, {}},
        nullptr));
    ASSERT_TRUE(ready.wait(k_wait_ms));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().first().toString(), second_id);
    channel_.start();
    QSignalSpy second_text(&second, &Test_websocket_server::text_received);
    ASSERT_TRUE(channel_.send_application_message("{\"to\":\"second\"}"));
    ASSERT_TRUE(second_text.wait(k_wait_ms));
    // Checked after the second server has its message. The replaced connection got no text and
    // produced neither a closed nor a rejected signal.
    EXPECT_TRUE(server_.texts.isEmpty());
    EXPECT_EQ(closed.size(), 0);
    EXPECT_EQ(rejected.size(), 0);
    EXPECT_TRUE(channel_.can_send());
}

TEST_F(Client_channel_fixture, abort_closes_at_once_and_a_reopen_works)
{
    ASSERT_TRUE(server_.listening());
    QSignalSpy ready(&channel_, &Companion_application_channel::application_ready);
    QSignalSpy closed(&channel_, &Companion_application_channel::closed);
    ASSERT_TRUE(channel_.open(target(server_, test::shared_test_certificate().sha256), nullptr));
    ASSERT_TRUE(ready.wait(k_wait_ms));
    channel_.start();
    channel_.abort();
    // The closed signal is emitted during abort(), in contrast to close(), which may report only
    // after the disconnect.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(channel_.can_send());
    ASSERT_TRUE(channel_.open(target(server_, test::shared_test_certificate().sha256), nullptr));
    // A spy's wait needs a new signal, so the readiness recorded before the abort does not satisfy
    // it.
    ASSERT_TRUE(ready.wait(k_wait_ms));
    // There is no second start() here: having been started once carries over the abort and applies
    // to the reopened connection.
    EXPECT_TRUE(channel_.can_send());
}

}
}
