/*
 * Damages stored files at random and checks that the reading code refuses them or returns exactly
 * what is on disk. Both tests store one genuine file in a temporary root, then derive 400 variants
 * from that same original, so damage does not build up from round to round. The random sequence
 * follows from one printed number, so a failing round can be replayed.
 */
#include "companion/profile_identifier.h"
#include "companion/protected_profile_secret.h"
#include "storage_test_support.h"

#include <QDir>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

// Stands in for fuzzing in CI: the seed is printed, and SORVANE_MUTATION_SEED repeats a run.
quint32 mutation_seed()
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("SORVANE_MUTATION_SEED").toUInt(&ok);
    const quint32 seed = ok ? given : 20261216u;
    std::printf("mutation seed %u\n", seed);
    return seed;
}

// Applies one to four random edits, each to the result of the one before, so the data may shrink
// to nothing midway. The position is drawn afresh for each step because the size changes; on empty
// data it is 0, where inserting still works.
QByteArray mutated(const QByteArray& original, QRandomGenerator& random)
{
    QByteArray bytes = original;
    const int steps = 1 + random.bounded(4);
    for (int step = 0; step < steps; ++step) {
        const int at = bytes.isEmpty() ? 0 : random.bounded(static_cast<int>(bytes.size()));
        switch (random.bounded(6)) {
        case 0:
            if (!bytes.isEmpty())
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.bounded(8)));
            break;
        case 1:
            if (!bytes.isEmpty())
                bytes[at] = static_cast<char>(random.bounded(256));
            break;
        case 2:
            bytes.insert(at, static_cast<char>(random.bounded(256)));
            break;
        case 3:
            bytes.remove(at, 1 + random.bounded(4));
            break;
        case 4:
            bytes.truncate(at);
            break;
        default:
            bytes.append(QByteArray(1 + random.bounded(64), static_cast<char>(random.bounded(256))));
            break;
        }
    }
    return bytes;
}

TEST(Companion_storage_mutation, a_changed_sealed_record_never_yields_a_plaintext)
{
    QRandomGenerator random(mutation_seed());
    const Temporary_root root;
    const QByteArray secret = "the-sealed-secret-under-mutation";
    QString error;
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, secret, "ctx",
                                                          root.path(), &error));
    const QString path = profile_record_path(Profile_record::account_identity_key, root.path());
    const QByteArray original = test::read_file(path);
    for (int round = 0; round < 400; ++round) {
        const QByteArray bytes = mutated(original, random);
        // Edits can cancel out, for example when the same bit is flipped twice, and an untouched
        // record would rightly open.
        if (bytes == original)
            continue;
        test::write_file(path, bytes);
        const std::optional<QByteArray> opened =
            read_profile_protected_secret(Profile_record::account_identity_key, "ctx", root.path(), &error);
        ASSERT_FALSE(opened) << "round " << round << ": " << bytes.toHex().constData();
        ASSERT_FALSE(error.isEmpty());
    }
}

TEST(Companion_storage_mutation, a_changed_identifier_file_is_read_only_when_it_is_still_canonical)
{
    // Offset by one so that this test draws another sequence than the one above.
    QRandomGenerator random(mutation_seed() + 1);
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(load_or_create_installation_id(root.path(), &error));
    const QString path =
        QDir(root.path()).filePath(QStringLiteral("Brannoway/Sorvane/companion/installation_id"));
    const QByteArray original = test::read_file(path);
    for (int round = 0; round < 400; ++round) {
        const QByteArray bytes = mutated(original, random);
        test::write_file(path, bytes);
        const std::optional<QString> id = load_or_create_installation_id(root.path(), &error);
        if (!id)
            continue;
        // Comparing with the written bytes also catches a reader that trims the content or puts a
        // new id in place of the damaged one.
        ASSERT_EQ(id->toUtf8(), bytes) << "round " << round;
        // Flipping bit 5 turns 'a' (0x61) into 'A' (0x41), which QUuid still parses; the
        // lower-case rendering then differs from the id and the check fails.
        ASSERT_EQ(QUuid::fromString(*id).toString(QUuid::WithoutBraces).toLower(), *id) << "round " << round;
    }
}

}
}
