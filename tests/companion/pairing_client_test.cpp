/*
 * Runs the pairing client through whole pairings and checks that each attempt ends once, with the
 * expected code and stage. Most tests use a local TLS WebSocket server that the test answers by
 * hand: the client sends its request, stages the credential from the response, and after that
 * connection closes sends a hello on a new one and waits for a welcome. The fixture gathers the
 * client's signals in one Outcome, which the tests read after pumping the event loop. The last
 * test replaces the sockets with an in-process channel and emits its signals directly.
 */
#include "companion/client_credential_store.h"
#include "companion/companion_pairing_client.h"
#include "companion/message_encoder.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_secret_buffer.h"
#include "pairing_authority_test_support.h"
#include "websocket_test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using Code = Companion_pairing_client::Error_code;
using Stage = Companion_pairing_client::Failure_stage;

const QString k_desktop = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");
const QString k_client = QStringLiteral("1d2c3b4a-5e6f-4a70-8b91-c2d3e4f5a6b7");
// Far longer than the client's 5000 ms phases, so the client's own deadline ends an attempt before
// a wait here gives up. A wait returns as soon as its condition holds, so passing tests don't pay
// for the length.
constexpr int k_event_wait_ms = 30000;

// The bundle, the response and the channel request share this scope, so a scope mismatch can't be
// the cause of a failure in these tests.
QSet<QString> scope()
{
    return {QStringLiteral("pairing.device_identity")};
}

// The port and the certificate pin are parameters so that a test can point the client at another
// listener. The expiry lies five minutes ahead, well beyond the phase deadlines, and the secret is
// new for each bundle.
QByteArray bundle_for(quint16 port, const QByteArray& pin)
{
    Pairing_bundle bundle;
    bundle.installation_id = k_desktop;
    bundle.companion_endpoint = QUrl(QStringLiteral("wss://127.0.0.1:%1/companion").arg(port));
    bundle.leaf_certificate_sha256 = pin;
    bundle.pairing_secret = pairing_detail::random_secret(16);
    bundle.expires_at_ms = QDateTime::currentMSecsSinceEpoch() + 300000;
    bundle.capability_scope = scope();
    return encode_pairing_bundle(bundle);
}

// Builds an accepting response with a new credential. Passing another installation id yields a
// message that is well formed but comes from the wrong desktop.
QString response_text(const QString& installation_id = k_desktop)
{
    Pairing_wire_response response;
    response.ok = true;
    response.installation_id = installation_id;
    response.credential_id = pairing_detail::random_id();
    response.credential = pairing_detail::random_secret(32);
    response.expires_at_ms = QDateTime::currentMSecsSinceEpoch() + 300000;
    response.capability_scope = scope();
    return QString::fromUtf8(encode_pairing_response(response));
}

// The selection is the set of capability versions the server claims to have chosen, so a test can
// pick one that the client has to refuse.
QString welcome_text(const QString& installation_id, const QMap<QString, int>& selection)
{
    Welcome_message welcome;
    welcome.installation_id = installation_id;
    welcome.instance_epoch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    welcome.stream_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    welcome.server_time_ms = QDateTime::currentMSecsSinceEpoch();
    welcome.capability_versions = selection;
    return QString::fromUtf8(encode_message(Companion_message(welcome), nullptr));
}

// The initial code and stage are values that no test here expects, so a failure signal that never
// came can't pass for the right one. Successes and failures share the terminals counter, which is
// what reveals a second ending of either kind.
struct Outcome {
    int terminals = 0;
    bool succeeded = false;
    Code code = Code::INVALID_INPUT;
    Stage stage = Stage::VALIDATION;
    QString detail;
    QElapsedTimer since_deadline;
};

// One client against a test server that the row drives by hand.
class Client_fixture {
public:
    Client_fixture()
        : server_(test::shared_test_certificate(), QHostAddress::LocalHost),
          client_(std::make_unique<Companion_pairing_client>())
    {
        // The handlers are connected before any start, so an ending emitted while start is still
        // running is counted as well.
        QObject::connect(client_.get(), &Companion_pairing_client::succeeded, [this] {
            ++outcome_.terminals;
            outcome_.succeeded = true;
        });
        QObject::connect(client_.get(), &Companion_pairing_client::failed,
                         [this](Code code, Stage stage, const QString& detail, const QString&, quint16) {
                             ++outcome_.terminals;
                             outcome_.code = code;
                             outcome_.stage = stage;
                             outcome_.detail = detail;
                         });
        // The timer restarts whenever a deadline milestone is reported, so the elapsed time refers
        // to the latest phase and not to the whole pairing.
        QObject::connect(client_.get(), &Companion_pairing_client::milestone_reached,
                         [this](const QString& stage, const QString&) {
                             if (stage == QLatin1String("deadline"))
                                 outcome_.since_deadline.start();
                         });
    }

    test::Test_websocket_server& server() { return server_; }
    Companion_pairing_client& client() { return *client_; }
    const Outcome& outcome() const { return outcome_; }
    const QString root() const { return root_.path(); }

    // Pins the certificate that the fixture's server presents, so a connection to that server
    // passes the pin check.
    bool start(quint16 port) { return start_with(bundle_for(port, test::shared_test_certificate().sha256)); }
    bool start_with(const QByteArray& bundle)
    {
        return client_->start(bundle, QStringLiteral("Phone"), k_client, root_.path(), {});
    }

    // The count runs over all connections of the fixture: the first text is the pairing request
    // and the second is the hello on the next connection.
    bool wait_for_texts(int count)
    {
        return QTest::qWaitFor([&] { return server_.texts.size() >= count; }, k_event_wait_ms);
    }
    bool wait_for_terminal()
    {
        return QTest::qWaitFor([&] { return outcome_.terminals > 0; }, k_event_wait_ms);
    }
    // Gives the newest connection, or null if there has been none or its socket is already
    // deleted. Call it after wait_for_texts, when a text has proved that the connection exists.
    QWebSocket* last_socket()
    {
        return server_.accepted.isEmpty() ? nullptr : server_.accepted.last().data();
    }

    // Answers the pairing request, ends the pairing connection and waits for the hello.
    bool reach_confirmation()
    {
        if (!start(server_.port()) || !wait_for_texts(1))
            return false;
        // The order matters from here on: answer, wait until the credential is on disk, then
        // close. The client opens its confirmation connection after the first one has ended.
        last_socket()->sendTextMessage(response_text());
        if (!QTest::qWaitFor(
                [&] {
                    // Polls the store itself for the pending credential. A read that fails counts
                    // as not there yet, and the wait goes on until its limit.
                    return read_stored_client_credentials(k_client, root_.path(), nullptr, nullptr, nullptr)
                        .value_or(Stored_client_credentials{})
                        .pending.has_value();
                },
                k_event_wait_ms))
            return false;
        last_socket()->close();
        return wait_for_texts(2);
    }

private:
    test::Temporary_root root_;
    test::Test_websocket_server server_;
    std::unique_ptr<Companion_pairing_client> client_;
    Outcome outcome_;
};

// Waits for the ending, then provokes further events and checks that none of them produced another
// one. The row name goes into each message because all rows of a table share this code.
void expect_one_failure(Client_fixture& fixture, Code code, Stage stage, const char* row)
{
    ASSERT_TRUE(fixture.wait_for_terminal()) << row;
    // Whatever arrives afterwards is not a second ending.
    for (const QPointer<QWebSocket>& socket : fixture.server().accepted) {
        // The list holds guarded pointers, which turn null when a socket is deleted, so entries
        // from ended connections are skipped.
        if (socket)
            socket->close();
    }
    // Cancelling a client that has already finished must emit nothing. The wait that follows runs
    // the event loop, so late close events get delivered before the counter is read.
    fixture.client().cancel();
    QTest::qWait(100);
    EXPECT_EQ(fixture.outcome().terminals, 1) << row;
    EXPECT_FALSE(fixture.outcome().succeeded) << row;
    EXPECT_EQ(fixture.outcome().code, code) << row << ": " << fixture.outcome().detail.toStdString();
    EXPECT_EQ(fixture.outcome().stage, stage) << row;
}

// The full path with a correct welcome. A cancel after the success must neither add an ending nor
// turn the result into a failure.
TEST(Companion_pairing_client, a_confirmed_welcome_succeeds_once)
{
    Client_fixture fixture;
    ASSERT_TRUE(fixture.reach_confirmation());
    fixture.last_socket()->sendTextMessage(
        welcome_text(k_desktop, {{QStringLiteral("connection.ownership"), 1}}));
    ASSERT_TRUE(fixture.wait_for_terminal());
    fixture.client().cancel();
    QTest::qWait(100);
    EXPECT_EQ(fixture.outcome().terminals, 1);
    EXPECT_TRUE(fixture.outcome().succeeded);
    const Pairing_terminal_disposition disposition = fixture.client().terminal_disposition();
    // Success leaves the credential pending and not active; promotion is a separate step. The
    // disposition names the id, which must be the one in the store, and the attempt must be on
    // record there.
    EXPECT_EQ(disposition.kind, Pairing_terminal_disposition::pending_staged);
    const auto stored = read_stored_client_credentials(k_client, fixture.root(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(stored && stored->pending);
    EXPECT_EQ(stored->pending->credential.credential_id, disposition.credential_id);
    EXPECT_TRUE(stored->pending->confirmation_attempted);
}

// Each row brings a fresh client to a certain phase, performs one server action and names the code
// and stage that must follow. The first four act on the pairing connection, the other four on the
// confirmation connection.
TEST(Companion_pairing_client, answers_and_closes_end_in_the_failure_they_mean)
{
    const struct {
        const char* row;
        std::function<void(Client_fixture&)> drive;
        Code code;
        Stage stage;
    } rows[] = {
        {"rejection",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1));
             f.last_socket()->sendTextMessage(QString::fromUtf8(encode_pairing_rejection()));
         },
         Code::PAIRING_REJECTED, Stage::RESPONSE_WAIT},
        {"4097 bytes",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1));
             // A space takes one byte in UTF-8, so 4097 characters make exactly 4097 bytes on the
             // wire.
             f.last_socket()->sendTextMessage(QString(4097, QLatin1Char(' ')));
         },
         Code::INVALID_RESPONSE, Stage::RESPONSE_WAIT},
        {"close 1009",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1));
             // A close with this code is judged as a bad response and not as a transport failure,
             // although no text was received.
             f.last_socket()->close(QWebSocketProtocol::CloseCodeTooMuchData);
         },
         Code::INVALID_RESPONSE, Stage::RESPONSE_WAIT},
        {"another installation's response",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1));
             f.last_socket()->sendTextMessage(
                 response_text(QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9")));
         },
         Code::INVALID_RESPONSE, Stage::RESPONSE_WAIT},
        {"close revoked",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.reach_confirmation());
             // The reason text decides here. The next row closes with the same code but writes
             // Revoked with a capital letter, and that counts as a mere transport failure, so the
             // comparison is case-sensitive.
             f.last_socket()->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("revoked"));
         },
         Code::PAIRING_REJECTED, Stage::CONFIRMATION_WAIT},
        {"close Revoked",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.reach_confirmation());
             f.last_socket()->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Revoked"));
         },
         Code::TRANSPORT_FAILED, Stage::CONFIRMATION_WAIT},
        {"welcome for another installation",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.reach_confirmation());
             // The selection is the one that succeeds in the test above; the installation id alone
             // makes this welcome unacceptable.
             f.last_socket()->sendTextMessage(
                 welcome_text(QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"),
                              {{QStringLiteral("connection.ownership"), 1}}));
         },
         Code::INVALID_RESPONSE, Stage::CONFIRMATION_WAIT},
        {"welcome beyond the offer",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.reach_confirmation());
             // The first capability is acceptable, so the refusal comes from sessions.read, which
             // the client did not offer.
             f.last_socket()->sendTextMessage(
                 welcome_text(k_desktop, {{QStringLiteral("connection.ownership"), 1},
                                          {QStringLiteral("sessions.read"), 1}}));
         },
         Code::INVALID_RESPONSE, Stage::CONFIRMATION_WAIT},
    };
    for (const auto& row : rows) {
        Client_fixture fixture;
        // An ASSERT inside a drive function leaves just that function, so the check below still
        // runs and reports the row.
        row.drive(fixture);
        ASSERT_NO_FATAL_FAILURE(expect_one_failure(fixture, row.code, row.stage, row.row));
    }
}

// Each phase has 5000 ms, measured from the deadline milestone, with room for a loaded machine.
TEST(Companion_pairing_client, every_phase_ends_at_its_deadline)
{
    // A plain TCP listener that never speaks. The connection itself is established, but the TLS
    // handshake gets no reply, which holds the client in its connect phase.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Each row lets the pairing get one step further before the server goes quiet. Waiting for the
    // close after a good response still belongs to the response phase, so two rows share that
    // stage.
    const struct {
        const char* row;
        std::function<void(Client_fixture&)> drive;
        Stage stage;
    } rows[] = {
        {"no TLS", [&](Client_fixture& f) { ASSERT_TRUE(f.start(silent.serverPort())); },
         Stage::CONNECT_TIMEOUT},
        {"no answer",
         [](Client_fixture& f) { ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1)); },
         Stage::RESPONSE_WAIT},
        {"no close",
         [](Client_fixture& f) {
             ASSERT_TRUE(f.start(f.server().port()) && f.wait_for_texts(1));
             f.last_socket()->sendTextMessage(response_text());
         },
         Stage::RESPONSE_WAIT},
        {"no welcome", [](Client_fixture& f) { ASSERT_TRUE(f.reach_confirmation()); },
         Stage::CONFIRMATION_WAIT},
    };
    for (const auto& row : rows) {
        Client_fixture fixture;
        row.drive(fixture);
        ASSERT_TRUE(fixture.wait_for_terminal()) << row.row;
        const qint64 elapsed = fixture.outcome().since_deadline.elapsed();
        EXPECT_EQ(fixture.outcome().code, Code::DEADLINE_EXPIRED) << row.row;
        EXPECT_EQ(fixture.outcome().stage, row.stage) << row.row;
        // The window is 5000 ms plus or minus 500. Time spent reaching the phase doesn't count,
        // since the timer starts at its milestone.
        EXPECT_GE(elapsed, 4500) << row.row;
        EXPECT_LE(elapsed, 5500) << row.row;
        EXPECT_EQ(fixture.outcome().terminals, 1) << row.row;
    }
}

// The observer is a plain function that can't carry state, so its counts live in globals and must
// be reset by the test that uses them.
int g_released_buffers = 0;
int g_released_with_content = 0;

// Looks at a secret buffer as it is released. One byte that isn't zero is enough to count the
// buffer as still holding content.
void observe_release(const unsigned char* data, std::size_t size)
{
    ++g_released_buffers;
    if (std::any_of(data, data + size, [](unsigned char byte) { return byte != 0; }))
        ++g_released_with_content;
}

// Qt's own copies of a secret (texts, the socket's buffers) are out of reach; ours are zeroed when released.
TEST(Companion_pairing_client, the_signing_key_is_wiped_once_the_request_is_built)
{
    Client_fixture fixture;
    g_released_buffers = 0;
    g_released_with_content = 0;
    // The observer is active for the length of start, during which the request is built and
    // signed. It is removed before the first assertion, so an early return can't leave it
    // installed for later tests.
    pairing_detail::set_released_secret_observer(&observe_release);
    const bool started = fixture.start(fixture.server().port());
    pairing_detail::set_released_secret_observer(nullptr);
    ASSERT_TRUE(started);
    // Without this check the next one would also pass if no buffer had been released at all.
    EXPECT_GT(g_released_buffers, 0);
    EXPECT_EQ(g_released_with_content, 0);
    fixture.client().cancel();
    EXPECT_EQ(fixture.outcome().code, Code::CANCELLED);
}

// Runs the same pairing over an in-process channel, first with a peer that names another
// installation and then with the right one. The foreign peer must not receive the request; the
// right one gets it once, and the channel can then be taken over.
TEST(Companion_pairing_client, a_protected_channel_refuses_a_foreign_peer_and_is_handed_over_once)
{
    const Pairing_wire_request request{k_desktop, pairing_detail::random_secret(16), QStringLiteral("Phone"),
                                       scope(), 0};
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 60000;
    // Stands in for the handling of a response: it accepts whatever arrives and reports a staged
    // credential, so the outcome depends on the channel's behaviour alone.
    const auto accept = [](const QByteArray&) {
        return Companion_pairing_client::Channel_response{{Pairing_terminal_disposition::pending_staged,
                                                           pairing_detail::random_id(),
                                                           Client_capability_store_disposition::none},
                                                          std::nullopt};
    };
    for (const bool foreign : {true, false}) {
        auto log = std::make_shared<test::Channel_log>();
        auto channel = std::make_unique<test::Loopback_pairing_channel>(log);
        // Ownership of the channel moves into the client below. The guarded pointer lets the test
        // go on emitting the channel's signals without owning it.
        QPointer<test::Loopback_pairing_channel> peer = channel.get();
        Companion_pairing_client client;
        int terminals = 0;
        std::optional<Stage> failed_stage;
        QObject::connect(&client, &Companion_pairing_client::succeeded, [&] { ++terminals; });
        QObject::connect(&client, &Companion_pairing_client::failed,
                         [&](Code, Stage stage, const QString&, const QString&, quint16) {
                             ++terminals;
                             failed_stage = stage;
                         });
        ASSERT_TRUE(client.start_channel(std::move(channel), request, expires, accept, {}));
        EXPECT_TRUE(log->started);
        Q_EMIT peer->application_ready(foreign ? QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9")
                                               : k_desktop);
        // The mismatch is reported as a handshake failure, before anything was sent, and a failed
        // client has no channel to hand over.
        if (foreign) {
            EXPECT_EQ(failed_stage, Stage::TLS_HANDSHAKE);
            EXPECT_TRUE(log->sent.isEmpty());
            EXPECT_FALSE(client.take_prepared_channel());
        } else {
            ASSERT_EQ(log->sent.size(), 1);
            // The first message completes the pairing. The second shows that further traffic
            // causes no second ending, which the shared count after this branch confirms.
            Q_EMIT peer->application_message(QByteArray("{}"));
            Q_EMIT peer->application_message(QByteArray("{}"));
            EXPECT_FALSE(failed_stage);
            // Taking hands over the very object that was passed in, and with it the ownership, so
            // a second call returns null.
            const std::unique_ptr<Companion_application_channel> taken = client.take_prepared_channel();
            EXPECT_EQ(taken.get(), peer.data());
            EXPECT_FALSE(client.take_prepared_channel());
        }
        EXPECT_EQ(terminals, 1);
        // A start on the used client, with no channel, is refused by the return value alone;
        // neither signal fires, and the count stays at 1.
        EXPECT_FALSE(client.start_channel(nullptr, request, expires, accept, {}));
        EXPECT_EQ(terminals, 1);
    }
}

}
}
