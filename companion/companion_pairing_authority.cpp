#include "companion/companion_pairing_authority.h"

#include "companion/companion_pairing_authority_private.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_document.h"
#include "companion/pairing_authority_support.h"
#include "companion/protocol_vocabulary.h"
#include "companion/secret_bytes.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

constexpr int k_lock_wait_ms = 5000;

bool read_authority_state(Companion_pairing_authority::Private& d, Pairing_error* error)
{
    const QString path =
        companion_protected_file_path(Companion_protected_file::pairing_authority, d.profile_root, QString());
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    QString text;
    std::optional<QByteArray> bytes = read_companion_protected_secret(
        Companion_protected_file::pairing_authority, pairing_entropy(d.installation_id), d.profile_root,
        &text, QString(), nullptr);
    if (!bytes) {
        set_storage_error(error,
                          text.isEmpty() ? QStringLiteral("stored pairing authority is invalid") : text);
        return false;
    }
    std::optional<Authority_state> state = parse_authority(*bytes, d.installation_id);
    wipe_bytes(*bytes);
    if (!state) {
        set_storage_error(error, QStringLiteral("stored pairing authority is invalid"));
        return false;
    }
    d.state = std::move(*state);
    return true;
}

// Devices the relay marked for activation although they never asked for it are unusable: revoked in
// memory only, the file stays as it is.
void set_aside_unsupported_relay_devices(Companion_pairing_authority::Private& d)
{
    for (Stored_device& device : d.state.devices) {
        if (d.unsupported_relay_device(device.record)) {
            d.unsupported_relay_credentials.insert(device.record.credential_id);
            device.record.revoked = true;
        }
    }
    if (d.state.pending && d.unsupported_relay_device(d.state.pending->record)) {
        d.unsupported_relay_credentials.insert(d.state.pending->record.credential_id);
        d.state.pending.reset();
    }
    if (d.pending_replacement && d.unsupported_relay_device(d.pending_replacement->credential.record)) {
        d.unsupported_relay_credentials.insert(d.pending_replacement->credential.record.credential_id);
        d.pending_replacement.reset();
    }
}

}

Pairing_request pairing_request_from_wire(const Pairing_wire_request& wire)
{
    Pairing_request request;
    request.installation_id = wire.installation_id;
    request.pairing_secret = wire.pairing_secret;
    request.device_label = wire.device_label;
    request.capability_scope = wire.capability_scope;
    request.optional_relay_version = wire.optional_relay_version;
    return request;
}

Companion_pairing_authority::Companion_pairing_authority(std::unique_ptr<Private> d) : d(std::move(d)) {}
Companion_pairing_authority::Companion_pairing_authority(Companion_pairing_authority&& other) noexcept =
    default;
Companion_pairing_authority&
Companion_pairing_authority::operator=(Companion_pairing_authority&& other) noexcept = default;
Companion_pairing_authority::~Companion_pairing_authority() = default;

std::optional<Companion_pairing_authority> Companion_pairing_authority::load(const QString& installation_id,
                                                                             const QString& profile_root,
                                                                             std::function<qint64()> clock,
                                                                             Pairing_error* error)
{
    if (!is_canonical_identity(installation_id) || !clock) {
        set_error(error, Pairing_error_code::invalid_request, Pairing_error_stage::none,
                  QStringLiteral("pairing authority identity or clock is invalid"));
        return std::nullopt;
    }
    QString text;
    if (!ensure_companion_endpoint_directory(profile_root, &text)) {
        set_storage_error(error, text);
        return std::nullopt;
    }
    auto d = std::make_unique<Private>();
    d->installation_id = installation_id;
    d->profile_root = profile_root;
    d->clock = std::move(clock);
    d->lock_file =
        std::make_unique<Storage_lock_file>(QDir(companion_endpoint_directory_path(profile_root))
                                                .filePath(QStringLiteral("pairing_authority.lock")),
                                            0);
    if (!d->lock_file->try_lock(k_lock_wait_ms)) {
        set_storage_error(error, QStringLiteral("could not lock pairing authority storage"));
        return std::nullopt;
    }
    if (!read_authority_state(*d, error))
        return std::nullopt;
    d->load_replacement();
    d->load_device_names();
    set_aside_unsupported_relay_devices(*d);
    clear_error(error);
    return Companion_pairing_authority(std::move(d));
}

QString Companion_pairing_authority::installation_id() const
{
    return d->installation_id;
}

void Companion_pairing_authority::Private::notify_demand_changed() const
{
    if (pairing_demand_changed)
        pairing_demand_changed();
}

bool Companion_pairing_authority::Private::persist(const Authority_state& candidate, Pairing_error* error)
{
    QByteArray bytes = serialize_authority(installation_id, candidate);
    QString text;
    const bool written = write_companion_protected_secret_atomically(
        Companion_protected_file::pairing_authority, bytes, pairing_entropy(installation_id), profile_root,
        &text, QString());
    wipe_bytes(bytes);
    if (!written) {
        set_storage_error(error, text);
        return false;
    }
    state = candidate;
    return true;
}

const Paired_device_record*
Companion_pairing_authority::Private::device_with_id(const QString& credential_id) const
{
    for (const Stored_device& device : state.devices) {
        if (device.record.credential_id == credential_id)
            return &device.record;
    }
    if (state.pending && state.pending->record.credential_id == credential_id)
        return &state.pending->record;
    if (pending_replacement && pending_replacement->credential.record.credential_id == credential_id)
        return &pending_replacement->credential.record;
    return nullptr;
}

const QByteArray* Companion_pairing_authority::Private::verifier_of(const QString& credential_id) const
{
    for (const Stored_device& device : state.devices) {
        if (device.record.credential_id == credential_id)
            return &device.verifier;
    }
    if (state.pending && state.pending->record.credential_id == credential_id)
        return &state.pending->verifier;
    if (pending_replacement && pending_replacement->credential.record.credential_id == credential_id)
        return &pending_replacement->credential.verifier;
    return nullptr;
}

}
