/*
 * Checks the keyed identity behind provenance tokens: how its key is stored and bound to an
 * installation, how it is moved and wiped, and how texts become tokens. The key itself is not read
 * here, so two identities are compared through keyed_digest, where equal digests of the same data
 * stand for equal keys. Storage tests go through load_or_create and a temporary root, while token
 * tests use fixed keys from identity_for_tests. The last test rebuilds one token by hand, so a
 * change of label, digest or encoding shows up there.
 */
#include "companion/profile_identity.h"
#include "companion/protected_profile_record.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

const QString installation_id = QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33");

// The same fill gives the same 32-byte key and so the same tokens; another fill stands for another
// installation's key.
Profile_identity identity_for_tests(char fill = 'k')
{
    QString error;
    std::optional<Profile_identity> identity =
        Profile_identity::from_key_for_tests(QByteArray(32, fill), &error);
    EXPECT_TRUE(identity) << qPrintable(error);
    return std::move(*identity);
}

TEST(Profile_identity, the_key_is_created_once_and_bound_to_the_installation)
{
    const test::Scoped_umask open_umask(0);
    const Temporary_root root;
    QString error;
    std::optional<Profile_identity> first =
        Profile_identity::load_or_create(installation_id, root.path(), &error);
    ASSERT_TRUE(first) << qPrintable(error);
    const QString record = profile_record_path(Profile_record::account_identity_key, root.path());
    // The installation id takes 36 bytes as ASCII text, and the other 32 match the key length that
    // from_key_for_tests demands.
    EXPECT_EQ(QFileInfo(record).size(), 32 + 36);
    EXPECT_EQ(test::permission_bits(record), 0600);

    std::optional<Profile_identity> again =
        Profile_identity::load_or_create(installation_id, root.path(), &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->keyed_digest("data"), first->keyed_digest("data"));
    EXPECT_EQ(first->keyed_digest("data").size(), 32);

    // Kept before the call with another id, so that the comparison below can show the refused open
    // changed nothing.
    const QByteArray stored = test::read_file(record);
    EXPECT_FALSE(
        Profile_identity::load_or_create(QStringLiteral("another-installation"), root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("The protected Sorvane installation identity is unavailable."));
    EXPECT_EQ(test::read_file(record), stored) << "a record that cannot be opened is never replaced";
}

TEST(Profile_identity, an_unacceptable_installation_id_fails_before_touching_the_disk)
{
    const Temporary_root root;
    // Besides the empty text and the embedded null there are two broken surrogates: 0xD800 with no
    // low half after it and 0xDC00 with no high half before it. Neither is valid UTF-16, so
    // neither has a proper UTF-8 form.
    const QString texts[] = {QString(), QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
                             QStringLiteral("id") + QChar(0xD800), QChar(0xDC00) + QStringLiteral("id")};
    for (const QString& text : texts) {
        QString error;
        EXPECT_FALSE(Profile_identity::load_or_create(text, root.path(), &error));
        EXPECT_EQ(error, QStringLiteral("The Sorvane installation identity is invalid."));
    }
    // Not even the storage directory may exist, which shows that the id is checked before the path
    // is prepared.
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

TEST(Profile_identity, test_keys_must_be_32_bytes_and_stay_the_callers_own)
{
    QString error;
    for (const int size : {0, 31, 33}) {
        EXPECT_FALSE(Profile_identity::from_key_for_tests(QByteArray(size, 'k'), &error));
        EXPECT_EQ(error, QStringLiteral("The test installation identity key is invalid."));
    }
    const QByteArray key(32, 'k');
    {
        std::optional<Profile_identity> identity = Profile_identity::from_key_for_tests(key, &error);
        ASSERT_TRUE(identity);
        EXPECT_TRUE(error.isEmpty());
        Profile_identity moved = std::move(*identity);
        // Reading the moved-from object is deliberate: without a key, keyed_digest gives an empty
        // array instead of a digest.
        EXPECT_TRUE(identity->keyed_digest("x").isEmpty()) << "the moved-from object holds no key";
        EXPECT_EQ(moved.keyed_digest("x").size(), 32);
    }
    // Both identities are destroyed by now. QByteArray copies share one buffer until one of them
    // is changed, so a wipe that wrote into shared bytes would show up in key.
    EXPECT_EQ(key, QByteArray(32, 'k')) << "wiping the identity's buffer left the caller's copy alone";
}

TEST(Profile_identity, move_assignment_wipes_the_old_key_and_empties_the_source)
{
    Profile_identity target = identity_for_tests('a');
    Profile_identity source = identity_for_tests('b');
    // Taken before the move, because the source gives only an empty digest afterwards.
    const QByteArray source_digest = source.keyed_digest("x");
    target = std::move(source);
    EXPECT_EQ(target.keyed_digest("x"), source_digest);
    EXPECT_TRUE(source.keyed_digest("x").isEmpty());
}

TEST(Profile_identity, tokens_are_stable_and_depend_on_the_right_texts)
{
    const Profile_identity identity = identity_for_tests();
    const Profile_identity other_key = identity_for_tests('o');
    QString error;
    const auto account = [&](const Profile_identity& id, const QString& a, const QString& b) {
        // A refusal becomes an empty text, which installation_opaque_token rejects, so the form
        // checks on base and ab also catch a failed call.
        return id.provenance_account_token(a, b, &error).value_or(QString());
    };
    const auto session = [&](const QString& a, const QString& b) {
        return identity.provenance_session_token(a, b, &error).value_or(QString());
    };
    const QString base = account(identity, QStringLiteral("github"), QStringLiteral("alice"));
    EXPECT_TRUE(installation_opaque_token(base));
    EXPECT_EQ(account(identity, QStringLiteral("github"), QStringLiteral("alice")), base);
    // The first text does not enter the account token: github and gitlab give the same token for
    // alice. Only the second text and the key change it.
    EXPECT_EQ(account(identity, QStringLiteral("gitlab"), QStringLiteral("alice")), base);
    EXPECT_NE(account(identity, QStringLiteral("github"), QStringLiteral("bob")), base);
    EXPECT_NE(account(other_key, QStringLiteral("github"), QStringLiteral("alice")), base);

    const QString ab = session(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_TRUE(installation_opaque_token(ab));
    EXPECT_NE(session(QStringLiteral("b"), QStringLiteral("a")), ab);
    // Both pairs join to abc, so plain concatenation would give them the same token.
    EXPECT_NE(session(QStringLiteral("ab"), QStringLiteral("c")),
              session(QStringLiteral("a"), QStringLiteral("bc")))
        << "the length prefixes keep the parts apart";

    const std::optional<QString> worktree =
        identity.provenance_worktree_token(QStringLiteral("/src/repo"), &error);
    ASSERT_TRUE(worktree);
    EXPECT_TRUE(installation_opaque_token(*worktree));
    EXPECT_EQ(identity.provenance_worktree_token(QStringLiteral("/src/repo"), &error), worktree);
    EXPECT_NE(identity.provenance_worktree_token(QStringLiteral("/src/repo2"), &error), worktree);
}

TEST(Profile_identity, token_texts_are_refused_by_the_text_rule)
{
    const Profile_identity identity = identity_for_tests();
    const QString largest = QString(65536, u'a');
    // The limit counts UTF-8 bytes, not characters. This text has 65536 UTF-16 units, as many as
    // largest, but its last character takes two bytes, which makes 65535 + 2 = 65537.
    const QString too_large = QString(65535, u'a') + QChar(0x00E9);
    const QString ok = QStringLiteral("ok");
    const QString bad_texts[] = {QString(), QStringLiteral("a") + QChar(u'\0'),
                                 QStringLiteral("a") + QChar(0xD800), too_large};
    QString error;
    EXPECT_TRUE(identity.provenance_account_token(largest, largest, &error));
    EXPECT_TRUE(identity.provenance_session_token(largest, largest, &error));
    EXPECT_TRUE(identity.provenance_worktree_token(largest, &error));
    EXPECT_EQ(too_large.toUtf8().size(), 65537);
    // The bad text is tried in both positions, so the first account text is checked even though it
    // does not affect the token.
    for (const QString& bad : bad_texts) {
        EXPECT_FALSE(identity.provenance_account_token(bad, ok, &error));
        EXPECT_EQ(error, QStringLiteral("The provenance account identity cannot be mapped."));
        EXPECT_FALSE(identity.provenance_account_token(ok, bad, &error));
        EXPECT_FALSE(identity.provenance_session_token(ok, bad, &error));
        EXPECT_EQ(error, QStringLiteral("The provenance session identity cannot be mapped."));
        EXPECT_FALSE(identity.provenance_session_token(bad, ok, &error));
        EXPECT_FALSE(identity.provenance_worktree_token(bad, &error));
        EXPECT_EQ(error, QStringLiteral("The provenance worktree identity cannot be mapped."));
    }
}

TEST(Profile_identity, an_opaque_token_has_the_form_of_a_provenance_token)
{
    struct Case {
        QString text;
        bool accepted;
    };
    // The accepted form is 32 characters from a to z and 2 to 7. The refused rows are one
    // character short, one too long, one with a capital, and two ending in 1 or 8, the digits just
    // outside the range.
    const Case cases[] = {
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz234567"), true},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz23456"), false},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz2345677"), false},
        {QStringLiteral("Abcdefghijklmnopqrstuvwxyz234567"), false},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz234561"), false},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz234568"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installation_opaque_token(c.text), c.accepted) << qPrintable(c.text);
}

TEST(Profile_identity, the_token_encoding_is_base32_of_the_first_160_bits)
{
    // Pins the label and the bit order: HMAC-SHA-256 of the label and the text, first 20 bytes, RFC 4648
    // base32.
    const Profile_identity identity = identity_for_tests();
    QString error;
    // The label has 33 characters, and size 34 takes in the literal's closing zero byte. The
    // digest therefore covers the label, a zero and alice, and a size of 33 would give another
    // token.
    const QByteArray digest =
        identity.keyed_digest(QByteArray("sorvane.provenance.account.token1", 34) + "alice");
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString expected;
    quint64 buffer = 0;
    int bits = 0;
    for (int i = 0; i < 20; ++i) {
        buffer = (buffer << 8) | static_cast<unsigned char>(digest[i]);
        bits += 8;
        // Takes five bits at a time from the top and carries the rest into the next byte. With
        // bytes FF 00, the first gives 11111, index 31 or '7', and leaves 111; the second makes
        // 11100000000, which gives 11100, index 28 or '4', then 'a', and leaves one bit. Twenty
        // bytes are 160 bits, exactly 32 characters, so nothing is left over to pad.
        while (bits >= 5) {
            bits -= 5;
            expected.append(QLatin1Char(alphabet[(buffer >> bits) & 31]));
        }
    }
    EXPECT_EQ(identity.provenance_account_token(QStringLiteral("x"), QStringLiteral("alice"), &error),
              expected);
}

}
}
