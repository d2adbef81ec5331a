#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sorvane::companion {

// Who holds the mutation authority of a credential.
struct Handover_authority {
    QString credential_id;
    QString instance_epoch;
    QString owner_stream_id;
    quint64 next_mutation_sequence = 0;
    bool settled = false;
    bool committed = false;

    friend bool operator==(const Handover_authority&, const Handover_authority&) = default;
};

enum class Handover_action { prepare = 0, status = 1, promote = 2 };

struct Handover_control {
    Handover_action action = Handover_action::prepare;
    // Present exactly for promote.
    std::optional<Handover_authority> authority;

    friend bool operator==(const Handover_control&, const Handover_control&) = default;
};

QJsonObject encode_handover_authority(const Handover_authority& authority);
std::optional<Handover_authority> decode_handover_authority(const QJsonObject& object);

// Empty object for promote without an authority and for an action outside the enumeration.
QJsonObject encode_handover_control(const Handover_control& control);
std::optional<Handover_control> decode_handover_control(const QJsonObject& object);

}
