#pragma once

#include <cstddef>
#include <string_view>

namespace sorvane::companion {

// Fixed labels of the pairing records. Each binds sealed files or signatures made with it: a label that
// changes orphans every record of its kind, hence the length checks.
namespace pairing_labels {

// Associated data of the sealed installation identity record, with its terminating zero byte.
inline constexpr char k_installation_identity[] = "sorvane.companion.pairing.installation_identity.v1";
static_assert(sizeof(k_installation_identity) == 51);

// First bytes of a signed device identity transcript, with their terminating zero byte.
inline constexpr char k_local_transcript[] = "sorvane.pairing.device_identity.local.sig.v1";
static_assert(sizeof(k_local_transcript) == 45);
inline constexpr char k_relay_transcript[] = "sorvane.pairing.device_identity.relay.sig.v1";
static_assert(sizeof(k_relay_transcript) == 45);

// The signed envelope's magic "SGDIP1" with its zero byte, and the local request's text prefix.
inline constexpr char k_envelope_magic[] = "SGDIP1";
static_assert(sizeof(k_envelope_magic) == 7);
inline constexpr std::string_view k_local_request_prefix = "SGDIL1:";
static_assert(k_local_request_prefix.size() == 7);
inline constexpr std::string_view k_device_identity_tag = "pairing.device_identity";
static_assert(k_device_identity_tag.size() == 23);

// Associated data labels of the desktop's trust store records, each with its terminating zero byte.
inline constexpr char k_authority_document[] = "sorvane.companion.pairing.authority.doc3";
static_assert(sizeof(k_authority_document) == 41);
inline constexpr char k_secret_verifier[] = "sorvane.pairing.secret_verifier";
static_assert(sizeof(k_secret_verifier) == 32);
inline constexpr char k_device_identity_record[] = "sorvane.companion.pairing.device_identity.rec";
static_assert(sizeof(k_device_identity_record) == 46);
inline constexpr char k_device_names_record[] = "sorvane.companion.pairing.device_names.rec";
static_assert(sizeof(k_device_names_record) == 43);
inline constexpr char k_replacement_record[] = "sorvane.companion.pairing.replacement.rec";
static_assert(sizeof(k_replacement_record) == 42);
inline constexpr char k_local_permission_record[] = "sorvane.companion.pairing.local_permission.v1";
static_assert(sizeof(k_local_permission_record) == 46);
inline constexpr char k_credential_activation_record[] = "sorvane.companion.pairing.relay_activation.1";
static_assert(sizeof(k_credential_activation_record) == 45);

// Associated data labels of the device side's sealed files, each with its terminating zero byte.
inline constexpr char k_client_credentials[] = "sorvane.companion.pairing.client_credentials.v1";
static_assert(sizeof(k_client_credentials) == 48);
inline constexpr char k_client_confirmation[] = "sorvane.companion.pairing.client_confirm.v1";
static_assert(sizeof(k_client_confirmation) == 44);

}

}
