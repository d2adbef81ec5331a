/*
 * Checks how the companion's local files are named, written, read, refused and removed: the
 * protected files, the saved connection attempt and the loopback endpoint descriptor. Tests that
 * touch the disk work below a Temporary_root of their own, so they share constants and helpers but
 * no files. A refusal is mostly judged twice, by its exact error text and by comparing file bytes
 * from before and after the call. The last test feeds randomly damaged files to the two readers
 * and holds them to the same error texts.
 */
#include "companion/companion_connection_attempts.h"
#include "companion/companion_protected_files.h"
#include "companion/loopback_endpoint_descriptor.h"
#include "storage_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

// The ids are lower-case UUIDs without braces. They contain letters, so toUpper() yields a
// different spelling, which the tests use as an invalid id.
const QString k_client_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");
const QString k_credential_id = QStringLiteral("8c0d7e55-2f1a-4c3b-a9e8-6d5f4b3a2c10");
// A well-formed id that matches nothing saved, for cases where the id must fail by mismatch and
// not by its form.
const QString k_other_id = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
const QString k_epoch = QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d");
// 32 bytes in base64url; the tests look for it in every error text.
const QString k_credential = QStringLiteral("c2UldcZ4RAQqRHQbdkRgSQjnkBJnh6HcPXVgMqm0EYK");

// The path is spelled out here instead of being asked of the attempt store, so the tests also pin
// where the record is saved.
QString attempt_path(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("companion/companion/connection_attempt.json"));
}

// Every file below the root with its bytes, to show that a refused call wrote nothing.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // The map sorts by path, so two snapshots compare equal whatever order the directory iterator
    // returns the files in.
    QMap<QString, QByteArray> files;
    // Without the Hidden flag, dot files would be left out and a stray one would go unnoticed.
    // Directories themselves are not entered in the map.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, test::read_file(path));
    }
    return files;
}

TEST(Companion_protected_files, kinds_map_to_their_files_and_ids_are_checked)
{
    const QString root = QStringLiteral("/profile");
    // An empty path marks a request that must be refused, since the path function reports a
    // refusal by returning an empty string.
    struct Case {
        Companion_protected_file kind;
        QString id;
        QString path;
    };
    // Some kinds take no id and are refused when given one; the device kinds need one and are
    // refused without it. The id must be a lower-case UUID without braces and not the all-zero
    // one. For device kinds the directory named after the id acts as a profile root of its own,
    // which is why the vendor directories appear twice in the path. The cast of 25 shows that a
    // number with no file behind it also gives an empty path.
    const Case cases[] = {
        {Companion_protected_file::tls_identity,
         {},
         "/profile/Brannoway/Sorvane/companion/tls_identity.dpapi"},
        {Companion_protected_file::tls_identity, k_client_id, {}},
        {Companion_protected_file::paired_client_credential,
         {},
         "/profile/companion/paired_client_credential.dpapi"},
        {Companion_protected_file::device_identity, k_client_id,
         "/profile/Brannoway/Sorvane/companion/device_identity/" + k_client_id +
             "/Brannoway/Sorvane/companion/device_identity.dpapi"},
        {Companion_protected_file::local_permission, k_client_id,
         "/profile/Brannoway/Sorvane/companion/device_local_permission/" + k_client_id +
             "/Brannoway/Sorvane/companion/local_permission-v1.dpapi"},
        {Companion_protected_file::credential_activation, k_client_id,
         "/profile/Brannoway/Sorvane/companion/credential_activation/" + k_client_id +
             "/Brannoway/Sorvane/companion/credential_activation.dpapi"},
        {Companion_protected_file::device_identity, {}, {}},
        {Companion_protected_file::device_identity, k_client_id.toUpper(), {}},
        {Companion_protected_file::device_identity, "{" + k_client_id + "}", {}},
        {Companion_protected_file::device_identity,
         QStringLiteral("00000000-0000-0000-0000-000000000000"),
         {}},
        {Companion_protected_file::session_resume_record,
         {},
         "/profile/Brannoway/Sorvane/companion/session_resume_record-v1.json"},
        {static_cast<Companion_protected_file>(25), {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(companion_protected_file_path(c.kind, root, c.id), c.path) << static_cast<int>(c.kind);

    // The activation root is laid out like a profile root: kind 18's file for the id lies below it.
    const QString activation = companion_credential_activation_root(k_client_id, root);
    EXPECT_EQ(activation, "/profile/Brannoway/Sorvane/companion/credential_activation/" + k_client_id);
    // A refused id gives an empty root, so a caller has to test for that before joining a file
    // name to it; otherwise the result would be a path outside the profile.
    EXPECT_TRUE(companion_credential_activation_root(k_client_id.toUpper(), root).isEmpty());
    EXPECT_EQ(companion_endpoint_descriptor_path(root), "/profile/Brannoway/Sorvane/companion/endpoint.json");
}

TEST(Companion_protected_files, sealed_and_plain_kinds_round_trip_and_bad_requests_touch_nothing)
{
    const Temporary_root root;
    QString error;
    // An assertion rather than an expectation, because the reads and the permission check below
    // mean nothing if this write failed.
    ASSERT_TRUE(write_companion_protected_secret_atomically(
        Companion_protected_file::device_identity, "secret", "ctx", root.path(), &error, k_client_id))
        << error.toStdString();
    Protected_profile_read_failure failure{};
    EXPECT_EQ(read_companion_protected_secret(Companion_protected_file::device_identity, "ctx", root.path(),
                                              &error, k_client_id, &failure),
              QByteArray("secret"));
    // The mode is octal: 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(test::permission_bits(companion_protected_file_path(Companion_protected_file::device_identity,
                                                                  root.path(), k_client_id)),
              0600);
    ASSERT_TRUE(write_companion_protected_file_atomically(Companion_protected_file::session_provenance, "{}",
                                                          root.path(), &error, {}));
    EXPECT_EQ(
        read_companion_protected_file(Companion_protected_file::session_provenance, root.path(), &error, {}),
        QByteArray("{}"));
    ASSERT_TRUE(remove_companion_protected_file(Companion_protected_file::session_provenance, root.path(),
                                                &error, {}, false));
    EXPECT_FALSE(QFile::exists(
        companion_protected_file_path(Companion_protected_file::session_provenance, root.path(), {})));

    // Taken after the successful calls, so the sealed device identity is still in it. A refused
    // call below that created, changed or deleted any file would break the comparison at the end.
    const auto before = snapshot(root.path());
    const QString secret_invalid = QStringLiteral("protected secret request is invalid");
    const QString file_invalid = QStringLiteral("companion file request is invalid");
    // session_provenance was just written as a plain file, so the call for sealed secrets must
    // turn it down, whatever the content.
    EXPECT_FALSE(write_companion_protected_secret_atomically(Companion_protected_file::session_provenance,
                                                             "s", "ctx", root.path(), &error, {}));
    EXPECT_EQ(error, secret_invalid);
    // 129 bytes here and 4097 in the plain case below each lie one past a power of two. Oversized
    // data gets the same general text as any other bad request.
    EXPECT_FALSE(
        write_companion_protected_secret_atomically(Companion_protected_file::relay_installation_identity,
                                                    QByteArray(129, 's'), "ctx", root.path(), &error, {}));
    EXPECT_EQ(error, secret_invalid);
    // The context may not be empty, even when the kind and the secret are acceptable.
    EXPECT_FALSE(write_companion_protected_secret_atomically(Companion_protected_file::tls_identity, "s", {},
                                                             root.path(), &error, {}));
    EXPECT_EQ(error, secret_invalid);
    // A device identity exists for k_client_id, but without an id the request is refused as
    // invalid instead of picking that file.
    EXPECT_FALSE(read_companion_protected_secret(Companion_protected_file::device_identity, "ctx",
                                                 root.path(), &error, {}, &failure));
    EXPECT_EQ(error, secret_invalid);
    EXPECT_FALSE(
        write_companion_protected_file_atomically(Companion_protected_file::paired_client_confirmation,
                                                  QByteArray(4097, 'x'), root.path(), &error, {}));
    EXPECT_EQ(error, file_invalid);
    // Preparing the directory follows the same id rule as the path table: tls_identity takes no
    // id.
    EXPECT_FALSE(ensure_companion_protected_file_directory(Companion_protected_file::tls_identity,
                                                           root.path(), &error, k_client_id));
    EXPECT_EQ(error, file_invalid);
    EXPECT_EQ(snapshot(root.path()), before);
}

TEST(Companion_connection_attempts, generations_grow_along_a_chain_and_a_connect_starts_a_new_one)
{
    const Temporary_root root;
    QString error;
    const auto first = begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_EQ(first->generation, 1u);
    EXPECT_EQ(first->intent, Connection_intent::connect);
    EXPECT_TRUE(first->recovery_authority_id.isEmpty());
    // The raw JSON is examined because the saved record differs from the returned attempt. The
    // caller gets intent connect with no authority, while the file already says recover and names
    // the attempt itself as authority, which is what a later claim builds on.
    const QJsonObject saved = QJsonDocument::fromJson(test::read_file(attempt_path(root.path()))).object();
    const QJsonObject stored = saved.value(QLatin1String("attempt")).toObject();
    EXPECT_EQ(stored.value(QLatin1String("attempt_id")).toString(), first->attempt_id);
    EXPECT_EQ(stored.value(QLatin1String("recovery_authority_id")).toString(), first->attempt_id);
    EXPECT_EQ(stored.value(QLatin1String("intent")).toString(), QStringLiteral("recover"));
    // The generation is stored as a decimal string, not a number; as a double it would be exact
    // only up to 2^53.
    EXPECT_EQ(stored.value(QLatin1String("generation")).toString(), QStringLiteral("1"));
    EXPECT_EQ(test::permission_bits(attempt_path(root.path())), 0600);

    // A claim continues the saved chain: the generation goes from 1 to 2, the attempt gets the
    // intent recover, and its authority is the id of the connect that began the chain.
    const auto second = claim_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->generation, 2u);
    EXPECT_EQ(second->intent, Connection_intent::recover);
    EXPECT_EQ(second->recovery_authority_id, first->attempt_id);
    const auto read_back =
        read_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
    ASSERT_TRUE(read_back);
    EXPECT_EQ(read_back->attempt_id, second->attempt_id);
    EXPECT_EQ(read_back->recovery_authority_id, first->attempt_id);

    const QByteArray before = test::read_file(attempt_path(root.path()));
    // The client matches but the credential does not, so the claim must fail and leave the record
    // byte for byte as it was.
    EXPECT_FALSE(claim_companion_connection_attempt(k_client_id, k_other_id, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("The saved connection changed before it could be recovered."));
    EXPECT_EQ(test::read_file(attempt_path(root.path())), before);
    // The failed claim left its text in error. It has to be cleared, because the next check wants
    // a read for another client to return nothing without reporting an error.
    error.clear();
    EXPECT_FALSE(read_companion_connection_attempt(k_other_id, k_credential_id, root.path(), &error));
    EXPECT_TRUE(error.isEmpty());

    // A new connect counts on from the saved record and does not restart at 1, so generations run
    // 1, 2, 3, 4. The authority does start afresh: attempt 2 names attempt 1, while attempt 4
    // names attempt 3.
    const auto third = begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->generation, 3u);
    const auto fourth = claim_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->recovery_authority_id, third->attempt_id);
}

TEST(Companion_connection_attempts, a_claim_without_a_saved_chain_or_with_bad_ids_writes_nothing)
{
    const Temporary_root root;
    QString error;
    // With no record at all, a claim gives the same text as a record that no longer matches. This
    // runs first, while the root is still empty.
    EXPECT_FALSE(claim_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("The saved connection changed before it could be recovered."));
    EXPECT_FALSE(
        begin_companion_connection_attempt(k_client_id.toUpper(), k_credential_id, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("The connection attempt could not be saved."));
    // One check covers both calls: neither the claim nor the begin with a malformed id may leave a
    // record behind.
    EXPECT_FALSE(QFile::exists(attempt_path(root.path())));
}

TEST(Companion_connection_attempts, a_busy_lock_fails_at_once)
{
    const Temporary_root root;
    QString error;
    // A matching record is saved first, so that the later claim has a chain to continue and can
    // fail only because of the lock.
    ASSERT_TRUE(begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    const QByteArray before = test::read_file(attempt_path(root.path()));
    test::Lock_holder holder(attempt_path(root.path()) + QStringLiteral(".lock"));
    // If the lock were not really held, both calls below would succeed and the test would blame
    // the wrong code.
    ASSERT_TRUE(holder.holding());
    EXPECT_FALSE(begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("The connection attempt could not be saved."));
    EXPECT_FALSE(claim_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    // A busy lock gives the text for a failed save, not the one for a changed connection, so a
    // caller does not take contention for a lost chain.
    EXPECT_EQ(error, QStringLiteral("The connection attempt could not be saved."));
    EXPECT_EQ(test::read_file(attempt_path(root.path())), before);
    holder.kill_and_reap();
}

TEST(Companion_connection_attempts, an_invalid_saved_record_is_refused_by_every_operation)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    const QJsonObject valid = QJsonDocument::fromJson(test::read_file(attempt_path(root.path()))).object();
    // Copies the valid record and sets one top-level member, adding it if it is new, so each case
    // differs from a good record in a single point.
    auto changed = [&](const QString& member, const QJsonValue& value) {
        QJsonObject object = valid;
        object.insert(member, value);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    // The generation sits inside the nested attempt object, so that object is altered first and
    // then put back whole. Generations begin at 1, which makes "0" invalid.
    QJsonObject bad_attempt = valid.value(QLatin1String("attempt")).toObject();
    bad_attempt.insert(QStringLiteral("generation"), QStringLiteral("0"));
    const QByteArray cases[] = {
        changed(QStringLiteral("extra"), 1),
        changed(QStringLiteral("version"), 2),
        changed(QStringLiteral("version"), QStringLiteral("1")),
        changed(QStringLiteral("client_id"), k_client_id.toUpper()),
        changed(QStringLiteral("attempt"), bad_attempt),
        "[]",
        "not json",
    };
    const QString invalid = QStringLiteral("The saved connection attempt is invalid.");
    // Begin is included on purpose: it must not treat a damaged record as absent and overwrite it
    // with a new chain. The bytes are compared after all three operations.
    for (const QByteArray& bytes : cases) {
        test::write_file(attempt_path(root.path()), bytes);
        EXPECT_FALSE(begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
        EXPECT_EQ(error, invalid) << bytes.toStdString();
        EXPECT_FALSE(claim_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
        EXPECT_EQ(error, invalid) << bytes.toStdString();
        // A read may fail with an empty error when the record belongs to someone else, so text
        // left by the claim would hide a read that reported nothing.
        error.clear();
        EXPECT_FALSE(read_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
        EXPECT_EQ(error, invalid) << bytes.toStdString();
        EXPECT_EQ(test::read_file(attempt_path(root.path())), bytes);
    }
}

// Returns a fresh value on each call, so a test can change one field freely. The fields are filled
// by position and several are strings, so a swapped pair would still compile; keep the order of
// the struct.
Loopback_endpoint_descriptor valid_descriptor()
{
    return {QUrl(QStringLiteral("ws://127.0.0.1:5000/companion")),
            k_client_id,
            QStringLiteral("Work laptop"),
            k_epoch,
            k_credential_id,
            k_credential};
}

TEST(Loopback_endpoint_descriptor_rules, endpoints_and_credentials_outside_the_rules_are_not_published)
{
    const Temporary_root root;
    QString error;
    const std::pair<const char*, bool> endpoints[] = {
        {"ws://127.0.0.1:5000/companion", true},      {"ws://127.0.0.1/companion", false},
        {"wss://127.0.0.1:5000/companion", false},    {"ws://localhost:5000/companion", false},
        {"ws://[::1]:5000/companion", false},         {"ws://127.0.0.1:5000/companion/", false},
        {"ws://127.0.0.1:5000/companion?a=b", false}, {"ws://u@127.0.0.1:5000/companion", false},
        {"ws://127.0.0.1:05000/companion", true},     {"ws://127.0.0.1:5000/companion#f", false},
    };
    for (const auto& [url, accepted] : endpoints) {
        Loopback_endpoint_descriptor descriptor = valid_descriptor();
        descriptor.endpoint = QUrl(QLatin1String(url));
        EXPECT_EQ(write_loopback_endpoint_descriptor(descriptor, root.path(), &error), accepted) << url;
        if (!accepted) {
            EXPECT_EQ(error, QStringLiteral("refused to publish an invalid loopback descriptor")) << url;
        }
    }
    // 32 bytes are 256 bits, and base64 carries 6 bits per character, so 43 characters are needed
    // and 2 of their 258 bits are spare. Lengths 42 and 44 therefore fail. Plus and slash belong
    // to the standard alphabet, not the URL one, and padding is not allowed.
    const std::pair<QString, bool> credentials[] = {
        {k_credential, true},
        {k_credential + u'A', false},
        {k_credential.left(42), false},
        {k_credential.left(42) + u'+', false},
        {k_credential.left(42) + u'/', false},
        {k_credential.left(42) + u'=', false},
        {k_credential.left(42) + QChar(0x00E9), false},
        // The last character's two spare bits are set: it decodes to the same bytes but is not canonical.
        {k_credential.left(42) + u'N', false},
    };
    for (const auto& [credential, accepted] : credentials)
        EXPECT_EQ(is_valid_loopback_credential(credential), accepted) << credential.toStdString();
    Loopback_endpoint_descriptor unnamed = valid_descriptor();
    unnamed.installation_name = QString(257, u'n');
    EXPECT_FALSE(write_loopback_endpoint_descriptor(unnamed, root.path(), &error));
    // A QString keeps an embedded null as an ordinary character, so this name has length 2 and is
    // refused for its content, not its length.
    unnamed.installation_name = QStringLiteral("a") + QChar(u'\0');
    EXPECT_FALSE(write_loopback_endpoint_descriptor(unnamed, root.path(), &error));
}

TEST(Loopback_endpoint_descriptor_file, it_round_trips_owner_only_and_refuses_other_spellings)
{
    const Temporary_root root;
    QString error;
    const QString path = companion_endpoint_descriptor_path(root.path());
    ASSERT_TRUE(write_loopback_endpoint_descriptor(valid_descriptor(), root.path(), &error))
        << error.toStdString();
    EXPECT_EQ(test::permission_bits(path), 0600);
    const QByteArray canonical = test::read_file(path);
    EXPECT_FALSE(canonical.endsWith('\n'));
    const auto read_back = read_loopback_endpoint_descriptor(root.path(), &error);
    ASSERT_TRUE(read_back) << error.toStdString();
    EXPECT_EQ(read_back->credential, k_credential);
    EXPECT_EQ(read_back->endpoint, valid_descriptor().endpoint);

    // A file another hand made readable is made private by the next write, and is not believed before.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_FALSE(read_loopback_endpoint_descriptor(root.path(), &error));
    EXPECT_FALSE(error.contains(k_credential));
    ASSERT_TRUE(write_loopback_endpoint_descriptor(valid_descriptor(), root.path(), &error));
    EXPECT_EQ(test::permission_bits(path), 0600);

    const QJsonObject object = QJsonDocument::fromJson(canonical).object();
    // Moves the credential from the front to the end. The JSON object means the same, but the
    // bytes differ from the sorted form that the writer produces.
    QByteArray reordered = canonical;
    reordered.replace(QByteArray("{\"credential\":\"" + k_credential.toLatin1() + "\","), "{");
    // Position size - 1 is just before the closing brace, so the inserted member still lies inside
    // the object.
    reordered.insert(reordered.size() - 1, QByteArray(",\"credential\":\"" + k_credential.toLatin1() + "\""));
    QByteArray extra_member = canonical;
    extra_member.insert(extra_member.size() - 1, ",\"x\":\"y\"");
    // Each text shows which check stopped the file. An extra member or a wrong host is reported as
    // such and not as non-canonical, so those checks come before the byte comparison. The padding
    // gives two sizes: 4097 bytes in all hits the descriptor's own limit, while 4096 bytes on top
    // of the content already hits the limit for profile records.
    const std::pair<QByteArray, QString> files[] = {
        {QJsonDocument(object).toJson(QJsonDocument::Indented), "endpoint descriptor is not canonical"},
        {reordered, "endpoint descriptor is not canonical"},
        {canonical + '\n', "endpoint descriptor is not canonical"},
        {QByteArray(canonical).replace("5000", "05000"), "endpoint descriptor is not canonical"},
        {canonical.left(canonical.size() - 1), "endpoint descriptor is not valid JSON"},
        {"[]", "endpoint descriptor is not valid JSON"},
        {extra_member, "endpoint descriptor is incomplete"},
        {QByteArray(canonical).replace("\"credential_id\"", "\"credential_ix\""),
         "endpoint descriptor is incomplete"},
        {QByteArray(canonical).replace("127.0.0.1", "127.0.0.2"), "endpoint descriptor fields are invalid"},
        {canonical + QByteArray(4096 - canonical.size() + 1, ' '), "endpoint descriptor is too large"},
        {canonical + QByteArray(4096, ' '), "profile record is too large"},
    };
    for (const auto& [bytes, expected] : files) {
        test::write_file(path, bytes);
        // Restores the owner-only mode, since a file open to others would be refused for its
        // permissions and the content check under test would not be reached.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_FALSE(read_loopback_endpoint_descriptor(root.path(), &error)) << bytes.toStdString();
        EXPECT_EQ(error, expected) << bytes.toStdString();
        EXPECT_EQ(test::read_file(path), bytes);
    }
}

TEST(Loopback_endpoint_descriptor_file, only_the_owning_instance_removes_it)
{
    const Temporary_root root;
    QString error;
    const QString path = companion_endpoint_descriptor_path(root.path());
    // Nothing has been written yet, and removing an absent descriptor counts as success.
    EXPECT_TRUE(remove_owned_loopback_endpoint_descriptor(k_epoch, k_credential_id, root.path(), &error));
    ASSERT_TRUE(write_loopback_endpoint_descriptor(valid_descriptor(), root.path(), &error));
    // True means that nothing went wrong, not that the file is gone. Epoch and credential id must
    // both match the file; with either one wrong, the call succeeds and leaves the descriptor of
    // the other instance in place.
    EXPECT_TRUE(remove_owned_loopback_endpoint_descriptor(k_other_id, k_credential_id, root.path(), &error));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(remove_owned_loopback_endpoint_descriptor(k_epoch, k_other_id, root.path(), &error));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(remove_owned_loopback_endpoint_descriptor(k_epoch, k_credential_id, root.path(), &error));
    EXPECT_FALSE(QFile::exists(path));
}

// Mutated files reach the readers; only the documented texts come back, nothing is written and no
// credential appears in any error.
TEST(Companion_local_files_randomised, mutated_attempt_and_descriptor_files_give_only_documented_failures)
{
    // SORVANE_TEST_SEED replays a printed seed.
    bool seeded = false;
    // If the variable is unset or not a number, seeded becomes false and a random seed is drawn. A
    // given seed of 0 still counts as given.
    const quint32 given = qEnvironmentVariable("SORVANE_TEST_SEED").toUInt(&seeded);
    const quint32 seed = seeded ? given : QRandomGenerator::global()->generate();
    std::fprintf(stderr, "companion local files seed %u\n", seed);
    // All random choices come from this one generator, so a replay holds only while the draws keep
    // their order; an added draw changes the mutants that follow it.
    QRandomGenerator random(seed);
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(begin_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error));
    ASSERT_TRUE(write_loopback_endpoint_descriptor(valid_descriptor(), root.path(), &error));
    const QString attempt_file = attempt_path(root.path());
    const QString descriptor_file = companion_endpoint_descriptor_path(root.path());
    const QByteArray attempt_bytes = test::read_file(attempt_file);
    const QByteArray descriptor_bytes = test::read_file(descriptor_file);
    const QSet<QString> attempt_texts = {QStringLiteral("The saved connection attempt is invalid.")};
    const QSet<QString> descriptor_texts = {QStringLiteral("endpoint descriptor is not canonical"),
                                            QStringLiteral("endpoint descriptor is not valid JSON"),
                                            QStringLiteral("endpoint descriptor is incomplete"),
                                            QStringLiteral("endpoint descriptor fields are invalid")};

    // Makes one to three edits, each overwriting, deleting or inserting a byte at a random place.
    // It stops once the bytes are empty, as there is no position left to draw. An overwrite may
    // pick the byte already there, so a mutant can equal the original.
    auto mutate = [&](QByteArray bytes) {
        const int edits = 1 + random.bounded(3);
        for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
            const int at = random.bounded(static_cast<int>(bytes.size()));
            switch (random.bounded(3)) {
            case 0:
                bytes[at] = static_cast<char>(random.bounded(256));
                break;
            case 1:
                bytes.remove(at, 1);
                break;
            default:
                bytes.insert(at, static_cast<char>(random.bounded(256)));
            }
        }
        return bytes;
    };
    for (int round = 0; round < 400; ++round) {
        // Each round starts again from the original bytes, so damage does not pile up and the
        // files stay close to valid.
        const QByteArray attempt_mutant = mutate(attempt_bytes);
        const QByteArray descriptor_mutant = mutate(descriptor_bytes);
        test::write_file(attempt_file, attempt_mutant);
        test::write_file(descriptor_file, descriptor_mutant);
        QFile::setPermissions(descriptor_file, QFile::ReadOwner | QFile::WriteOwner);
        // Taken after the mutants are written, so any difference at the end of the round comes
        // from the readers.
        const auto before = snapshot(root.path());

        error.clear();
        const auto attempt =
            read_companion_connection_attempt(k_client_id, k_credential_id, root.path(), &error);
        // A missing attempt with no error is allowed: one changed hex digit in the client id can
        // leave a valid record that belongs to another client.
        if (!attempt && !error.isEmpty()) {
            EXPECT_TRUE(attempt_texts.contains(error)) << "seed " << seed << ": " << error.toStdString();
        }
        error.clear();
        const auto descriptor = read_loopback_endpoint_descriptor(root.path(), &error);
        // A mutant may still be a valid descriptor, for example with one letter of the
        // installation name replaced, so success is not a failure of the test.
        if (descriptor) {
            EXPECT_EQ(test::read_file(descriptor_file), descriptor_mutant);
        } else {
            EXPECT_TRUE(descriptor_texts.contains(error)) << "seed " << seed << ": " << error.toStdString();
            EXPECT_FALSE(error.contains(k_credential));
            EXPECT_FALSE(error.contains(k_credential_id));
        }
        EXPECT_EQ(snapshot(root.path()), before) << "seed " << seed;
        // Expectations do not end a test by themselves, so this stops at the first bad round
        // instead of repeating the report up to 400 times.
        if (testing::Test::HasFailure())
            return;
    }
}

}
}
