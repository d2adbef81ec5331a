/*
 * Drives the pairing ceremony through loopback channels, with the test acting as the remote
 * device. A peer is admitted while a window is open, becomes ready, sends one request, gets a
 * response followed by a progress barrier, and ends once that barrier is acknowledged. The tests
 * emit the channel's signals directly and then compare the completions, sent bytes, barriers and
 * diagnostic causes. Most of this happens within the emit itself; deadlines and deferred deletions
 * need the event loop to run.
 */
#include "companion/companion_pairing_ceremony.h"
#include "companion/local_pairing_request_decoder.h"
#include "companion/pairing_installation_identity.h"
#include "pairing_authority_test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Channel_log;
using test::k_desktop_id;
using test::Loopback_pairing_channel;

// An upper limit on waiting, well above the longest deadline tested, 5000 ms. The waits return as
// soon as their condition holds, so it costs time only when a test fails.
constexpr int k_event_wait_ms = 30000;

// One admitted peer: its channel while the ceremony owns it, what was done to it and how it ended.
struct Peer {
    // The log and the completions are shared, so they can still be read after the ceremony has
    // destroyed the channel. The QPointer turns null at that moment, so check it before emitting
    // on a peer that may have been refused.
    std::shared_ptr<Channel_log> log = std::make_shared<Channel_log>();
    QPointer<Loopback_pairing_channel> channel;
    std::shared_ptr<std::vector<bool>> completions = std::make_shared<std::vector<bool>>();
    bool admitted = false;
};

// The ceremony gets the authority that was loaded at construction. A later reload() of the fixture
// creates a new instance that is not passed on to it.
class Ceremony_fixture {
public:
    Ceremony_fixture() : ceremony_(std::make_unique<Companion_pairing_ceremony>(authority_.shared())) {}

    test::Authority_fixture& authority() { return authority_; }
    Companion_pairing_ceremony& ceremony() { return *ceremony_; }

    Peer admit(bool ready, Pairing_channel_continuation continuation = {},
               const QString& source = QStringLiteral("192.0.2.60"))
    {
        Peer peer;
        auto channel = std::make_unique<Loopback_pairing_channel>(peer.log);
        // The pointer is taken before ownership moves into the ceremony, which may delete the
        // channel at once when it refuses the peer.
        peer.channel = channel.get();
        const auto completions = peer.completions;
        const Pairing_channel_metadata metadata{source, QStringLiteral("c-") + source};
        // Each call appends a value, so comparing with a one-element vector also proves that the
        // completion ran exactly once. The callback owns its share of the vector and may fire long
        // after the Peer has been returned.
        const auto completion = [completions](bool value) { completions->push_back(value); };
        peer.admitted = ready ? ceremony_->admit_ready(std::move(channel), metadata, completion, continuation)
                              : ceremony_->admit(std::move(channel), metadata, completion, continuation);
        return peer;
    }

    // Admitted and application-ready, with its request sent.
    Peer send_request(const QByteArray& request, Pairing_channel_continuation continuation = {})
    {
        Peer peer = admit(true, std::move(continuation));
        EXPECT_TRUE(peer.admitted);
        // A refused peer has no channel left, so emitting without this check would dereference
        // null after the failed expectation above.
        if (peer.channel)
            Q_EMIT peer.channel->application_message(request);
        return peer;
    }

private:
    test::Authority_fixture authority_;
    std::unique_ptr<Companion_pairing_ceremony> ceremony_;
};

QByteArray plain_request(const Pairing_offer& offer, const QString& secret)
{
    return encode_pairing_request({k_desktop_id, secret, QStringLiteral("Phone"), offer.capability_scope, 0});
}

bool wait_for_completion(const Peer& peer)
{
    // qWaitFor runs the event loop while it polls, which is what allows the ceremony's timers to
    // fire.
    return QTest::qWaitFor([&] { return !peer.completions->empty(); }, k_event_wait_ms);
}

// Deferred deletions run when control returns to the event loop.
bool wait_for_destruction(const Peer& peer)
{
    return QTest::qWaitFor([&] { return peer.log->destroyed; }, k_event_wait_ms);
}

// A peer refused at admission completes with true, the same value as an acknowledged exchange,
// while a timeout or a closed channel gives false. The flag therefore does not tell whether a
// device was paired.
TEST(Companion_pairing_authority_ceremony, admission_is_refused_past_four_peers_and_without_an_open_window)
{
    Ceremony_fixture fixture;
    test::Milestone_capture milestones;
    const Peer closed_window = fixture.admit(false);
    EXPECT_FALSE(closed_window.admitted);
    EXPECT_EQ(*closed_window.completions, std::vector<bool>{true});
    EXPECT_TRUE(closed_window.log->destroyed);

    // Opened only now, so that the first attempt above met a profile without a window.
    fixture.authority().open_window();
    std::vector<Peer> peers;
    for (int i = 0; i < 4; ++i)
        peers.push_back(fixture.admit(false));
    for (const Peer& peer : peers) {
        EXPECT_TRUE(peer.admitted);
        EXPECT_TRUE(peer.log->started);
    }
    const Peer fifth = fixture.admit(false);
    EXPECT_FALSE(fifth.admitted);
    EXPECT_EQ(*fifth.completions, std::vector<bool>{true});
    EXPECT_TRUE(fifth.log->destroyed);
    EXPECT_EQ(fixture.ceremony().peer_count(), 4);
    // One rejection is for the closed window and one for the fifth peer. The four admitted peers
    // add nothing, as none of them has become ready.
    EXPECT_EQ(milestones.causes(QStringLiteral("pairing_admission")),
              QStringList({QStringLiteral("rejected"), QStringLiteral("rejected")}));

    const struct {
        const char* name;
        QString source;
        Pairing_channel_continuation continuation;
    } refused[] = {
        {"empty source", QString(), {}},
        {"257-byte source", QString(257, QLatin1Char('a')), {}},
        {"encoder without hand-over",
         QStringLiteral("192.0.2.1"),
         {[](const Pairing_wire_response&) { return QByteArray("x"); }, {}, {}, {}}},
    };
    // Frees a place, going from four peers to three, so that the refusals below come from their
    // own arguments and not from the limit on peers.
    fixture.ceremony().retire_peer(peers[0].channel);
    EXPECT_EQ(fixture.ceremony().peer_count(), 3);
    for (const auto& c : refused) {
        const Peer peer = fixture.admit(false, c.continuation, c.source);
        EXPECT_FALSE(peer.admitted) << c.name;
    }
    // Retiring a peer deletes its channel later, from the event loop, and does not call its
    // completion.
    EXPECT_TRUE(wait_for_destruction(peers[0]));
    EXPECT_TRUE(peers[0].completions->empty());
}

TEST(Companion_pairing_authority_ceremony, readiness_must_name_this_installation_once)
{
    Ceremony_fixture fixture;
    fixture.authority().open_window();
    const Peer foreign = fixture.admit(false);
    Q_EMIT foreign.channel->application_ready(QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"));
    EXPECT_EQ(*foreign.completions, std::vector<bool>{true});

    // Started after the foreign peer has ended, so that the list of causes holds only what the
    // next peer brings about.
    test::Milestone_capture milestones;
    const Peer twice = fixture.admit(false);
    Q_EMIT twice.channel->application_ready(k_desktop_id);
    EXPECT_TRUE(twice.completions->empty());
    EXPECT_EQ(milestones.causes(QStringLiteral("pairing_admission")),
              QStringList{QStringLiteral("accepted")});
    EXPECT_TRUE(milestones.lines().constFirst().contains(QLatin1String("\"source_address\":\"192.0.2.60\"")));
    // A repeated readiness ends the peer even though it names the right installation.
    Q_EMIT twice.channel->application_ready(k_desktop_id);
    EXPECT_EQ(*twice.completions, std::vector<bool>{true});
    // admit_ready() takes a channel that is already running, so it must not start it again.
    const Peer ready = fixture.admit(true);
    EXPECT_FALSE(ready.log->started);
}

TEST(Companion_pairing_authority_ceremony, requests_larger_than_4096_bytes_are_not_decoded)
{
    Ceremony_fixture fixture;
    fixture.authority().open_window();
    test::Milestone_capture milestones;
    // Blanks are not a valid request, so the recorded cause shows how far each message got: 4096
    // bytes reach the decoder and fail there, while 4097 bytes are turned away by size first.
    // Neither peer is sent a response.
    const Peer exact = fixture.send_request(QByteArray(4096, ' '));
    const Peer over = fixture.send_request(QByteArray(4097, ' '));
    EXPECT_EQ(*exact.completions, std::vector<bool>{true});
    EXPECT_EQ(*over.completions, std::vector<bool>{true});
    EXPECT_EQ(milestones.causes(QStringLiteral("pairing_request")),
              QStringList({QStringLiteral("decode_failed"), QStringLiteral("message_too_large")}));
    EXPECT_TRUE(exact.log->sent.isEmpty());
    EXPECT_TRUE(over.log->sent.isEmpty());
}

TEST(Companion_pairing_authority_ceremony, a_rejection_tells_the_peer_nothing_but_that_it_was_rejected)
{
    Ceremony_fixture fixture;
    const Pairing_offer offer = fixture.authority().open_window();
    test::Milestone_capture milestones;
    const Peer peer = fixture.send_request(plain_request(offer, test::wrong_secret(offer.pairing_secret)));
    ASSERT_EQ(peer.log->sent.size(), 1);
    EXPECT_EQ(peer.log->sent.constFirst(), encode_pairing_rejection());
    // The literal pins the bytes on the wire. Comparing with encode_pairing_rejection() alone
    // would still pass if that function began to reveal the cause.
    EXPECT_EQ(
        peer.log->sent.constFirst(),
        "{\"code\":\"pairing_rejected\",\"ok\":false,\"type\":\"sorvane.pairing.response\",\"version\":2}");
    // The real cause goes to the diagnostics only; the peer does not see it.
    EXPECT_EQ(milestones.causes(QStringLiteral("pairing_response")),
              QStringList{QStringLiteral("authentication_failed")});
    // A rejection is followed by a barrier as well, and the peer completes only after
    // acknowledging it.
    ASSERT_EQ(peer.log->barriers.size(), 1);
    Q_EMIT peer.channel->progress_barrier_ack(peer.log->barriers.constFirst());
    EXPECT_EQ(*peer.completions, std::vector<bool>{true});
}

TEST(Companion_pairing_authority_ceremony, a_success_waits_for_its_own_acknowledgement)
{
    Ceremony_fixture fixture;
    const Pairing_offer offer = fixture.authority().open_window();
    const Peer peer = fixture.send_request(plain_request(offer, offer.pairing_secret));
    ASSERT_EQ(peer.log->sent.size(), 1);
    const auto response = decode_pairing_response(peer.log->sent.constFirst());
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->ok);
    EXPECT_EQ(response->installation_id, k_desktop_id);
    ASSERT_EQ(peer.log->barriers.size(), 1);
    EXPECT_EQ(peer.log->barriers.constFirst().size(), 16);

    // This token does not belong to the barrier, and the second half of the test shows that such
    // an acknowledgement is ignored. What ends the exchange is the second request on the next
    // line, which gets no response: sent still holds one message.
    Q_EMIT peer.channel->progress_barrier_ack(QByteArray(16, '\x01'));
    Q_EMIT peer.channel->application_message(plain_request(offer, offer.pairing_secret));
    EXPECT_EQ(*peer.completions, std::vector<bool>{true});
    EXPECT_EQ(peer.log->sent.size(), 1);
    // Ending the exchange without the right acknowledgement does not withdraw the credential. It
    // is still pending, hence the call that accepts pending ones.
    EXPECT_TRUE(fixture.authority()
                    .authority()
                    .authenticate_including_pending(response->credential_id, response->credential)
                    .device);

    // With the wrong token the acknowledgement is ignored; the right one ends the exchange.
    const Pairing_offer again = fixture.authority().open_window();
    const Peer second = fixture.send_request(plain_request(again, again.pairing_secret));
    ASSERT_EQ(second.log->barriers.size(), 1);
    QByteArray foreign = second.log->barriers.constFirst();
    // Flipping the lowest bit of one byte, such as 0x40 to 0x41, keeps the length and is sure to
    // give a different token.
    foreign[0] = static_cast<char>(foreign[0] ^ 1);
    Q_EMIT second.channel->progress_barrier_ack(foreign);
    EXPECT_TRUE(second.completions->empty());
    Q_EMIT second.channel->progress_barrier_ack(second.log->barriers.constFirst());
    EXPECT_EQ(*second.completions, std::vector<bool>{true});
}

// The deadlines are measured on the real clock, with room for a loaded machine above them.
TEST(Companion_pairing_authority_ceremony, a_silent_peer_ends_after_5000_ms_and_a_missing_ack_after_2000_ms)
{
    Ceremony_fixture fixture;
    const Pairing_offer offer = fixture.authority().open_window();
    // Each clock starts before its peer is admitted, so the measured time includes the whole
    // deadline and cannot come out too short.
    QElapsedTimer since_admission;
    since_admission.start();
    const Peer silent = fixture.admit(false);
    QElapsedTimer since_response;
    since_response.start();
    const Peer unacknowledged = fixture.send_request(plain_request(offer, offer.pairing_secret));
    ASSERT_EQ(unacknowledged.log->sent.size(), 1);

    // The shorter deadline is awaited first. The silent peer's timer runs in the same event loop
    // meanwhile, so this wait counts towards its 5000 ms.
    ASSERT_TRUE(wait_for_completion(unacknowledged));
    const qint64 acknowledgement_ms = since_response.elapsed();
    ASSERT_TRUE(wait_for_completion(silent));
    const qint64 admission_ms = since_admission.elapsed();
    EXPECT_EQ(*unacknowledged.completions, std::vector<bool>{false});
    EXPECT_EQ(*silent.completions, std::vector<bool>{false});
    // Only the lower bounds are exact; the upper ones tell the two timeouts apart on a busy machine.
    EXPECT_GE(acknowledgement_ms, 1800);
    EXPECT_LE(acknowledgement_ms, 3500);
    EXPECT_GE(admission_ms, 4500);
    EXPECT_LE(admission_ms, 8000);
    EXPECT_TRUE(wait_for_destruction(silent));
}

TEST(Companion_pairing_authority_ceremony, a_closed_channel_ends_the_peer_without_success)
{
    Ceremony_fixture fixture;
    fixture.authority().open_window();
    const Peer peer = fixture.admit(false);
    // No event loop runs between the signal and the checks, so the peer has to be completed and
    // dropped while the signal is handled.
    Q_EMIT peer.channel->closed(QStringLiteral("gone"));
    EXPECT_EQ(*peer.completions, std::vector<bool>{false});
    EXPECT_EQ(fixture.ceremony().peer_count(), 0);
}

TEST(Companion_pairing_authority_ceremony, a_success_can_be_handed_over_with_its_channel)
{
    Ceremony_fixture fixture;
    // The asynchronous path weighs the credential's expiry against the wall clock.
    fixture.authority().now() = QDateTime::currentMSecsSinceEpoch();
    const Pairing_offer offer = fixture.authority().open_window();
    std::unique_ptr<Companion_application_channel> taken;
    QByteArray delivered;
    Pairing_channel_continuation continuation;
    // The captured locals outlive the call because everything here finishes inside send_request().
    // Moving the channel out takes ownership from the ceremony, and returning true reports that it
    // was accepted.
    continuation.hand_over = [&](std::unique_ptr<Companion_application_channel>& channel,
                                 const QByteArray& bytes) {
        taken = std::move(channel);
        delivered = bytes;
        return true;
    };
    // Calling done at once keeps the asynchronous path within the same call, so the test needs no
    // event loop.
    continuation.encode_response_async = [](const Pairing_wire_response& response,
                                            std::function<void(QByteArray)> done) {
        done(encode_pairing_response(response));
    };
    const Peer peer = fixture.send_request(plain_request(offer, offer.pairing_secret), continuation);
    ASSERT_TRUE(taken);
    // The very channel that was admitted is handed over, not a replacement. From then on the
    // ceremony no longer counts the peer, does not call its completion and has sent nothing
    // itself: the response reaches only the hand-over, as bytes.
    EXPECT_EQ(taken.get(), peer.channel.data());
    EXPECT_TRUE(decode_pairing_response(delivered));
    EXPECT_TRUE(peer.completions->empty());
    EXPECT_EQ(fixture.ceremony().peer_count(), 0);
    EXPECT_TRUE(peer.log->sent.isEmpty());
}

TEST(Companion_pairing_authority_ceremony, the_signed_local_request_needs_the_local_decoder)
{
    Ceremony_fixture fixture;
    // The device keeps its identity in a root of its own, apart from the desktop's profile.
    const test::Temporary_root device_root;
    QString error;
    const auto identity = load_or_create_pairing_installation_identity(device_root.path(), &error);
    ASSERT_TRUE(identity) << error.toStdString();
    const Pairing_offer offer = fixture.authority().open_window();
    const QByteArray local = encode_local_pairing_request(
        {k_desktop_id, offer.pairing_secret, QStringLiteral("Tablet"), offer.capability_scope, 0}, offer,
        *identity, nullptr);
    ASSERT_FALSE(local.isEmpty());
    test::Milestone_capture milestones;

    // The default decoder cannot read the signed form, so the request fails before it reaches the
    // authority. The offer is not used up, and the same bytes succeed below with the other
    // decoder.
    const Peer plain = fixture.send_request(local);
    EXPECT_EQ(milestones.causes(QStringLiteral("pairing_request")),
              QStringList{QStringLiteral("decode_failed")});
    EXPECT_TRUE(plain.log->sent.isEmpty());

    Pairing_channel_continuation continuation;
    continuation.decode_request = local_pairing_request_decoder(fixture.authority().shared());
    const Peer decoded = fixture.send_request(local, continuation);
    ASSERT_EQ(decoded.log->sent.size(), 1);
    const auto response = decode_pairing_response(decoded.log->sent.constFirst());
    ASSERT_TRUE(response && response->ok);
    // Committing returns the stored device record, which shows that the key from the signed
    // request was kept with the credential.
    const Credential_authentication committed =
        fixture.authority().authority().authenticate_or_commit_pending(response->credential_id,
                                                                       response->credential);
    ASSERT_TRUE(committed.device && committed.device->identity);
    EXPECT_EQ(committed.device->identity->public_key, identity->public_key);
}

}
}
