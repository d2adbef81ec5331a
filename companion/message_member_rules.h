#pragma once

#include "companion/companion_preflight_observer.h"
#include "companion/decode_result.h"

#include <QJsonObject>

namespace sorvane::companion {

// Reads one parsed companion message object member by member into its record, or gives the first rule it
// breaks. With the pre-scan's metadata numbers must also be exact integer lexemes; the encoder passes none.
Decode_result decode_object(const QJsonObject& object, const Preflight_metadata* metadata);

}
