/*
 * Decides whether a presented credential id and secret belong to a paired device, and turns a
 * pending credential into a committed one when it is first used. authenticate looks only at the
 * committed device list; the two longer methods call it first and go on to the pending replacement
 * and then the pending pairing only when the id is unknown there. The const variant merely reports
 * a match, while authenticate_or_commit_pending edits a copy of the shared state and hands it to
 * persist before it answers.
 */
#include "companion/companion_pairing_authority.h"

#include "companion/companion_pairing_authority_private.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/protocol_vocabulary.h"

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

Credential_authentication failure(Pairing_error_code code, const char* message,
                                  Pairing_error_stage stage = Pairing_error_stage::none)
{
    Credential_authentication result;
    result.error = Pairing_error{code, QString::fromLatin1(message), stage};
    return result;
}

Credential_authentication not_accepted()
{
    return failure(Pairing_error_code::authentication_failed, "device credential was not accepted");
}

Credential_authentication success(Paired_device_record device)
{
    Credential_authentication result;
    result.device = std::move(device);
    return result;
}

// Only these two states hold back a credential whose secret matches; any other activation state
// lets it through.
bool activation_blocks(Credential_activation_state state)
{
    return state == Credential_activation_state::required ||
           state == Credential_activation_state::unavailable;
}

// Gate for falling back to pending credentials. A revoked device or a wrong secret carries a
// different code, so such an id gets no second try against the pending entries.
bool is_unknown(const Credential_authentication& result)
{
    return !result.device && result.error.code == Pairing_error_code::credential_not_found;
}

}

Credential_authentication Companion_pairing_authority::authenticate(const QString& credential_id,
                                                                    const QString& credential) const
{
    // Malformed input is refused before any lookup, under a code other than credential_not_found,
    // so callers that test for an unknown id stop here too.
    if (!is_canonical_identity(credential_id) || decode_base64url(credential, 32).isEmpty())
        return failure(Pairing_error_code::authentication_failed, "device credential is invalid");
    const auto it =
        std::find_if(d->state.devices.begin(), d->state.devices.end(), [&](const Stored_device& device) {
            return device.record.credential_id == credential_id;
        });
    if (it == d->state.devices.end())
        return failure(Pairing_error_code::credential_not_found, "device credential is unknown");
    // Revocation is tested before the secret, so a revoked id gets this answer whether or not its
    // secret matches.
    if (it->record.revoked)
        return failure(Pairing_error_code::credential_revoked, "device credential is revoked");
    if (!verifiers_match(verifier(it->salt, credential), it->verifier))
        return not_accepted();
    return success(d->presented_device(it->record));
}

Credential_authentication
Companion_pairing_authority::authenticate_including_pending(const QString& credential_id,
                                                            const QString& credential) const
{
    Credential_authentication result = authenticate(credential_id, credential);
    if (!is_unknown(result))
        return result;
    const qint64 now = d->clock();
    if (d->pending_replacement && d->pending_replacement->credential.record.credential_id == credential_id) {
        const Pending_replacement& replacement = *d->pending_replacement;
        const bool predecessor_listed =
            std::any_of(d->state.devices.begin(), d->state.devices.end(), [&](const Stored_device& device) {
                return device.record.credential_id == replacement.predecessor;
            });
        // A submitted replacement no longer expires. Otherwise the limit is exclusive: with
        // expires_at_ms at 5000 it can match at 4999 and is expired at 5000.
        const bool expired = !replacement.submitted && now >= replacement.credential.expires_at_ms;
        if (predecessor_listed && !expired) {
            if (!verifiers_match(verifier(replacement.credential.salt, credential),
                                 replacement.credential.verifier))
                return not_accepted();
            Credential_authentication accepted = success(d->presented_device(replacement.credential.record));
            accepted.replaced_credential_id = replacement.predecessor;
            return accepted;
        }
    }
    // An expired pairing is passed over but left in place, because this method is const; the
    // caller then gets the unknown-id result from above.
    if (d->state.pending && d->state.pending->record.credential_id == credential_id &&
        now < d->state.pending->expires_at_ms) {
        if (!verifiers_match(verifier(d->state.pending->salt, credential), d->state.pending->verifier))
            return not_accepted();
        return success(d->presented_device(d->state.pending->record));
    }
    return result;
}

Credential_authentication
Companion_pairing_authority::authenticate_or_commit_pending(const QString& credential_id,
                                                            const QString& credential)
{
    Credential_authentication result = authenticate(credential_id, credential);
    if (result.device) {
        if (activation_blocks(d->activation_state(credential_id)))
            return failure(Pairing_error_code::storage_unavailable, "credential activation is unavailable");
        // The replacement is already in the device list while its pending entry remains, so this
        // sign-in reports the predecessor and drops the entry. The predecessor id has to be read
        // before clear_replacement.
        if (d->local_replacement_committed() &&
            d->pending_replacement->credential.record.credential_id == credential_id) {
            result.replaced_credential_id = d->pending_replacement->predecessor;
            d->clear_replacement();
        }
        return result;
    }
    if (!is_unknown(result))
        return result;

    if (d->pending_replacement && d->pending_replacement->credential.record.credential_id == credential_id) {
        bool readable = true;
        // No identity with readable still true means there is no record, which ends as an unknown
        // id below; a record that exists but cannot be read is a storage error.
        const std::optional<Paired_device_identity> identity = d->device_identity(credential_id, &readable);
        if (!readable)
            return failure(Pairing_error_code::storage_unavailable, "paired device identity is unavailable");
        if (!identity || identity->carrier != Paired_device_carrier::local ||
            d->pending_replacement->submitted ||
            d->activation_state(credential_id) != Credential_activation_state::not_required)
            return result;
        // Reuses the const check for the secret, the expiry and the predecessor being listed, so
        // the code below deals only with the commit.
        Credential_authentication answer = authenticate_including_pending(credential_id, credential);
        if (!answer.device)
            return answer;
        const Pending_replacement replacement = *d->pending_replacement;
        // Edits go into a copy, so the refusals below leave d->state as it was.
        Authority_state working = d->state;
        const auto it =
            std::find_if(working.devices.begin(), working.devices.end(), [&](const Stored_device& device) {
                return device.record.credential_id == replacement.predecessor;
            });
        if (it == working.devices.end() || it->record.revoked ||
            d->activation_state(replacement.predecessor) != Credential_activation_state::not_required)
            return failure(Pairing_error_code::credential_not_found,
                           "the device being replaced is unavailable");
        *it = Stored_device{replacement.credential.record, replacement.credential.salt,
                            replacement.credential.verifier};
        // The new credential has taken over the predecessor's slot, so the old id is gone from the
        // list. The pairing time is the moment of commit.
        it->record.paired_at_ms = d->clock();
        const Paired_device_record committed = it->record;
        // The check above already filled answer.device, so it must be emptied on failure or the
        // answer would carry both a device and an error.
        if (!d->persist(working, &answer.error)) {
            answer.device.reset();
            return answer;
        }
        answer.device = d->presented_device(committed);
        answer.committed = true;
        answer.replaced_credential_id = replacement.predecessor;
        d->clear_replacement();
        d->notify_demand_changed();
        return answer;
    }

    if (d->state.pending && d->state.pending->record.credential_id == credential_id) {
        Authority_state working = d->state;
        const qint64 now = d->clock();
        // An expired pairing is removed from the stored state, not just ignored. With
        // expires_at_ms at 1000 and the clock at 1000 it is dropped and the id reported as
        // unknown, unless the removal cannot be saved.
        if (now >= working.pending->expires_at_ms) {
            working.pending.reset();
            Pairing_error error;
            if (!d->persist(working, &error)) {
                Credential_authentication stored_failure;
                stored_failure.error = error;
                return stored_failure;
            }
            return result;
        }
        if (!verifiers_match(verifier(working.pending->salt, credential), working.pending->verifier))
            return not_accepted();
        // Checked after the secret, so a wrong secret is answered with not_accepted whatever the
        // activation state is.
        if (activation_blocks(d->activation_state(credential_id)))
            return failure(Pairing_error_code::storage_unavailable, "credential activation is unavailable");
        // The entry joins the device list and leaves pending in the same working copy, so a single
        // persist covers both halves of the move.
        Stored_device committed{working.pending->record, working.pending->salt, working.pending->verifier};
        committed.record.paired_at_ms = d->clock();
        working.devices.append(committed);
        working.pending.reset();
        Credential_authentication answer;
        if (!d->persist(working, &answer.error))
            return answer;
        d->notify_demand_changed();
        answer.device = d->presented_device(committed.record);
        answer.committed = true;
        return answer;
    }
    return result;
}

}
