#pragma once

#include "companion/companion_pairing_authority.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane::companion {

// Reads the signed local pairing request against the authority's open window. The identity comes from the
// envelope's verified key; a predecessor is named only when the envelope's credential authenticates.
std::function<std::optional<Pairing_request>(const QByteArray&)>
local_pairing_request_decoder(std::shared_ptr<const Companion_pairing_authority> authority);

}
