#include "companion/companion_pairing_ceremony.h"

#include "companion/companion_diagnostics.h"
#include "companion/pairing_authority_support.h"
#include "companion/secret_bytes.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace sorvane::companion {
namespace {

constexpr int k_admission_ms = 5000;
constexpr int k_acknowledgement_ms = 2000;
constexpr qint64 k_asynchronous_encoding_ms = 300000;
constexpr int k_max_peers = 4;
constexpr qsizetype k_max_request_bytes = 4096;

const QString k_side = QStringLiteral("desktop");

void milestone(const Pairing_channel_metadata& metadata, const QString& stage, const QString& cause,
               const QMap<QString, QVariant>& extras = {})
{
    log_pairing_milestone(k_side, stage, cause, metadata.correlation, extras);
}

bool acceptable(const Pairing_channel_continuation& continuation)
{
    if (continuation.encode_response)
        return static_cast<bool>(continuation.hand_over);
    return !continuation.hand_over || continuation.encode_response_async;
}

}

class Companion_pairing_ceremony::Peer_state : public QObject {
public:
    explicit Peer_state(QObject* parent) : QObject(parent), timer(new QTimer(this))
    {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }

    // A child of the peer state, so deleting the state deletes the channel it still owns.
    Companion_application_channel* channel = nullptr;
    QTimer* timer;
    Pairing_completion completion;
    Pairing_channel_metadata metadata;
    Pairing_channel_continuation continuation;
    QByteArray barrier_token;
    bool ready = false;
    bool request_received = false;
};

struct Companion_pairing_ceremony::Private {
    std::shared_ptr<Companion_pairing_authority> authority;
    QHash<Companion_application_channel*, Peer_state*> peers;
};

std::shared_ptr<Companion_pairing_ceremony> Companion_pairing_ceremony::load(const QString& installation_id,
                                                                             const QString& profile_root,
                                                                             std::function<qint64()> clock,
                                                                             Pairing_error* error)
{
    std::optional<Companion_pairing_authority> authority =
        Companion_pairing_authority::load(installation_id, profile_root, std::move(clock), error);
    if (!authority)
        return {};
    return std::make_shared<Companion_pairing_ceremony>(
        std::make_shared<Companion_pairing_authority>(std::move(*authority)));
}

Companion_pairing_ceremony::Companion_pairing_ceremony(std::shared_ptr<Companion_pairing_authority> authority)
    : d(std::make_unique<Private>())
{
    d->authority = std::move(authority);
}

// Peer states are children and go with the ceremony, their channels with them; no callback runs.
Companion_pairing_ceremony::~Companion_pairing_ceremony()
{
    for (Peer_state* peer : std::as_const(d->peers))
        peer->disconnect();
    d->peers.clear();
}

std::shared_ptr<Companion_pairing_authority> Companion_pairing_ceremony::pairing_authority() const
{
    return d->authority;
}

int Companion_pairing_ceremony::peer_count() const
{
    return static_cast<int>(d->peers.size());
}

bool Companion_pairing_ceremony::admit(std::unique_ptr<Companion_application_channel> channel,
                                       const Pairing_channel_metadata& metadata,
                                       Pairing_completion completion,
                                       Pairing_channel_continuation continuation)
{
    return admit_channel(std::move(channel), metadata, std::move(completion), std::move(continuation), false);
}

bool Companion_pairing_ceremony::admit_ready(std::unique_ptr<Companion_application_channel> channel,
                                             const Pairing_channel_metadata& metadata,
                                             Pairing_completion completion,
                                             Pairing_channel_continuation continuation)
{
    return admit_channel(std::move(channel), metadata, std::move(completion), std::move(continuation), true);
}

bool Companion_pairing_ceremony::admit_channel(std::unique_ptr<Companion_application_channel> channel,
                                               const Pairing_channel_metadata& metadata,
                                               Pairing_completion completion,
                                               Pairing_channel_continuation continuation, bool ready)
{
    const bool admissible = completion && channel && d->authority && channel->thread() == thread() &&
                            QThread::currentThread() == thread() && (!ready || channel->can_send()) &&
                            acceptable(continuation) && pairing_detail::valid_text(metadata.source_address) &&
                            d->authority->pairing_window_is_active() && d->peers.size() < k_max_peers;
    if (!admissible) {
        milestone(metadata, QStringLiteral("pairing_admission"), QStringLiteral("rejected"));
        if (completion)
            completion(true);
        return false;
    }
    auto* peer = new Peer_state(this);
    peer->channel = channel.release();
    peer->channel->setParent(peer);
    peer->metadata = metadata;
    peer->completion = std::move(completion);
    peer->continuation = std::move(continuation);
    peer->ready = ready;
    d->peers.insert(peer->channel, peer);
    connect_peer(peer);
    peer->timer->start(k_admission_ms);
    if (!ready)
        peer->channel->start();
    return true;
}

void Companion_pairing_ceremony::connect_peer(Peer_state* peer)
{
    Companion_application_channel* channel = peer->channel;
    connect(peer->timer, &QTimer::timeout, peer, [this, channel] { finish(channel, false); });
    connect(channel, &Companion_application_channel::application_ready, peer,
            [this, channel](const QString& id) { on_ready(channel, id); });
    connect(channel, &Companion_application_channel::application_message, peer,
            [this, channel](const QByteArray& message) { on_message(channel, message); });
    connect(channel, &Companion_application_channel::progress_barrier_ack, peer,
            [this, channel](const QByteArray& token) { on_ack(channel, token); });
    connect(channel, &Companion_application_channel::closed, peer,
            [this, channel] { finish(channel, false); });
}

void Companion_pairing_ceremony::retire_peer(Companion_application_channel* channel)
{
    Peer_state* peer = d->peers.take(channel);
    if (!peer)
        return;
    peer->timer->stop();
    peer->disconnect();
    channel->disconnect(peer);
    peer->deleteLater();
}

void Companion_pairing_ceremony::on_ready(Companion_application_channel* channel,
                                          const QString& installation_id)
{
    Peer_state* peer = d->peers.value(channel);
    if (!peer)
        return;
    if (peer->ready || installation_id != d->authority->installation_id()) {
        finish(channel, true);
        return;
    }
    peer->ready = true;
    milestone(peer->metadata, QStringLiteral("pairing_admission"), QStringLiteral("accepted"),
              {{QStringLiteral("source_address"), peer->metadata.source_address}});
}

void Companion_pairing_ceremony::on_ack(Companion_application_channel* channel, const QByteArray& token)
{
    Peer_state* peer = d->peers.value(channel);
    if (peer && !peer->barrier_token.isEmpty() && peer->barrier_token == token) {
        peer->barrier_token.clear();
        finish(channel, true);
    }
}

void Companion_pairing_ceremony::on_message(Companion_application_channel* channel, const QByteArray& message)
{
    Peer_state* peer = d->peers.value(channel);
    if (!peer || !peer->ready || peer->request_received || !peer->barrier_token.isEmpty()) {
        finish(channel, true);
        return;
    }
    peer->request_received = true;
    const QString stage = QStringLiteral("pairing_request");
    if (message.size() > k_max_request_bytes) {
        milestone(peer->metadata, stage, QStringLiteral("message_too_large"));
        finish(channel, true);
        return;
    }
    std::optional<Pairing_request> request;
    if (peer->continuation.decode_request) {
        request = peer->continuation.decode_request(message);
    } else if (const auto wire = decode_pairing_request(message)) {
        request = pairing_request_from_wire(*wire);
    }
    if (!request) {
        milestone(peer->metadata, stage, QStringLiteral("decode_failed"));
        finish(channel, true);
        return;
    }
    milestone(peer->metadata, stage, QStringLiteral("received"));
    request->source_address = peer->metadata.source_address;
    answer(peer, *request);
    wipe_text(request->pairing_secret);
}

void Companion_pairing_ceremony::answer(Peer_state* peer, const Pairing_request& request)
{
    Pairing_error error;
    std::optional<Prepared_device_credential> prepared =
        d->authority->prepare_device_credential(request, &error);
    Pairing_wire_response response;
    if (!prepared) {
        response.code = QStringLiteral("pairing_rejected");
        queue_response(peer, response, pairing_error_code_name(error.code));
        return;
    }
    response.ok = true;
    response.installation_id = d->authority->installation_id();
    response.credential_id = prepared->device.credential_id;
    response.credential = prepared->credential;
    response.expires_at_ms = prepared->expires_at_ms;
    response.capability_scope = prepared->device.capability_scope;
    wipe_text(prepared->credential);
    queue_response(peer, response, QStringLiteral("credential_prepared"));
    wipe_text(response.credential);
}

void Companion_pairing_ceremony::queue_response(Peer_state* peer, const Pairing_wire_response& response,
                                                const QString& status)
{
    if (response.ok && peer->continuation.encode_response_async) {
        const qint64 remaining = response.expires_at_ms - QDateTime::currentMSecsSinceEpoch();
        if (remaining <= 0) {
            finish(peer->channel, false);
            return;
        }
        peer->timer->start(static_cast<int>(std::min(remaining, k_asynchronous_encoding_ms)));
        auto encode = std::exchange(peer->continuation.encode_response_async, {});
        QPointer<Peer_state> weak(peer);
        encode(response, [this, weak, status](QByteArray bytes) {
            if (weak && d->peers.value(weak->channel) == weak.data()) {
                deliver_response(weak.data(), true, std::move(bytes), status);
                return;
            }
            wipe_bytes(bytes);
        });
        return;
    }
    QByteArray bytes = peer->continuation.encode_response ? peer->continuation.encode_response(response)
                                                          : encode_pairing_response(response);
    deliver_response(peer, response.ok, std::move(bytes), status);
}

void Companion_pairing_ceremony::deliver_response(Peer_state* peer, bool ok, QByteArray bytes,
                                                  const QString& status)
{
    Companion_application_channel* channel = peer->channel;
    if (!channel || bytes.isEmpty()) {
        wipe_bytes(bytes);
        finish(channel, true);
        return;
    }
    milestone(peer->metadata, QStringLiteral("pairing_response"), status);
    if (ok && peer->continuation.hand_over) {
        auto hand_over = std::exchange(peer->continuation.hand_over, {});
        Pairing_completion completion = std::exchange(peer->completion, {});
        d->peers.remove(channel);
        peer->channel = nullptr;
        channel->disconnect(peer);
        peer->disconnect();
        peer->timer->stop();
        channel->setParent(nullptr);
        peer->deleteLater();
        std::unique_ptr<Companion_application_channel> owned(channel);
        const bool taken = hand_over(owned, bytes);
        wipe_bytes(bytes);
        if (owned)
            owned.release()->deleteLater();
        if (!taken)
            completion(false);
        return;
    }
    peer->timer->start(k_acknowledgement_ms);
    const bool sent = channel->send_application_message(bytes);
    wipe_bytes(bytes);
    if (!sent) {
        finish(channel, true);
        return;
    }
    if (d->peers.value(channel) == peer && channel->can_send()) {
        const QUuid token = QUuid::createUuid();
        peer->barrier_token = token.toRfc4122();
        channel->request_progress_barrier(peer->barrier_token);
    }
}

void Companion_pairing_ceremony::finish(Companion_application_channel* channel, bool value)
{
    Peer_state* peer = d->peers.take(channel);
    if (!peer)
        return;
    Pairing_completion completion = std::exchange(peer->completion, {});
    peer->timer->stop();
    peer->disconnect();
    channel->disconnect(peer);
    peer->deleteLater();
    if (completion)
        completion(value);
}

}
