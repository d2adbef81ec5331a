/*
 * Pairs devices through the fixture, then offers their credentials back to the authority and
 * checks what its three ways of authenticating accept, write and refuse. A prepared credential
 * stays pending until authenticate_or_commit_pending sees it used; authenticate ignores it until
 * then, and authenticate_including_pending recognises it without writing. The tests steer time
 * through fixture.now() and detect writes by comparing the sealed file's bytes, so the order of
 * snapshot, call and comparison matters.
 */
#include "companion/pairing_authority_support.h"
#include "pairing_authority_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Authority_fixture;

TEST(Companion_pairing_authority_authentication, a_pending_credential_is_committed_once_by_its_first_use)
{
    Authority_fixture fixture;
    int demand_changes = 0;
    fixture.authority().set_pairing_demand_changed_callback([&] { ++demand_changes; });
    const Prepared_device_credential prepared = fixture.pair();
    const QString& id = prepared.device.credential_id;
    const QByteArray sealed = test::read_file(fixture.authority_file());
    // Steps inside pair() may fire the callback too, so counting restarts here and the later
    // expectations see only what authentication causes.
    demand_changes = 0;

    EXPECT_EQ(fixture.authority().authenticate(id, prepared.credential).error.message,
              "device credential is unknown");
    const Credential_authentication looked =
        fixture.authority().authenticate_including_pending(id, prepared.credential);
    ASSERT_TRUE(looked.device);
    EXPECT_FALSE(looked.committed);
    EXPECT_EQ(test::read_file(fixture.authority_file()), sealed);
    EXPECT_EQ(demand_changes, 0);

    // Moving the clock separates preparation from first use: paired_at_ms must come out as
    // k_start_ms + 1234, the moment of the commit.
    fixture.now() += 1234;
    const Credential_authentication first =
        fixture.authority().authenticate_or_commit_pending(id, prepared.credential);
    ASSERT_TRUE(first.device) << first.error.message.toStdString();
    EXPECT_TRUE(first.committed);
    EXPECT_EQ(first.device->paired_at_ms, test::k_start_ms + 1234);
    EXPECT_EQ(demand_changes, 1);
    EXPECT_NE(test::read_file(fixture.authority_file()), sealed);

    const Credential_authentication second =
        fixture.authority().authenticate_or_commit_pending(id, prepared.credential);
    ASSERT_TRUE(second.device);
    EXPECT_FALSE(second.committed);
    // Reloading reads the state back from disk, which shows that the commit was stored. Plain
    // authenticate now accepts what it refused at the start.
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    EXPECT_TRUE(fixture.authority().authenticate(id, prepared.credential).device);
}

TEST(Companion_pairing_authority_authentication, a_pending_credential_used_after_its_expiry_leaves_the_file)
{
    Authority_fixture fixture;
    const Prepared_device_credential prepared = fixture.pair();
    fixture.now() = prepared.expires_at_ms + 1;
    const Credential_authentication late = fixture.authority().authenticate_or_commit_pending(
        prepared.device.credential_id, prepared.credential);
    EXPECT_FALSE(late.device);
    EXPECT_EQ(late.error.message, "device credential is unknown");
    // isNull() holds only for a key that is present with a null value; a missing key reads as
    // undefined and would fail here. The refused call must itself have cleared the entry, as
    // nothing else runs after the expiry.
    EXPECT_TRUE(QJsonDocument::fromJson(fixture.authority_plaintext())
                    .object()
                    .value(QLatin1String("pending"))
                    .isNull());
}

TEST(Companion_pairing_authority_authentication, refusals_name_what_was_wrong_with_the_credential)
{
    Authority_fixture fixture;
    const Prepared_device_credential kept = fixture.pair_and_commit();
    const Prepared_device_credential revoked = fixture.pair_and_commit();
    ASSERT_TRUE(fixture.authority().revoke_device(revoked.device.credential_id, nullptr));
    const Prepared_device_credential pending = fixture.pair();
    struct Case {
        const char* name;
        QString id;
        QString credential;
        const char* message;
        Pairing_error_code code;
    };
    // The first three entries spoil the form of a good id or credential: 32 bytes make 43 unpadded
    // base64url characters, so left(42) is one short. The two wrong-credential entries use another
    // device's well-formed credential, so only the match can fail.
    const std::vector<Case> cases = {
        {"upper-case id", kept.device.credential_id.toUpper(), kept.credential,
         "device credential is invalid", Pairing_error_code::authentication_failed},
        {"braced id", QLatin1Char('{') + kept.device.credential_id + QLatin1Char('}'), kept.credential,
         "device credential is invalid", Pairing_error_code::authentication_failed},
        {"short credential", kept.device.credential_id, kept.credential.left(42),
         "device credential is invalid", Pairing_error_code::authentication_failed},
        {"wrong credential", kept.device.credential_id, revoked.credential,
         "device credential was not accepted", Pairing_error_code::authentication_failed},
        {"revoked", revoked.device.credential_id, revoked.credential, "device credential is revoked",
         Pairing_error_code::credential_revoked},
        {"unknown", pairing_detail::random_id(), kept.credential, "device credential is unknown",
         Pairing_error_code::credential_not_found},
        {"wrong pending credential", pending.device.credential_id, kept.credential,
         "device credential was not accepted", Pairing_error_code::authentication_failed},
    };
    for (const Case& c : cases) {
        const Credential_authentication result =
            fixture.authority().authenticate_or_commit_pending(c.id, c.credential);
        EXPECT_FALSE(result.device) << c.name;
        EXPECT_EQ(result.error.message, c.message) << c.name;
        EXPECT_EQ(result.error.code, c.code) << c.name;
    }
    // The wrong guess neither committed the pending credential nor used it up, and the refusals
    // left the good device usable.
    EXPECT_TRUE(fixture.authority().active_pending_credential_expires_at_ms());
    EXPECT_TRUE(fixture.authority().authenticate(kept.device.credential_id, kept.credential).device);
}

}
}
