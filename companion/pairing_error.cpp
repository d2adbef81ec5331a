/*
 * Turns pairing error codes and stages into fixed names by using the enumerator's numeric value as
 * an index into a table. The tables rely on the enumerators being numbered from 0 in the same
 * order, so a change to either enum needs the matching change here.
 */
#include "companion/pairing_error.h"

#include <array>

namespace sorvane::companion {

QString pairing_error_code_name(Pairing_error_code code)
{
    // The size is written out, so raising it without adding a string leaves a null pointer at the
    // end.
    static constexpr std::array<const char*, 18> names = {"none",
                                                          "invalid_request",
                                                          "no_eligible_interface",
                                                          "selection_unavailable",
                                                          "server_unavailable",
                                                          "listener_unavailable",
                                                          "locator_unavailable",
                                                          "qr_encoding_failed",
                                                          "no_active_window",
                                                          "window_expired",
                                                          "source_rate_limited",
                                                          "global_rate_limited",
                                                          "authentication_failed",
                                                          "device_limit_reached",
                                                          "pending_credential_exists",
                                                          "credential_not_found",
                                                          "credential_revoked",
                                                          "storage_unavailable"};
    const auto index = static_cast<std::size_t>(code);
    // Value 17 gives "storage_unavailable"; 18 or more is past the table and gives "unknown"
    // instead of a read out of bounds.
    return QLatin1String(index < names.size() ? names[index] : "unknown");
}

QString pairing_error_stage_name(Pairing_error_stage stage)
{
    static constexpr std::array<const char*, 13> names = {
        "none",          "validation",   "network_discovery", "network_selection", "server_availability",
        "listener_bind", "locator_bind", "locator_persist",   "pairing_window",    "pairing_request",
        "confirmation",  "qr_encoding",  "protected_storage"};
    // The 13 names cover values 0 to 12: 12 gives "protected_storage" and 13 falls to "unknown".
    const auto index = static_cast<std::size_t>(stage);
    return QLatin1String(index < names.size() ? names[index] : "unknown");
}

}
