/*
 * Opens and closes the pairing window and turns a request that proves the window's secret into a
 * prepared device credential. Changes to the window, the devices and the pending credential are
 * made on a copy of the authority state and handed to persist, so an early return drops them;
 * failure counts that could not be written are the exception. A prepared credential becomes the
 * pending device or, when it takes over from a stored device, a pending replacement saved in a
 * separate step. Successful preparation uses up the window.
 */
#include "companion/companion_pairing_authority.h"

#include "companion/companion_pairing_authority_private.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_codecs.h"

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

// One source is refused after 5 wrong secrets, and 20 wrong secrets over all sources close the
// window. Four sources with 5 failures each therefore end it, although none of them exceeded its
// own limit.
constexpr qint32 k_source_failure_limit = 5;
constexpr qint32 k_window_failure_limit = 20;

using Private = Companion_pairing_authority::Private;

bool fail(Pairing_error* error, Pairing_error_code code, const char* message)
{
    set_error(error, code, Pairing_error_stage::none, QString::fromLatin1(message));
    return false;
}

// Checks the form of a request before any state is read, so a malformed one costs no failure
// count. The relay version must be 1 with the relay capability and 0 without it. Relay also
// requires an identity and the device identity capability, which lets later code dereference
// request.identity on the relay path.
bool request_is_well_formed(const Pairing_request& request, const QString& installation_id)
{
    const bool relay = requests_optional_relay(request.capability_scope);
    if (request.installation_id != installation_id || !valid_text(request.source_address) ||
        !valid_text(request.device_label) || decode_base64url(request.pairing_secret, 16).isEmpty() ||
        !valid_scope(request.capability_scope) || request.optional_relay_version != (relay ? 1 : 0))
        return false;
    if (relay && (!request.identity ||
                  !request.capability_scope.contains(QLatin1String(k_device_identity_capability))))
        return false;
    // Without relay the identity may be absent. When present, its key must be 32 bytes, and a
    // carrier other than local needs the relay capability.
    return !request.identity || (request.identity->public_key.size() == 32 &&
                                 (request.identity->carrier == Paired_device_carrier::local || relay));
}

// The secret is checked against the window; a wrong one is counted. Counts that cannot be written stay in
// force in memory, so the limits hold while storage fails.
bool window_accepts(Private& d, Authority_state& working, const Pairing_request& request, qint64 now,
                    Pairing_error* error)
{
    if (!working.window)
        return fail(error, Pairing_error_code::no_active_window, "no pairing window is active");
    Pairing_window& window = *working.window;
    // A window is already expired at exactly expires_at_ms. Expiry is reported after its removal
    // has been persisted; if that write fails, the error is left as persist set it.
    if (now >= window.expires_at_ms) {
        working.window.reset();
        if (d.persist(working, error)) {
            fail(error, Pairing_error_code::window_expired, "the pairing window has expired");
            d.notify_demand_changed();
        }
        return false;
    }
    // This and the source limit are tested before the secret, so neither refusal adds to the
    // counts. A source at its limit is turned away even with the right secret.
    if (request.capability_scope != window.capability_scope)
        return fail(error, Pairing_error_code::invalid_request,
                    "pairing request scope does not match approval");
    if (window.source_failures.value(request.source_address) >= k_source_failure_limit)
        return fail(error, Pairing_error_code::source_rate_limited,
                    "this pairing source reached its failure limit");
    if (verifiers_match(verifier(window.salt, request.pairing_secret), window.verifier))
        return true;
    const qint32 source_count = window.source_failures.value(request.source_address) + 1;
    window.source_failures.insert(request.source_address, source_count);
    // The count and the closed flag are kept in locals because reset() destroys the window that
    // the reference points to. The twentieth failure closes the window at once.
    const bool closed = ++window.global_failures >= k_window_failure_limit;
    if (closed)
        working.window.reset();
    // If the limit was just reached, working.window is empty here, so this copy also closes the
    // window in memory.
    if (!d.persist(working, error)) {
        d.state.window = working.window;
        return false;
    }
    if (closed) {
        fail(error, Pairing_error_code::global_rate_limited, "the pairing window reached its failure limit");
        d.notify_demand_changed();
        return false;
    }
    // The fifth wrong secret from a source already gets this error; a sixth is stopped by the
    // earlier check without being counted.
    if (source_count >= k_source_failure_limit)
        return fail(error, Pairing_error_code::source_rate_limited,
                    "this pairing source reached its failure limit");
    return fail(error, Pairing_error_code::authentication_failed, "the pairing secret was not accepted");
}

// Decides whether a relay request may replace the device it names. A stored identity must carry
// the same public key. Without one, the device must exist, lack the relay capability and need no
// activation. An identity that cannot be read is a refusal, so it is not mistaken for a missing
// one.
bool relay_predecessor_accepted(const Private& d, const Pairing_request& request)
{
    const QString& named = request.predecessor;
    bool readable = true;
    const std::optional<Paired_device_identity> stored = d.device_identity(named, &readable);
    if (!readable)
        return false;
    if (stored)
        return stored->public_key == request.identity->public_key;
    const Paired_device_record* record = d.device_with_id(named);
    return record && !requests_optional_relay(record->capability_scope) &&
           d.activation_state(named) == Credential_activation_state::not_required;
}

// A device that pairs again with the local key of a stored device replaces it, named or not.
bool resolve_local_predecessor(const Private& d, const Authority_state& working,
                               const Pairing_request& request, QString* predecessor, Pairing_error* error)
{
    const QString& named = request.predecessor;
    bool named_found = false;
    for (const Stored_device& device : working.devices) {
        if (device.record.revoked)
            continue;
        const QString& id = device.record.credential_id;
        // Devices in another activation state are not candidates for a local replacement, so they
        // are skipped unless the request names one, which is an error.
        if (d.activation_state(id) != Credential_activation_state::not_required) {
            if (id == named)
                return fail(error, Pairing_error_code::invalid_request,
                            "the Local predecessor belongs to another carrier");
            continue;
        }
        bool readable = true;
        const std::optional<Paired_device_identity> stored = d.device_identity(id, &readable);
        // An unreadable identity stops the scan even for a device that was not named, since a key
        // match could otherwise be missed.
        if (!readable) {
            set_storage_error(error, QStringLiteral("paired device identity is unavailable"));
            return false;
        }
        const bool key_matches = stored && stored->carrier == Paired_device_carrier::local &&
                                 stored->public_key == request.identity->public_key;
        // A named device that has a stored identity must match it in carrier and key. One with no
        // stored identity goes on and is marked as found.
        if (id == named && stored && !key_matches)
            return fail(error, Pairing_error_code::authentication_failed,
                        "the predecessor device identity differs");
        named_found = named_found || id == named;
        if (key_matches) {
            // *predecessor starts as the named id. A key match fills it when empty and must equal
            // it otherwise, so with no name given, two devices holding the same key are refused
            // instead of the later one winning.
            if (!predecessor->isEmpty() && *predecessor != id)
                return fail(error, Pairing_error_code::invalid_request,
                            "the device predecessor is ambiguous");
            *predecessor = id;
        }
    }
    // Revoked devices were skipped above, so naming one ends here as well.
    if (!named.isEmpty() && !named_found)
        return fail(error, Pairing_error_code::credential_not_found,
                    "the device being replaced is unavailable");
    return true;
}

// Only one replacement can be pending at a time, and the predecessor must still be present and not
// revoked in the working copy.
bool replacement_possible(const Private& d, const Authority_state& working, const QString& predecessor)
{
    return d.replacement_store_usable && !d.pending_replacement &&
           std::any_of(working.devices.begin(), working.devices.end(), [&](const Stored_device& device) {
               return device.record.credential_id == predecessor && !device.record.revoked;
           });
}

}

std::optional<Pairing_offer> Companion_pairing_authority::begin_pairing_window(const QSet<QString>& scope,
                                                                               Pairing_error* error,
                                                                               Pending_pairing_policy policy)
{
    if (!valid_scope(scope) ||
        (requests_optional_relay(scope) && !scope.contains(QLatin1String(k_device_identity_capability)))) {
        fail(error, Pairing_error_code::invalid_request, "approved pairing scope is invalid");
        return std::nullopt;
    }
    const qint64 now = d->clock();
    if (d->pending_replacement) {
        const Pending_replacement& replacement = *d->pending_replacement;
        const std::optional<Paired_device_identity> identity =
            d->device_identity(replacement.credential.record.credential_id, nullptr);
        // An unsubmitted local replacement gives way when the caller asks for replace_pending, and
        // an unsubmitted one of either kind gives way once expired. A submitted replacement blocks
        // a new window until local_replacement_committed() holds.
        const bool superseded = policy == Pending_pairing_policy::replace_pending && !replacement.submitted &&
                                identity && identity->carrier == Paired_device_carrier::local &&
                                !requests_optional_relay(replacement.credential.record.capability_scope);
        const bool expired = !replacement.submitted && now >= replacement.credential.expires_at_ms;
        if (!superseded && !expired && !d->local_replacement_committed()) {
            fail(error, Pairing_error_code::pending_credential_exists,
                 "a device replacement is awaiting completion");
            return std::nullopt;
        }
        if (!d->clear_replacement()) {
            set_storage_error(error, QString());
            return std::nullopt;
        }
    }
    Authority_state working = d->state;
    if (working.pending) {
        // An unexpired pending credential blocks the window under keep_pending; an expired one is
        // dropped under either policy.
        if (policy == Pending_pairing_policy::keep_pending && now < working.pending->expires_at_ms) {
            fail(error, Pairing_error_code::pending_credential_exists,
                 "a prepared device credential is awaiting confirmation");
            return std::nullopt;
        }
        working.pending.reset();
    }
    const QString secret = random_secret(16);
    // The new window takes the place of one still open and carries over none of its failure
    // counts.
    Pairing_window window;
    window.expires_at_ms = now + k_pairing_period_ms;
    window.salt = decode_base64url(random_secret(16), 16);
    // The window keeps the salt and verifier, while the secret itself leaves through the returned
    // offer. It is hashed as text, the form in which a request brings it back, whereas the salt is
    // decoded to raw bytes.
    window.verifier = verifier(window.salt, secret);
    window.capability_scope = scope;
    working.window = window;
    if (!d->persist(working, error))
        return std::nullopt;
    clear_error(error);
    return Pairing_offer{secret, window.expires_at_ms, scope};
}

// With no window open this succeeds without writing.
bool Companion_pairing_authority::cancel_pairing_window(Pairing_error* error)
{
    if (d->state.window) {
        Authority_state working = d->state;
        working.window.reset();
        if (!d->persist(working, error))
            return false;
    }
    clear_error(error);
    return true;
}

bool Companion_pairing_authority::pairing_window_is_active() const
{
    return active_pairing_window_expires_at_ms().has_value();
}

std::optional<qint64> Companion_pairing_authority::active_pairing_window_expires_at_ms() const
{
    // An expired window reads as absent here but stays in the state until another call removes it.
    if (!d->state.window || d->clock() >= d->state.window->expires_at_ms)
        return std::nullopt;
    return d->state.window->expires_at_ms;
}

std::optional<qint64> Companion_pairing_authority::active_pending_credential_expires_at_ms() const
{
    // This covers the pending device alone; a credential held as a pending replacement is not
    // reported.
    if (!d->state.pending || d->clock() >= d->state.pending->expires_at_ms)
        return std::nullopt;
    return d->state.pending->expires_at_ms;
}

void Companion_pairing_authority::set_pairing_demand_changed_callback(std::function<void()> callback)
{
    d->pairing_demand_changed = std::move(callback);
}

Credential_activation_state
Companion_pairing_authority::credential_activation_state(const QString& credential_id) const
{
    return d->activation_state(credential_id);
}

// Validates the request, checks the secret, settles the predecessor and then issues. Refusals
// after the secret was accepted return before the window is reset, so the same secret can be
// presented again until the window expires.
std::optional<Prepared_device_credential>
Companion_pairing_authority::prepare_device_credential(const Pairing_request& request, Pairing_error* error)
{
    if (!request_is_well_formed(request, d->installation_id)) {
        fail(error, Pairing_error_code::invalid_request, "pairing request is invalid");
        return std::nullopt;
    }
    Authority_state working = d->state;
    const qint64 now = d->clock();
    if (!window_accepts(*d, working, request, now, error))
        return std::nullopt;

    const bool relay = requests_optional_relay(request.capability_scope);
    QString predecessor = request.predecessor;
    // A relay request must justify the predecessor it names, while a local identity can find one
    // by key even when none is named. A request with no identity relies on the name and the
    // replacement check below.
    if (relay && !predecessor.isEmpty()) {
        if (!relay_predecessor_accepted(*d, request)) {
            fail(error, Pairing_error_code::authentication_failed, "the predecessor device identity differs");
            return std::nullopt;
        }
    } else if (!relay && request.identity && request.identity->carrier == Paired_device_carrier::local) {
        if (!resolve_local_predecessor(*d, working, request, &predecessor, error))
            return std::nullopt;
    }
    if (!predecessor.isEmpty() && !replacement_possible(*d, working, predecessor)) {
        fail(error, Pairing_error_code::credential_not_found, "the device being replaced is unavailable");
        return std::nullopt;
    }
    // A replacement needs no free slot. Revoked records are dropped only when the list is full,
    // and that removal is saved with the final persist.
    if (predecessor.isEmpty() && working.devices.size() >= k_max_paired_devices) {
        working.devices.removeIf([](const Stored_device& device) { return device.record.revoked; });
        if (working.devices.size() >= k_max_paired_devices) {
            fail(error, Pairing_error_code::device_limit_reached, "the paired-device limit has been reached");
            return std::nullopt;
        }
    }

    Prepared_device_credential prepared;
    prepared.credential = random_secret(32);
    Stored_device issued;
    issued.record.credential_id = random_id();
    issued.record.device_label = request.device_label;
    // window_accepts returned true, so the window is still set here and its scope equals the
    // requested one.
    issued.record.capability_scope = working.window->capability_scope;
    issued.record.paired_at_ms = now;
    issued.salt = decode_base64url(random_secret(16), 16);
    issued.verifier = verifier(issued.salt, prepared.credential);
    // The identity is saved before the credential that refers to it, so a failure here leaves no
    // pending credential without its identity.
    if (request.identity && !d->persist_identity(issued.record.credential_id, *request.identity)) {
        set_storage_error(error, QStringLiteral("paired device identity could not be saved"));
        return std::nullopt;
    }
    const Pending_device pending{issued.record, issued.salt, issued.verifier, now + k_pairing_period_ms};
    if (predecessor.isEmpty()) {
        working.pending = pending;
    } else if (!d->persist_replacement(Pending_replacement{pending, predecessor, false})) {
        set_storage_error(error, QString());
        return std::nullopt;
    }
    working.window.reset();
    // The replacement was saved before this write. For a local carrier it is withdrawn on failure,
    // so it does not outlast a preparation that returned nothing.
    if (!d->persist(working, error)) {
        if (!predecessor.isEmpty() && request.identity &&
            request.identity->carrier == Paired_device_carrier::local)
            d->clear_replacement();
        return std::nullopt;
    }
    // Naming works on a copy for the caller, leaving the stored record as issued. The inherited
    // name is applied first so that device_display_name can take it into account.
    Paired_device_record presented = d->presented_device(issued.record);
    if (!predecessor.isEmpty())
        d->inherit_device_name(presented, predecessor);
    presented.display_name = d->device_display_name(presented);
    prepared.device = presented;
    prepared.expires_at_ms = pending.expires_at_ms;
    clear_error(error);
    d->notify_demand_changed();
    return prepared;
}

}
