/*
 * Builds a function that turns a signed local envelope into a pairing request while the authority
 * has a pairing window open. The function shares ownership of the authority and asks it again on
 * each call, so one decoder can serve several windows in turn.
 */
#include "companion/local_pairing_request_decoder.h"

#include "companion/secret_bytes.h"
#include "companion/signed_pairing_request.h"

namespace sorvane::companion {

std::function<std::optional<Pairing_request>(const QByteArray&)>
local_pairing_request_decoder(std::shared_ptr<const Companion_pairing_authority> authority)
{
    return [authority](const QByteArray& bytes) -> std::optional<Pairing_request> {
        // Without an open window the bytes are not even decoded.
        const std::optional<qint64> expires_at_ms = authority->active_pairing_window_expires_at_ms();
        if (!expires_at_ms)
            return std::nullopt;
        std::optional<Pairing_identity_request> decoded =
            decode_local_pairing_request(bytes, authority->installation_id(), *expires_at_ms);
        if (!decoded || !decoded->proof)
            return std::nullopt;
        const Pairing_wire_request& wire = decoded->request;
        Pairing_request request = pairing_request_from_wire(wire);
        request.identity =
            Paired_device_identity{decoded->proof->device_public_key, Paired_device_carrier::local};
        if (!decoded->proof->credential_id.isEmpty()) {
            QString credential = QString::fromLatin1(decoded->proof->credential.view());
            // A credential that fails to authenticate does not reject the request; it only leaves
            // the predecessor unset.
            if (authority->authenticate(decoded->proof->credential_id, credential).device)
                request.predecessor = decoded->proof->credential_id;
            wipe_text(credential);
        }
        // wire refers to this same object, so the wipe has to come after the conversion has read
        // it.
        wipe_text(decoded->request.pairing_secret);
        return request;
    };
}

}
