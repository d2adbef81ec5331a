#pragma once

#include "companion/pairing_authority_state.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sorvane::companion::pairing_detail {

// Compact JSON with keys in ascending order: the one form the reader accepts.
QByteArray serialize_authority(const QString& installation_id, const Authority_state& state);
std::optional<Authority_state> parse_authority(const QByteArray& bytes, const QString& installation_id);

}
