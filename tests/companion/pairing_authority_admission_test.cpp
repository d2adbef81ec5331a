/*
 * Exercises how a pairing authority admits or refuses requests for a device credential: failure
 * limits, request checks, window expiry, device capacity and the replacement of an earlier
 * pairing. The tests open a window, derive a request from its offer, submit it, then compare the
 * answer with the decrypted stored document, so both the reply and the persisted state are pinned
 * down. Requests come either straight from the fixture or, for the replacement tests, through a
 * signed encode and decode round trip. Order matters throughout: a request needs an open window, a
 * prepared credential closes that window, and the device joins the list only when the credential
 * is committed.
 */
#include "companion/local_pairing_request_decoder.h"
#include "companion/pairing_authority_document.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_installation_identity.h"
#include "pairing_authority_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Authority_fixture;
using test::k_desktop_id;

// Reduces the outcome to one string so that success and refusal can be compared alike. The call is
// not a passive query: a success uses up the window, and a wrong secret raises the failure
// counters.
QString message_of(Companion_pairing_authority& authority, const Pairing_request& request)
{
    Pairing_error error;
    const auto prepared = authority.prepare_device_credential(request, &error);
    return prepared ? QStringLiteral("prepared") : error.message;
}

// Reads what was persisted rather than what the authority holds in memory. An absent key yields an
// undefined value, for which isNull() is false, so a check that the window is null passes only on
// an explicit JSON null.
QJsonObject stored_document(const Authority_fixture& fixture)
{
    return QJsonDocument::fromJson(fixture.authority_plaintext()).object();
}

TEST(Companion_pairing_authority_admission, one_source_is_limited_to_five_wrong_secrets_and_then_not_counted)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    Pairing_request wrong = fixture.request(offer);
    wrong.pairing_secret = test::wrong_secret(offer.pairing_secret);
    // Four wrong secrets get the ordinary refusal; the fifth reaches the limit and its own answer
    // already says so.
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(message_of(fixture.authority(), wrong), "the pairing secret was not accepted") << attempt;
    EXPECT_EQ(message_of(fixture.authority(), wrong), "this pairing source reached its failure limit");
    // Even the correct secret is refused once its source is blocked, so the limit is applied
    // regardless of whether the secret matches.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer)),
              "this pairing source reached its failure limit");

    // Six requests were refused but both counters stay at 5: the request sent after the block adds
    // nothing, so a blocked source cannot use up the window's shared allowance.
    const QJsonObject window = stored_document(fixture).value(QLatin1String("window")).toObject();
    EXPECT_EQ(window.value(QLatin1String("global_failures")).toInt(), 5);
    EXPECT_EQ(
        window.value(QLatin1String("source_failures")).toObject().value(QLatin1String("192.0.2.10")).toInt(),
        5);
    // The block belongs to one address. Another source still gets through, because five failures
    // are below the twenty that close the window.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer, QStringLiteral("192.0.2.11"))),
              "prepared");
}

TEST(Companion_pairing_authority_admission, twenty_wrong_secrets_over_four_sources_close_the_window)
{
    Authority_fixture fixture;
    int demand_changes = 0;
    // Registered before the window opens, so the count spans the opening, all twenty failures and
    // the closing.
    fixture.authority().set_pairing_demand_changed_callback([&] { ++demand_changes; });
    const Pairing_offer offer = fixture.open_window();
    QStringList answers;
    for (int source = 0; source < 4; ++source) {
        Pairing_request wrong = fixture.request(offer, QStringLiteral("192.0.2.%1").arg(20 + source));
        wrong.pairing_secret = test::wrong_secret(offer.pairing_secret);
        for (int attempt = 0; attempt < 5; ++attempt)
            answers.append(message_of(fixture.authority(), wrong));
    }
    // Each source gets four ordinary refusals, 4 x 4 = 16. The fifth failure of the first three
    // sources reports the source limit; the twentieth failure overall reaches both limits, and the
    // window's message wins.
    EXPECT_EQ(answers.count(QStringLiteral("the pairing secret was not accepted")), 16);
    EXPECT_EQ(answers.count(QStringLiteral("this pairing source reached its failure limit")), 3);
    EXPECT_EQ(answers.last(), "the pairing window reached its failure limit");
    EXPECT_EQ(demand_changes, 1);
    EXPECT_FALSE(fixture.authority().pairing_window_is_active());
    EXPECT_TRUE(stored_document(fixture).value(QLatin1String("window")).isNull());
    // A correct secret from an address with no failures rules out the source limit as the reason:
    // the window itself is gone.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer, QStringLiteral("192.0.2.99"))),
              "no pairing window is active");
}

TEST(Companion_pairing_authority_admission, malformed_or_mismatched_requests_are_refused_without_counting)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    struct Case {
        const char* name;
        std::function<void(Pairing_request&)> change;
        const char* message;
    };
    // Each change is applied to a request that would otherwise succeed. The last case is well
    // formed but asks for a scope other than the offered one, which is why it expects a different
    // message from the rest.
    const std::vector<Case> cases = {
        {"15-byte secret", [](Pairing_request& r) { r.pairing_secret.chop(1); },
         "pairing request is invalid"},
        {"17-byte secret", [](Pairing_request& r) { r.pairing_secret += QStringLiteral("AAA"); },
         "pairing request is invalid"},
        {"other installation",
         [](Pairing_request& r) {
             r.installation_id = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
         },
         "pairing request is invalid"},
        {"257-byte label", [](Pairing_request& r) { r.device_label = QString(257, QLatin1Char('x')); },
         "pairing request is invalid"},
        {"relay without identity",
         [](Pairing_request& r) {
             // The relay scope entry and the version are set together while nothing here supplies
             // an identity, so the request is refused as invalid.
             r.capability_scope.insert(QStringLiteral("pairing.optional_relay"));
             r.optional_relay_version = 1;
         },
         "pairing request is invalid"},
        {"other scope", [](Pairing_request& r) { r.capability_scope = {QStringLiteral("history.read")}; },
         "pairing request scope does not match approval"},
    };
    // All six cases share one window and one source. If these refusals were counted, the fifth
    // would already answer with the source limit instead of its expected message.
    for (const Case& c : cases) {
        Pairing_request request = fixture.request(offer);
        c.change(request);
        EXPECT_EQ(message_of(fixture.authority(), request), c.message) << c.name;
    }
    EXPECT_EQ(stored_document(fixture)
                  .value(QLatin1String("window"))
                  .toObject()
                  .value(QLatin1String("global_failures"))
                  .toInt(),
              0);
    // The same window still admits a correct request, so none of the refusals above closed it.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer)), "prepared");
}

TEST(Companion_pairing_authority_admission, an_expired_window_leaves_the_file_on_first_use)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    // The expiry time is exclusive: the window is active one millisecond before it and inactive at
    // exactly that value.
    fixture.now() = offer.expires_at_ms - 1;
    EXPECT_TRUE(fixture.authority().pairing_window_is_active());
    fixture.now() = offer.expires_at_ms;
    EXPECT_FALSE(fixture.authority().pairing_window_is_active());
    // Asking whether the window is active does not rewrite the file; the expired window stays
    // stored until a request arrives.
    EXPECT_FALSE(stored_document(fixture).value(QLatin1String("window")).isNull());

    // The first request after expiry reports the expiry and clears the stored window, so an
    // identical second request finds none and gets a different answer.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer)), "the pairing window has expired");
    EXPECT_TRUE(stored_document(fixture).value(QLatin1String("window")).isNull());
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer)), "no pairing window is active");
}

TEST(Companion_pairing_authority_admission, a_prepared_credential_closes_the_window_for_the_same_secret)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    Pairing_error error;
    const auto prepared = fixture.authority().prepare_device_credential(fixture.request(offer), &error);
    ASSERT_TRUE(prepared) << error.message.toStdString();
    // 32 bytes are 256 bits, which take 43 characters in unpadded base64.
    EXPECT_EQ(prepared->credential.size(), 43);
    // The clock has not moved since the start, so the credential has 300000 ms, or five minutes,
    // to be confirmed.
    EXPECT_EQ(prepared->expires_at_ms, test::k_start_ms + 300000);
    EXPECT_EQ(prepared->device.capability_scope, offer.capability_scope);
    // Uses another address, so the refusal can only come from the closed window and not from
    // anything tied to the first source.
    EXPECT_EQ(message_of(fixture.authority(), fixture.request(offer, QStringLiteral("192.0.2.77"))),
              "no pairing window is active");

    // A second window while the credential waits for its first use is refused unless it may replace it.
    fixture.now() += 290000;
    // At 290000 ms the credential still has 10000 ms to run, so it counts as pending and
    // keep_pending must refuse.
    EXPECT_FALSE(fixture.authority().begin_pairing_window(test::plain_scope(), &error,
                                                          Pending_pairing_policy::keep_pending));
    EXPECT_EQ(error.message, "a prepared device credential is awaiting confirmation");
    EXPECT_TRUE(fixture.authority().begin_pairing_window(test::plain_scope(), &error,
                                                         Pending_pairing_policy::replace_pending));
    // The waiting credential is given up as soon as the new window opens, not when a later request
    // succeeds.
    EXPECT_FALSE(fixture.authority().active_pending_credential_expires_at_ms());
}

// Builds a list of 64 devices, the capacity limit, with the one at index 17 optionally revoked.
// Salts and verifiers are filler bytes of fixed length, enough to be stored and loaded but not
// matched to any credential.
Authority_state full_profile(bool one_revoked)
{
    Authority_state state;
    for (int i = 0; i < 64; ++i) {
        Stored_device device;
        device.record.credential_id = pairing_detail::random_id();
        device.record.device_label = QStringLiteral("Device %1").arg(i);
        device.record.capability_scope = test::plain_scope();
        device.record.paired_at_ms = test::k_start_ms - 1000 + i;
        device.record.revoked = one_revoked && i == 17;
        device.salt = QByteArray(16, static_cast<char>(i));
        device.verifier = QByteArray(32, static_cast<char>(i));
        state.devices.append(device);
    }
    return state;
}

TEST(Companion_pairing_authority_admission, sixty_four_devices_admit_a_new_one_only_by_purging_revoked_ones)
{
    for (const bool one_revoked : {true, false}) {
        Authority_fixture fixture;
        const Authority_state state = full_profile(one_revoked);
        // The profile is sealed to storage and loaded again instead of being built by 64 pairings.
        // The wrapper is needed because a fatal failure inside a helper ends only that helper, not
        // the test.
        ASSERT_NO_FATAL_FAILURE(
            fixture.seal_authority(pairing_detail::serialize_authority(k_desktop_id, state)));
        ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
        // Opening a window works even with a full list; capacity is enforced when the credential
        // is prepared.
        const Pairing_offer offer = fixture.open_window();
        const QString answer = message_of(fixture.authority(), fixture.request(offer));
        const QJsonObject document = stored_document(fixture);
        const QJsonArray devices = document.value(QLatin1String("devices")).toArray();
        if (one_revoked) {
            EXPECT_EQ(answer, "prepared");
            // 64 less the purged device leaves 63. The new device is not among them, since it is
            // held under the pending entry until it is committed.
            EXPECT_EQ(devices.size(), 63);
            EXPECT_FALSE(
                QJsonDocument(devices).toJson().contains(state.devices[17].record.credential_id.toUtf8()));
            EXPECT_TRUE(document.value(QLatin1String("pending")).isObject());
        } else {
            // A refusal for capacity removes no device and leaves the window open, unlike expiry
            // or the window's failure limit.
            EXPECT_EQ(answer, "the paired-device limit has been reached");
            EXPECT_EQ(devices.size(), 64);
            EXPECT_TRUE(fixture.authority().pairing_window_is_active());
        }
    }
}

// A device that signs its local request with the installation identity of its own profile.
class Signing_device {
public:
    // The identity is created under this object's own temporary root, so separate objects have
    // separate keys while repeated requests from one object carry the same key. The replacement
    // tests depend on both.
    Signing_device()
    {
        QString error;
        auto loaded = load_or_create_pairing_installation_identity(root_.path(), &error);
        EXPECT_TRUE(loaded) << error.toStdString();
        identity_ = std::move(*loaded);
    }

    QByteArray public_key() const { return identity_.public_key; }

    // Takes the scope from the offer so that it matches what was approved. A null existing
    // credential means the request names no predecessor, leaving only the signing key to link it
    // to an earlier pairing.
    QByteArray local_request(const Pairing_offer& offer, const Stored_client_credential* existing) const
    {
        const Pairing_wire_request wire{k_desktop_id, offer.pairing_secret, QStringLiteral("Tablet"),
                                        offer.capability_scope, 0};
        return encode_local_pairing_request(wire, offer, identity_, existing);
    }

private:
    test::Temporary_root root_;
    Pairing_installation_identity identity_;
};

// Opens a fresh window, sends a signed request through the real encoder and decoder, and stops at
// the prepared credential; the caller must commit it before the device list changes. The error is
// filled by the authority alone, so a failed decode returns nothing and leaves it untouched.
std::optional<Prepared_device_credential> pair_signed(Authority_fixture& fixture,
                                                      const Signing_device& device,
                                                      const Stored_client_credential* existing,
                                                      Pairing_error* error)
{
    const Pairing_offer offer = fixture.open_window();
    const auto decode = local_pairing_request_decoder(fixture.shared());
    std::optional<Pairing_request> request = decode(device.local_request(offer, existing));
    EXPECT_TRUE(request);
    // ASSERT macros work only in functions returning void, so the early exit is written out to
    // avoid using an empty request.
    if (!request)
        return std::nullopt;
    // The encoded request is built without a source address, so it is added after decoding, before
    // the authority sees the request.
    request->source_address = QStringLiteral("192.0.2.50");
    return fixture.authority().prepare_device_credential(*request, error);
}

// Keeps the authority's order, so comparing the result also checks each device's position.
QStringList device_ids(Companion_pairing_authority& authority)
{
    QStringList ids;
    for (const Paired_device_record& record : authority.devices())
        ids.append(record.credential_id);
    return ids;
}

TEST(Companion_pairing_authority_admission,
     a_device_pairing_again_with_its_local_key_replaces_itself_in_place)
{
    Authority_fixture fixture;
    const Prepared_device_credential before = fixture.pair_and_commit();
    const Signing_device device;
    Pairing_error error;
    const auto first = pair_signed(fixture, device, nullptr, &error);
    ASSERT_TRUE(first) << error.message.toStdString();
    // Committed before the third pairing so that this device takes the middle position. A
    // replacement appended at the end would then be told apart from one made in place.
    ASSERT_TRUE(fixture.authority()
                    .authenticate_or_commit_pending(first->device.credential_id, first->credential)
                    .committed);
    const Prepared_device_credential after = fixture.pair_and_commit();
    ASSERT_EQ(
        device_ids(fixture.authority()),
        QStringList({before.device.credential_id, first->device.credential_id, after.device.credential_id}));

    // No existing credential is passed, so the repeated signing key is the only thing that
    // identifies the predecessor.
    const auto again = pair_signed(fixture, device, nullptr, &error);
    ASSERT_TRUE(again) << error.message.toStdString();
    // A pending credential that will replace a device is not reported here, although it exists and
    // is committed next.
    EXPECT_FALSE(fixture.authority().active_pending_credential_expires_at_ms());
    const Credential_authentication committed =
        fixture.authority().authenticate_or_commit_pending(again->device.credential_id, again->credential);
    ASSERT_TRUE(committed.device) << committed.error.message.toStdString();
    EXPECT_TRUE(committed.committed);
    EXPECT_EQ(committed.replaced_credential_id, first->device.credential_id);
    EXPECT_EQ(
        device_ids(fixture.authority()),
        QStringList({before.device.credential_id, again->device.credential_id, after.device.credential_id}));
    // The old record is removed rather than marked revoked, so its credential is answered as
    // unknown.
    EXPECT_EQ(fixture.authority().authenticate(first->device.credential_id, first->credential).error.message,
              "device credential is unknown");
    ASSERT_TRUE(committed.device->identity);
    EXPECT_EQ(committed.device->identity->public_key, device.public_key());
}

TEST(Companion_pairing_authority_admission, two_devices_with_the_requesting_key_are_ambiguous)
{
    Authority_fixture fixture;
    const Signing_device device;
    const Paired_device_identity identity{device.public_key(), Paired_device_carrier::local};
    // Gives two committed devices the same key directly, since pairing twice with that key would
    // replace the first device instead of adding a second.
    for (int i = 0; i < 2; ++i) {
        const Prepared_device_credential paired = fixture.pair_and_commit();
        Pairing_error error;
        ASSERT_TRUE(
            fixture.authority().remember_device_identity(paired.device.credential_id, identity, &error))
            << error.message.toStdString();
    }
    Pairing_error error;
    // With two matches the authority refuses rather than choosing one to replace.
    EXPECT_FALSE(pair_signed(fixture, device, nullptr, &error));
    EXPECT_EQ(error.message, "the device predecessor is ambiguous");
    EXPECT_EQ(error.code, Pairing_error_code::invalid_request);
}

TEST(Companion_pairing_authority_admission, a_named_predecessor_counts_only_when_its_credential_authenticates)
{
    enum class Proof { proven, unknown_id, wrong_credential, revoked };
    const std::vector<std::pair<const char*, Proof>> cases = {{"proven", Proof::proven},
                                                              {"unknown id", Proof::unknown_id},
                                                              {"wrong credential", Proof::wrong_credential},
                                                              {"revoked", Proof::revoked}};
    for (const auto& [name, proof] : cases) {
        Authority_fixture fixture;
        // This pairing does not use the signing device created below, so a key match cannot supply
        // the predecessor and only the named credential can.
        const Prepared_device_credential named = fixture.pair_and_commit();
        Stored_client_credential existing;
        existing.credential_id = named.device.credential_id;
        existing.credential = named.credential;
        existing.capability_scope = named.device.capability_scope;
        existing.target.installation_id = k_desktop_id;
        // Each unproven case spoils a single thing: the id, the credential, or the standing of the
        // device. The revoked case still presents the correct id and credential.
        if (proof == Proof::unknown_id)
            existing.credential_id = pairing_detail::random_id();
        if (proof == Proof::wrong_credential)
            existing.credential = pairing_detail::random_secret(32);
        if (proof == Proof::revoked) {
            ASSERT_TRUE(fixture.authority().revoke_device(named.device.credential_id, nullptr));
        }
        const Signing_device device;
        Pairing_error error;
        const auto prepared = pair_signed(fixture, device, &existing, &error);
        // Failed proof does not refuse the request; it is prepared as an additional device.
        ASSERT_TRUE(prepared) << name << ": " << error.message.toStdString();
        // A missing expiry stands for a replacement here, because preparation succeeded and only a
        // non-replacing pending credential reports one.
        const bool replacing = !fixture.authority().active_pending_credential_expires_at_ms();
        EXPECT_EQ(replacing, proof == Proof::proven) << name;
        const Credential_authentication committed = fixture.authority().authenticate_or_commit_pending(
            prepared->device.credential_id, prepared->credential);
        ASSERT_TRUE(committed.device) << name;
        EXPECT_EQ(committed.replaced_credential_id,
                  proof == Proof::proven ? named.device.credential_id : QString())
            << name;
        // Only the proven predecessor disappears. A revoked device remains listed, since the list
        // includes revoked records and committing the new device does not remove it.
        EXPECT_EQ(device_ids(fixture.authority()).contains(named.device.credential_id),
                  proof != Proof::proven)
            << name;
    }
}

}
}
