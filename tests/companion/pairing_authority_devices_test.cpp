/*
 * Checks how the authority keeps track of devices after pairing: their names, their keys,
 * revocation, and the replacement of one credential by another. Names are tied to a device key
 * once one is remembered, so two credentials with the same key share a name. A local replacement
 * follows from pairing the same key again, while a relay replacement names its predecessor and
 * moves through begin, complete and release in that order. The last two tests seal records
 * straight into the profile and reload, to see how the authority treats contents it cannot use.
 */
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_labels.h"
#include "pairing_authority_test_support.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Authority_fixture;
using test::k_desktop_id;

// Returns a marker for a credential that is not listed, so a test can tell a missing device from a
// listed one whose name is empty.
QString display_name_of(Companion_pairing_authority& authority, const QString& credential_id)
{
    for (const Paired_device_record& record : authority.devices()) {
        if (record.credential_id == credential_id)
            return record.display_name;
    }
    return QStringLiteral("<absent>");
}

QSet<QString> relay_scope()
{
    return {QStringLiteral("pairing.device_identity"), QStringLiteral("pairing.optional_relay")};
}

TEST(Companion_pairing_authority_devices, names_follow_the_device_key_and_survive_a_sibling_revocation)
{
    Authority_fixture fixture;
    const Prepared_device_credential first = fixture.pair_and_commit();
    const QString& id = first.device.credential_id;
    Pairing_error error;
    ASSERT_TRUE(fixture.authority().rename_device(id, QStringLiteral("  Kitchen  "), &error));
    EXPECT_EQ(display_name_of(fixture.authority(), id), "Kitchen");

    // The name was given before any key was known. Remembering the key must carry it over from the
    // credential to the key, which the next lookup checks.
    const Paired_device_identity key = test::local_identity('\x11');
    ASSERT_TRUE(fixture.authority().remember_device_identity(id, key, &error)) << error.message.toStdString();
    EXPECT_EQ(display_name_of(fixture.authority(), id), "Kitchen");
    // A credential stays bound to the first key remembered for it; a different key is refused and
    // the record keeps its old one.
    EXPECT_FALSE(fixture.authority().remember_device_identity(id, test::local_identity('\x12'), &error));
    EXPECT_EQ(error.message, "the predecessor device identity differs");

    // A second credential of the same device inherits the name and shares its entry.
    const Prepared_device_credential second = fixture.pair_and_commit();
    ASSERT_TRUE(fixture.authority().remember_device_identity(second.device.credential_id, key, &error));
    EXPECT_EQ(display_name_of(fixture.authority(), second.device.credential_id), "Kitchen");
    ASSERT_TRUE(fixture.authority().revoke_device(id, &error));
    // The revoked credential is still listed, since the result is an empty name and not the absent
    // marker. The shared name survives because the second credential still uses the key.
    EXPECT_EQ(display_name_of(fixture.authority(), id), "");
    EXPECT_EQ(display_name_of(fixture.authority(), second.device.credential_id), "Kitchen");
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    EXPECT_EQ(display_name_of(fixture.authority(), second.device.credential_id), "Kitchen");

    const QString& other = second.device.credential_id;
    // The limit is 256 characters: 257 are refused and 256 pass. Three spaces trim down to
    // nothing, which is accepted and clears the name.
    EXPECT_FALSE(fixture.authority().rename_device(other, QString(257, QLatin1Char('n')), &error));
    EXPECT_EQ(error.message, "paired device name is invalid");
    EXPECT_TRUE(fixture.authority().rename_device(other, QString(256, QLatin1Char('n')), &error));
    EXPECT_TRUE(fixture.authority().rename_device(other, QStringLiteral("   "), &error));
    EXPECT_EQ(display_name_of(fixture.authority(), other), "");
    // Renaming reports a revoked credential as unknown, unlike authentication, which has a message
    // of its own for revoked ones.
    EXPECT_FALSE(fixture.authority().rename_device(id, QStringLiteral("Revoked"), &error));
    EXPECT_EQ(error.message, "device credential is unknown");
}

TEST(Companion_pairing_authority_devices, revoking_changes_nothing_when_one_id_is_unknown)
{
    Authority_fixture fixture;
    const Prepared_device_credential paired = fixture.pair_and_commit();
    const QByteArray sealed = test::read_file(fixture.authority_file());
    Pairing_error error;
    // The first id is good and the second is not. Revocation is all or nothing, so the good one
    // must stay valid and the file must keep its exact bytes.
    EXPECT_FALSE(fixture.authority().revoke_devices(
        {paired.device.credential_id, pairing_detail::random_id()}, &error, nullptr));
    EXPECT_EQ(error.message, "device credential is unknown");
    EXPECT_EQ(test::read_file(fixture.authority_file()), sealed);
    EXPECT_TRUE(fixture.authority().authenticate(paired.device.credential_id, paired.credential).device);
}

TEST(Companion_pairing_authority_devices, revoking_the_predecessor_drops_its_local_replacement)
{
    Authority_fixture fixture;
    const Prepared_device_credential old = fixture.pair_and_commit(test::local_identity('\x21'));
    // Pairing the same key a second time makes the new pending credential a replacement for the
    // first one, with no predecessor named in the request.
    const Prepared_device_credential replacing = fixture.pair(test::local_identity('\x21'));
    EXPECT_EQ(fixture.authority().has_credential_record(replacing.device.credential_id),
              std::optional<bool>(true));
    QStringList affected;
    Pairing_error error;
    // The list of affected ids holds what fell along with the request, not the id that was asked
    // for.
    ASSERT_TRUE(fixture.authority().revoke_devices({old.device.credential_id}, &error, &affected));
    EXPECT_EQ(affected, QStringList{replacing.device.credential_id});
    EXPECT_EQ(fixture.authority().has_credential_record(replacing.device.credential_id),
              std::optional<bool>(false));
    // A dropped pending credential leaves no trace, so its late use is answered as unknown and not
    // as revoked.
    const Credential_authentication late = fixture.authority().authenticate_or_commit_pending(
        replacing.device.credential_id, replacing.credential);
    EXPECT_EQ(late.error.message, "device credential is unknown");
}

TEST(Companion_pairing_authority_devices, a_relay_replacement_is_completed_in_place_and_then_released)
{
    Authority_fixture fixture;
    const Prepared_device_credential old = fixture.pair_and_commit();
    // This second device serves twice: as a wrong predecessor for the abort, and as a neighbour
    // that shows which place in the list the replacement takes.
    const Prepared_device_credential middle = fixture.pair_and_commit();
    Pairing_request request = fixture.request(fixture.open_window(relay_scope()));
    request.identity = Paired_device_identity{QByteArray(32, '\x31'), Paired_device_carrier::relay};
    request.optional_relay_version = 1;
    request.predecessor = old.device.credential_id;
    Pairing_error error;
    const auto prepared = fixture.authority().prepare_device_credential(request, &error);
    ASSERT_TRUE(prepared) << error.message.toStdString();
    const QString& id = prepared->device.credential_id;
    // A relay replacement needs explicit activation. Until that happens, first use cannot commit
    // it as it would an ordinary pending credential, and release is refused as well.
    EXPECT_EQ(fixture.authority().credential_activation_state(id), Credential_activation_state::required);
    EXPECT_EQ(fixture.authority().authenticate_or_commit_pending(id, prepared->credential).error.message,
              "device credential is unknown");
    EXPECT_FALSE(fixture.authority().release_relay_device_replacement(id));

    ASSERT_TRUE(fixture.authority().begin_relay_device_replacement(id));
    EXPECT_TRUE(fixture.authority().relay_device_replacement_submitted(id));
    // Abort has to name the true predecessor. With another device's id it is refused, and the
    // completion below still succeeds.
    EXPECT_FALSE(fixture.authority().abort_relay_device_replacement(id, middle.device.credential_id));
    fixture.now() += 1000;
    ASSERT_TRUE(fixture.authority().complete_relay_device_replacement(id, old.device.credential_id, false));
    QStringList ids;
    for (const Paired_device_record& record : fixture.authority().devices())
        ids.append(record.credential_id);
    // The new credential stands in the old one's place at the front, the old one is gone, and the
    // neighbour keeps its position. Its pairing time is the completion time, k_start_ms + 1000.
    EXPECT_EQ(ids, QStringList({id, middle.device.credential_id}));
    EXPECT_EQ(fixture.authority().devices().constFirst().paired_at_ms, test::k_start_ms + 1000);
    // Completing again with the same ids succeeds, so a caller may repeat the step if it did not
    // learn the first result.
    EXPECT_TRUE(fixture.authority().complete_relay_device_replacement(id, old.device.credential_id, false));
    EXPECT_TRUE(fixture.authority().release_relay_device_replacement(id));
    EXPECT_FALSE(fixture.authority().relay_device_replacement_submitted(id));
    // With the replacement released, a new window can open even under the policy that keeps
    // pending credentials.
    EXPECT_TRUE(fixture.authority().begin_pairing_window(test::plain_scope(), &error,
                                                         Pending_pairing_policy::keep_pending));
}

TEST(Companion_pairing_authority_devices, an_unreadable_replacement_record_blocks_every_replacement)
{
    Authority_fixture fixture;
    const Prepared_device_credential old = fixture.pair_and_commit(test::local_identity('\x41'));
    QString text;
    // The record is sealed with the proper entropy, so it can be unsealed and it is the contents
    // that are unusable. The load below still succeeds; the trouble shows only when a replacement
    // is involved.
    ASSERT_TRUE(write_companion_protected_secret_atomically(
        Companion_protected_file::paired_device_replacement, QByteArray("{\"version\": 1}"),
        pairing_detail::record_entropy(pairing_labels::k_replacement_record,
                                       sizeof(pairing_labels::k_replacement_record), k_desktop_id, QString()),
        fixture.root(), &text, QString()));
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    // The answer has three states. For an unknown id the authority cannot rule out that the
    // unreadable record mentions it, so it gives no answer; a committed device is still a plain
    // yes.
    EXPECT_EQ(fixture.authority().has_credential_record(pairing_detail::random_id()), std::nullopt);
    EXPECT_EQ(fixture.authority().has_credential_record(old.device.credential_id), std::optional<bool>(true));
    Pairing_request request = fixture.request(fixture.open_window());
    // The key matches the existing device, which turns this request into a replacement and so runs
    // into the unreadable record.
    request.identity = test::local_identity('\x41');
    Pairing_error error;
    EXPECT_FALSE(fixture.authority().prepare_device_credential(request, &error));
    EXPECT_EQ(error.message, "the device being replaced is unavailable");
}

TEST(Companion_pairing_authority_devices, a_relay_activation_record_on_a_plain_device_makes_it_unusable)
{
    Authority_fixture fixture;
    const Prepared_device_credential paired = fixture.pair_and_commit();
    const QString& id = paired.device.credential_id;
    QString text;
    // This record belongs to one credential, so the id goes into both the entropy and the file
    // path. It marks a device that was paired without relay as awaiting relay activation.
    ASSERT_TRUE(write_companion_protected_secret_atomically(
        Companion_protected_file::credential_activation, QByteArray("companion-relay/v1:pending"),
        pairing_detail::record_entropy(pairing_labels::k_credential_activation_record,
                                       sizeof(pairing_labels::k_credential_activation_record), k_desktop_id,
                                       id),
        fixture.root(), &text, id))
        << text.toStdString();
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    // The device loads but counts as unusable: it has no credential record, and its correct
    // credential is answered as revoked.
    EXPECT_TRUE(fixture.authority().unsupported_relay_credential(id));
    EXPECT_EQ(fixture.authority().has_credential_record(id), std::optional<bool>(false));
    EXPECT_EQ(fixture.authority().authenticate(id, paired.credential).error.message,
              "device credential is revoked");
    EXPECT_EQ(fixture.authority().credential_activation_state(QStringLiteral("not-an-id")),
              Credential_activation_state::unavailable);
}

}
}
