/*
 * Describes a pairing failure as one value that pairs a code for what went wrong with a stage for
 * where it happened and a text. Functions turn either enum into a name.
 */
#pragma once

#include <QString>

namespace sorvane::companion {

// The explicit numbers keep each value fixed when enumerators are reordered or a new one is
// inserted.
enum class Pairing_error_code {
    none = 0,
    invalid_request = 1,
    no_eligible_interface = 2,
    selection_unavailable = 3,
    server_unavailable = 4,
    listener_unavailable = 5,
    locator_unavailable = 6,
    qr_encoding_failed = 7,
    no_active_window = 8,
    window_expired = 9,
    source_rate_limited = 10,
    global_rate_limited = 11,
    authentication_failed = 12,
    device_limit_reached = 13,
    pending_credential_exists = 14,
    credential_not_found = 15,
    credential_revoked = 16,
    storage_unavailable = 17,
};

enum class Pairing_error_stage {
    none = 0,
    validation = 1,
    network_discovery = 2,
    network_selection = 3,
    server_availability = 4,
    listener_bind = 5,
    locator_bind = 6,
    locator_persist = 7,
    pairing_window = 8,
    pairing_request = 9,
    confirmation = 10,
    qr_encoding = 11,
    protected_storage = 12,
};

// A default-constructed value has both enums at none and an empty message, so it stands for no
// error.
struct Pairing_error {
    Pairing_error_code code = Pairing_error_code::none;
    QString message;
    Pairing_error_stage stage = Pairing_error_stage::none;
};

// "unknown" for a value outside the enumeration.
QString pairing_error_code_name(Pairing_error_code code);
QString pairing_error_stage_name(Pairing_error_stage stage);

}
