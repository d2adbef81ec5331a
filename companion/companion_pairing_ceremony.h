#pragma once

#include "companion/companion_application_channel.h"
#include "companion/companion_pairing_authority.h"
#include "companion/pairing_codecs.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane::companion {

struct Pairing_channel_metadata {
    QString source_address;
    QString correlation;
};

// Optional callables that change how a request is read and how a response is written and delivered.
struct Pairing_channel_continuation {
    std::function<QByteArray(const Pairing_wire_response&)> encode_response;
    // Takes the channel by moving it out; a channel left behind is deleted once the current event is done.
    std::function<bool(std::unique_ptr<Companion_application_channel>&, const QByteArray&)> hand_over;
    std::function<void(const Pairing_wire_response&, std::function<void(QByteArray)>)> encode_response_async;
    std::function<std::optional<Pairing_request>(const QByteArray&)> decode_request;
};

using Pairing_completion = std::function<void(bool)>;

// The desktop side of pairing: reads one request per admitted channel, answers it through the authority
// and confirms delivery with a progress barrier. Lives on one thread.
class Companion_pairing_ceremony : public QObject {
    Q_OBJECT

public:
    static std::shared_ptr<Companion_pairing_ceremony> load(const QString& installation_id,
                                                            const QString& profile_root,
                                                            std::function<qint64()> clock,
                                                            Pairing_error* error);

    explicit Companion_pairing_ceremony(std::shared_ptr<Companion_pairing_authority> authority);
    ~Companion_pairing_ceremony() override;

    std::shared_ptr<Companion_pairing_authority> pairing_authority() const;

    bool admit(std::unique_ptr<Companion_application_channel> channel,
               const Pairing_channel_metadata& metadata, Pairing_completion completion,
               Pairing_channel_continuation continuation);
    // For a channel that is already started and application-ready.
    bool admit_ready(std::unique_ptr<Companion_application_channel> channel,
                     const Pairing_channel_metadata& metadata, Pairing_completion completion,
                     Pairing_channel_continuation continuation);
    void retire_peer(Companion_application_channel* channel);
    int peer_count() const;

private:
    struct Private;
    class Peer_state;

    bool admit_channel(std::unique_ptr<Companion_application_channel> channel,
                       const Pairing_channel_metadata& metadata, Pairing_completion completion,
                       Pairing_channel_continuation continuation, bool ready);
    void connect_peer(Peer_state* peer);
    void on_ready(Companion_application_channel* channel, const QString& installation_id);
    void on_message(Companion_application_channel* channel, const QByteArray& message);
    void on_ack(Companion_application_channel* channel, const QByteArray& token);
    void answer(Peer_state* peer, const Pairing_request& request);
    void queue_response(Peer_state* peer, const Pairing_wire_response& response, const QString& status);
    void deliver_response(Peer_state* peer, bool ok, QByteArray bytes, const QString& status);
    void finish(Companion_application_channel* channel, bool value);

    std::unique_ptr<Private> d;
};

}
