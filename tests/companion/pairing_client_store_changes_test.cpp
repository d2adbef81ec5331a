// The stored client credentials after an endpoint recovery, a relay refresh, the clearing of the active
// credential and the removal of everything, and each refusal of those changes.

#include "companion/client_credential_store.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_support.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace sorvane::companion {
namespace {

using test::Temporary_root;
using Disposition = Client_capability_store_disposition;

const QString k_client = QStringLiteral("1d2c3b4a-5e6f-4a70-8b91-c2d3e4f5a6b7");
const QString k_desktop = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");
const QString k_other_desktop = QStringLiteral("0b7e5d3c-1a29-4f86-9e4d-3c2b1a098f7e");
const QUrl k_recovered_url(QStringLiteral("wss://192.168.1.20:45200/companion"));

// Each call draws a new id and secret, so two credentials from it can be stored side by side as
// active and pending. Target and locator are the same every time, and the scope leaves out the
// relay.
Stored_client_credential credential()
{
    Stored_client_credential made;
    made.credential_id = pairing_detail::random_id();
    made.credential = pairing_detail::random_secret(32);
    made.capability_scope = {QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")};
    made.target.url = QUrl(QStringLiteral("wss://127.0.0.1:45123/companion"));
    made.target.installation_id = k_desktop;
    made.target.leaf_certificate_sha256 = QByteArray(32, '\x5a');
    made.locator = Locator_capability{1, 47001};
    return made;
}

// Sets the relay scope and the relay material together, because a refresh is refused as
// unavailable when the expected credential lacks either.
Stored_client_credential relay_credential()
{
    Stored_client_credential made = credential();
    made.capability_scope.insert(QStringLiteral("pairing.optional_relay"));
    made.optional_relay = Optional_relay_capability{1, QByteArray(64, '\x21')};
    return made;
}

QString path_of(const Temporary_root& root, Companion_protected_file kind)
{
    return companion_protected_file_path(kind, root.path(), QString());
}

// Returns the bytes as they lie on disk, so comparing them before and after a call catches a
// change in any field.
QByteArray credential_file(const Temporary_root& root)
{
    return test::read_file(path_of(root, Companion_protected_file::paired_client_credential));
}

// A failed read records a test failure and gives back an empty result, so a caller has to check
// active or pending before relying on them. A profile with nothing stored counts as a successful
// read.
Stored_client_credentials read_all(const Temporary_root& root)
{
    QString error;
    const auto read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
    EXPECT_TRUE(read) << error.toStdString();
    return read.value_or(Stored_client_credentials{});
}

// A failed ASSERT only leaves this helper, not the test that called it. Callers therefore wrap it
// in ASSERT_NO_FATAL_FAILURE, as they do for the other helpers that assert.
void write_active(const Temporary_root& root, const Stored_client_credential& active)
{
    QString error;
    ASSERT_TRUE(write_stored_client_credential(active, k_client, root.path(), &error, nullptr))
        << error.toStdString();
}

// Stages with a fixed expiry and no confirmation attempted, two values that the recovery test
// expects to find unchanged later.
void stage(const Temporary_root& root, const Stored_client_credential& staged)
{
    QString error;
    ASSERT_TRUE(stage_pending_client_credential({staged, 1767225900000, false}, k_client, root.path(), &error,
                                                nullptr, nullptr))
        << error.toStdString();
}

// An entry of a kind this build does not know makes the capability store read-only.
void make_capability_store_read_only(const Temporary_root& root, const QString& credential_id)
{
    QJsonObject store =
        read_client_capability_store_unlocked(k_client, root.path()).store.value_or(QJsonObject());
    // QJsonObject has value semantics, so each level is taken out as a copy, edited and then put
    // back from the inside outwards. Leaving out one insert would lose the new entry.
    QJsonObject records = store.value(QLatin1String("records")).toObject();
    QJsonObject record = records.value(credential_id).toObject();
    QJsonObject capabilities = record.value(QLatin1String("capabilities")).toObject();
    capabilities.insert(QStringLiteral("future"), QJsonObject{{QStringLiteral("version"), 1}});
    record.insert(QStringLiteral("capabilities"), capabilities);
    records.insert(credential_id, record);
    store.insert(QStringLiteral("records"), records);
    QString error;
    // The edited store goes back through the protected writer with this client's entropy, not as
    // plain JSON, so that only its content differs from an ordinary store.
    ASSERT_TRUE(
        write_companion_protected_secret_atomically(Companion_protected_file::paired_client_capabilities,
                                                    QJsonDocument(store).toJson(QJsonDocument::Compact),
                                                    client_entropy(k_client), root.path(), &error, QString()))
        << error.toStdString();
}

// Recovers the active credential, then the pending one, and then the active one again with a store
// that refuses the locator. After the first two steps it also checks that the other credential was
// left alone.
TEST(Companion_pairing_client_store_changes, an_endpoint_recovery_moves_the_url_and_locator_of_its_credential)
{
    const Temporary_root root;
    const Stored_client_credential active = credential();
    Stored_client_credential staged = credential();
    // Without a locator of its own, the one read back for the pending credential can only have
    // come from the recovery.
    staged.locator.reset();
    ASSERT_NO_FATAL_FAILURE(write_active(root, active));
    ASSERT_NO_FATAL_FAILURE(stage(root, staged));

    // Starts with text in it so that the empty string expected below proves that success clears
    // the error.
    QString error = QStringLiteral("stale");
    Disposition disposition = Disposition::none;
    ASSERT_TRUE(update_stored_client_credential_endpoint_if_matches(
        active, k_recovered_url, Locator_capability{1, 47010}, k_client, root.path(), &error, &disposition))
        << error.toStdString();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(disposition, Disposition::locator_stored);
    Stored_client_credentials read = read_all(root);
    ASSERT_TRUE(read.active && read.pending);
    EXPECT_EQ(read.active->target.url, k_recovered_url);
    EXPECT_EQ(read.active->locator, (Locator_capability{1, 47010}));
    // The recovery moves the address only; the secret stays the one already stored.
    EXPECT_EQ(read.active->credential, active.credential);
    EXPECT_EQ(read.pending->credential.target.url, staged.target.url);

    // The pending credential of that id is the one recovered; it stays pending with its expiry and its
    // confirmation record.
    ASSERT_TRUE(update_stored_client_credential_endpoint_if_matches(
        staged, k_recovered_url, Locator_capability{1, 47020}, k_client, root.path(), &error, &disposition))
        << error.toStdString();
    EXPECT_EQ(disposition, Disposition::locator_stored);
    read = read_all(root);
    ASSERT_TRUE(read.active && read.pending);
    EXPECT_EQ(read.pending->credential.target.url, k_recovered_url);
    EXPECT_EQ(read.pending->credential.locator, (Locator_capability{1, 47020}));
    EXPECT_EQ(read.pending->expires_at_ms, 1767225900000);
    EXPECT_FALSE(read.pending->confirmation_attempted);
    // The active credential keeps port 47010 from its own recovery and does not pick up the 47020
    // given to the pending one.
    EXPECT_EQ(read.active->locator, (Locator_capability{1, 47010}));

    // A capability store that cannot take the locator does not fail the recovery; the disposition says so.
    ASSERT_NO_FATAL_FAILURE(make_capability_store_read_only(root, active.credential_id));
    const QUrl later(QStringLiteral("wss://192.168.1.21:45201/companion"));
    // The expected credential has to carry the URL stored by the first recovery, or the call would
    // be refused as changed. Its locator is still the original 47001, and the call succeeds all
    // the same, so the locator takes no part in the match.
    Stored_client_credential recovered = active;
    recovered.target.url = k_recovered_url;
    ASSERT_TRUE(update_stored_client_credential_endpoint_if_matches(
        recovered, later, Locator_capability{1, 47030}, k_client, root.path(), &error, &disposition))
        << error.toStdString();
    EXPECT_EQ(disposition, Disposition::locator_not_stored);
    // The new URL is kept even though the locator was not, since the two are stored separately.
    EXPECT_EQ(read_all(root).active->target.url, later);
}

// One refused call: change edits valid arguments in place, and error is the exact text expected.
// The client defaults to a valid identity, so only the row about the identity has to name another.
struct Endpoint_refusal {
    const char* name;
    std::function<void(Stored_client_credential&, QUrl&, std::optional<Locator_capability>&)> change;
    const char* error;
    QString client = k_client;
};

TEST(Companion_pairing_client_store_changes,
     an_endpoint_recovery_is_refused_with_its_reason_and_changes_nothing)
{
    // Two kinds of refusal: this text is for arguments that are malformed in themselves, the next
    // one for a well-formed expected credential that does not match what is stored.
    const char* invalid = "paired client endpoint update is invalid";
    const char* changed = "paired client credential changed during endpoint recovery";
    using Locator = std::optional<Locator_capability>;
    // Each row spoils a single argument, so the error can be traced to it. The short secret, for
    // example, has seven base64url characters, which is 42 bits or five whole bytes instead of 32.
    const std::vector<Endpoint_refusal> cases = {
        {"an id that is not an identity",
         [](Stored_client_credential& expected, QUrl&, Locator&) { expected.credential_id = "node-1"; },
         invalid},
        {"a secret of the wrong length",
         [](Stored_client_credential& expected, QUrl&, Locator&) { expected.credential = "c2hvcnQ"; },
         invalid},
        {"a ws URL",
         [](Stored_client_credential&, QUrl& url, Locator&) { url = QUrl("ws://10.0.0.2:45200/companion"); },
         invalid},
        {"an empty URL", [](Stored_client_credential&, QUrl& url, Locator&) { url = QUrl(); }, invalid},
        {"a URL with another path",
         [](Stored_client_credential&, QUrl& url, Locator&) { url = QUrl("wss://10.0.0.2:45200/other"); },
         invalid},
        {"a locator of version 2",
         [](Stored_client_credential&, QUrl&, Locator& locator) {
             // Assigning here supplies a locator even in the pass that starts without one, so both
             // passes expect locator_not_stored for this row.
             locator = Locator_capability{2, 47010};
         },
         invalid},
        {"a locator without a port",
         [](Stored_client_credential&, QUrl&, Locator& locator) {
             locator = Locator_capability{1, 0};
         },
         invalid},
        {"another secret",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             // A new secret of the right length passes the check of form and fails only in the
             // comparison with the stored one.
             expected.credential = pairing_detail::random_secret(32);
         },
         changed},
        {"another scope",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             // This scope is a subset of the stored one and is still refused: the scopes have to
             // be equal.
             expected.capability_scope = {QStringLiteral("history.read")};
         },
         changed},
        {"another installation",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             expected.target.installation_id = k_other_desktop;
         },
         changed},
        {"another certificate",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             // Still 32 bytes, but each byte is 0x5b where the stored one is 0x5a.
             expected.target.leaf_certificate_sha256 = QByteArray(32, '\x5b');
         },
         changed},
        {"a URL already moved",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             // Differs from the stored URL only in the port, 45124 against 45123, as if another
             // recovery had come first.
             expected.target.url = QUrl("wss://127.0.0.1:45124/companion");
         },
         changed},
        {"an id that is not stored",
         [](Stored_client_credential& expected, QUrl&, Locator&) {
             // A valid id with nothing stored under it gets the same answer as a mismatch, not an
             // error of its own.
             expected.credential_id = pairing_detail::random_id();
         },
         changed},
        {"a client identity that is not one", [](Stored_client_credential&, QUrl&, Locator&) {},
         "companion client identity is invalid", QStringLiteral("client")},
    };
    for (const Endpoint_refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Runs each refusal with and without a locator, because the disposition has to tell the
        // two apart.
        for (const bool with_locator : {true, false}) {
            const Temporary_root root;
            const Stored_client_credential active = credential();
            ASSERT_NO_FATAL_FAILURE(write_active(root, active));
            const QByteArray before = credential_file(root);
            // The edits go to copies, so active still describes what was stored and can be
            // compared at the end.
            Stored_client_credential expected = active;
            QUrl url = k_recovered_url;
            Locator locator = with_locator ? Locator(Locator_capability{1, 47010}) : std::nullopt;
            refusal.change(expected, url, locator);
            QString error;
            // Starts at a value that no refusal here yields, so the check below also proves that
            // the call set it.
            Disposition disposition = Disposition::joint_relay_stored;
            EXPECT_FALSE(update_stored_client_credential_endpoint_if_matches(
                expected, url, locator, refusal.client, root.path(), &error, &disposition));
            EXPECT_EQ(error, refusal.error);
            // Judged by the locator after the edit, not by with_locator, since two of the rows put
            // one in.
            EXPECT_EQ(disposition, locator ? Disposition::locator_not_stored : Disposition::none);
            EXPECT_EQ(credential_file(root), before);
            // Reads with the valid client identity, even for the row whose call used a bad one.
            EXPECT_EQ(read_all(root).active->target.url, active.target.url);
        }
    }
}

// Relay material lives apart from the credential: a refresh has to show up when reading, while the
// credential file stays the same byte for byte.
TEST(Companion_pairing_client_store_changes,
     a_relay_refresh_replaces_the_material_in_the_capability_store_only)
{
    const Temporary_root root;
    const Stored_client_credential active = relay_credential();
    QString error;
    Disposition disposition = Disposition::none;
    ASSERT_TRUE(write_stored_client_credential(active, k_client, root.path(), &error, &disposition))
        << error.toStdString();
    // A credential with both locator and relay reports the joint disposition; the refresh below
    // depends on the relay having been stored.
    ASSERT_EQ(disposition, Disposition::joint_relay_stored);
    const QByteArray before = credential_file(root);

    // 8192 bytes is accepted here and 8193 is refused in the table of refusals, so the two tests
    // together fix the upper limit.
    const Optional_relay_capability refreshed{1, QByteArray(8192, '\x42')};
    error = QStringLiteral("stale");
    ASSERT_TRUE(
        update_stored_client_relay_capability_if_matches(active, refreshed, k_client, root.path(), &error))
        << error.toStdString();
    EXPECT_EQ(error, QString());
    const Stored_client_credentials read = read_all(root);
    ASSERT_TRUE(read.active);
    EXPECT_EQ(read.active->optional_relay, refreshed);
    // The locator sits beside the relay in the capability store and must survive the replacement.
    EXPECT_EQ(read.active->locator, active.locator);
    EXPECT_EQ(credential_file(root), before);

    // The caller's copy now holds the old material: the stored relay is no longer the one it expects.
    EXPECT_FALSE(update_stored_client_relay_capability_if_matches(
        active, Optional_relay_capability{1, QByteArray(16, '\x43')}, k_client, root.path(), &error));
    // The refresh works as a compare and swap: active still expects 64 bytes of 0x21 while the
    // store holds 8192 of 0x42. A caller has to read again before it refreshes a second time.
    EXPECT_EQ(error, "joint Relay capability changed");
    EXPECT_EQ(read_all(root).active->optional_relay, refreshed);
}

// Like Endpoint_refusal, but change edits the expected credential and the new relay material.
struct Relay_refusal {
    const char* name;
    std::function<void(Stored_client_credential&, Optional_relay_capability&)> change;
    const char* error;
    QString client = k_client;
};

TEST(Companion_pairing_client_store_changes, a_relay_refresh_is_refused_with_its_reason_and_changes_nothing)
{
    // Unavailable covers an expected or new relay that is missing or malformed; changed covers a
    // valid expectation that differs from the store.
    const char* unavailable = "joint Relay capability is unavailable";
    const char* changed = "joint Relay capability changed";
    using Relay = Optional_relay_capability;
    // The edits to the expected credential and those to the new relay are separate rows, because
    // both sides are checked for version and material.
    const std::vector<Relay_refusal> cases = {
        {"a scope without the relay",
         [](Stored_client_credential& expected, Relay&) {
             // The material is still present here; a missing scope alone is enough to refuse the
             // refresh.
             expected.capability_scope.remove(QStringLiteral("pairing.optional_relay"));
         },
         unavailable},
        {"an expected credential without relay",
         [](Stored_client_credential& expected, Relay&) { expected.optional_relay.reset(); }, unavailable},
        {"an expected relay of version 2",
         [](Stored_client_credential& expected, Relay&) { expected.optional_relay->version = 2; },
         unavailable},
        {"an expected relay without material",
         [](Stored_client_credential& expected, Relay&) { expected.optional_relay->material.clear(); },
         unavailable},
        {"a new relay of version 0", [](Stored_client_credential&, Relay& relay) { relay.version = 0; },
         unavailable},
        {"a new relay without material",
         [](Stored_client_credential&, Relay& relay) { relay.material.clear(); }, unavailable},
        {"a new relay of 8193 bytes",
         [](Stored_client_credential&, Relay& relay) { relay.material = QByteArray(8193, '\x42'); },
         unavailable},
        {"another expected material",
         [](Stored_client_credential& expected, Relay&) { expected.optional_relay->material[0] = '\x22'; },
         changed},
        {"another secret",
         [](Stored_client_credential& expected, Relay&) {
             expected.credential = pairing_detail::random_secret(32);
         },
         changed},
        {"another installation",
         [](Stored_client_credential& expected, Relay&) {
             // The relay material matches in this row, so the refusal shows that the rest of the
             // credential is compared too.
             expected.target.installation_id = k_other_desktop;
         },
         changed},
        {"an id that is not stored",
         [](Stored_client_credential& expected, Relay&) {
             expected.credential_id = pairing_detail::random_id();
         },
         changed},
        {"a client identity that is not one", [](Stored_client_credential&, Relay&) {},
         "companion client identity is invalid", QStringLiteral("client")},
    };
    for (const Relay_refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const Temporary_root root;
        const Stored_client_credential active = relay_credential();
        ASSERT_NO_FATAL_FAILURE(write_active(root, active));
        const QByteArray credentials = credential_file(root);
        // A refresh writes to the capability store, so that file is compared as well as the
        // credential file.
        const QByteArray store =
            test::read_file(path_of(root, Companion_protected_file::paired_client_capabilities));
        Stored_client_credential expected = active;
        // Valid before the edit, with 32 bytes of material, so that a refusal comes from the row's
        // change and not from the starting value.
        Relay relay{1, QByteArray(32, '\x42')};
        refusal.change(expected, relay);
        QString error;
        EXPECT_FALSE(update_stored_client_relay_capability_if_matches(expected, relay, refusal.client,
                                                                      root.path(), &error));
        EXPECT_EQ(error, refusal.error);
        EXPECT_EQ(credential_file(root), credentials);
        EXPECT_EQ(test::read_file(path_of(root, Companion_protected_file::paired_client_capabilities)),
                  store);
    }
}

// Stores an active and a pending credential in each case, because clearing the first must leave
// the second and its records in place.
TEST(Companion_pairing_client_store_changes,
     clearing_the_active_credential_drops_it_and_its_capabilities_only)
{
    struct Clearing {
        const char* name;
        // The active id is random and made inside the loop, so the table cannot hold it. This flag
        // selects it, and id is used only when the flag is false.
        bool same_id;
        QString id;
        QString client;
        // Kept apart from error because a valid id that does not match is a success that clears
        // nothing.
        bool cleared;
        const char* error;
    };
    const std::vector<Clearing> cases = {
        {"its own id", true, {}, k_client, true, ""},
        {"another id", false, pairing_detail::random_id(), k_client, false, ""},
        {"an id that is not an identity", false, QStringLiteral("node-1"), k_client, false,
         "active credential identity is invalid"},
        {"a client identity that is not one",
         true,
         {},
         QStringLiteral("client"),
         false,
         "companion client identity is invalid"},
    };
    for (const Clearing& clearing : cases) {
        SCOPED_TRACE(clearing.name);
        const Temporary_root root;
        const Stored_client_credential active = credential();
        const Stored_client_credential staged = credential();
        ASSERT_NO_FATAL_FAILURE(write_active(root, active));
        ASSERT_NO_FATAL_FAILURE(stage(root, staged));
        QString error = QStringLiteral("stale");
        // An empty expected text means the call has to return true; in the row with another id it
        // does so with the credential still there.
        const bool succeeded = *clearing.error == '\0';
        EXPECT_EQ(
            clear_active_client_credential_if_matches(clearing.same_id ? active.credential_id : clearing.id,
                                                      clearing.client, root.path(), &error),
            succeeded);
        EXPECT_EQ(error, clearing.error);
        const Stored_client_credentials read = read_all(root);
        EXPECT_EQ(!read.active, clearing.cleared);
        // The pending credential has to be there in every case, and the line below reads through
        // it.
        ASSERT_TRUE(read.pending);
        EXPECT_EQ(read.pending->credential.credential_id, staged.credential_id);
        EXPECT_FALSE(read.pending->confirmation_attempted);
        // The cleared credential's locator record is pruned; a kept one's stays.
        const QJsonObject records = read_client_capability_store_unlocked(k_client, root.path())
                                        .store.value_or(QJsonObject())
                                        .value(QLatin1String("records"))
                                        .toObject();
        // The record goes exactly when the credential does, so neither an orphaned record nor a
        // credential stripped of its locator may remain.
        EXPECT_EQ(records.contains(active.credential_id), !clearing.cleared);
        EXPECT_TRUE(records.contains(staged.credential_id));
    }
}

// Covers a full removal, a repeated one, one in an untouched profile and one blocked half way. The
// blocked case reveals the order: confirmation, then capabilities, then credential.
TEST(Companion_pairing_client_store_changes, removal_takes_the_three_files_and_stops_at_the_first_that_stays)
{
    const Companion_protected_file files[] = {Companion_protected_file::paired_client_confirmation,
                                              Companion_protected_file::paired_client_capabilities,
                                              Companion_protected_file::paired_client_credential};
    // Both settings expect the same results here, so an absent file does not fail the removal even
    // when allow_missing is false.
    for (const bool allow_missing : {true, false}) {
        SCOPED_TRACE(allow_missing ? "missing allowed" : "missing not allowed");
        const Temporary_root root;
        ASSERT_NO_FATAL_FAILURE(write_active(root, credential()));
        ASSERT_NO_FATAL_FAILURE(stage(root, credential()));
        // Makes sure that all three files exist first; otherwise their absence after the removal
        // would prove nothing.
        for (const Companion_protected_file file : files)
            ASSERT_TRUE(QFileInfo::exists(path_of(root, file)));
        QString error;
        EXPECT_TRUE(remove_stored_client_credential(k_client, root.path(), &error, allow_missing))
            << error.toStdString();
        for (const Companion_protected_file file : files)
            EXPECT_FALSE(QFileInfo::exists(path_of(root, file)));
        // Reading after the removal succeeds and finds neither credential, which is the same as a
        // client that never paired.
        const Stored_client_credentials read = read_all(root);
        EXPECT_FALSE(read.active || read.pending);

        // Nothing left to remove, and nothing ever stored.
        EXPECT_TRUE(remove_stored_client_credential(k_client, root.path(), &error, allow_missing))
            << error.toStdString();
        const Temporary_root empty;
        EXPECT_TRUE(remove_stored_client_credential(k_client, empty.path(), &error, allow_missing))
            << error.toStdString();
    }

    // A capability store that cannot be removed keeps the credential file in place.
    const Temporary_root root;
    const Stored_client_credential active = credential();
    ASSERT_NO_FATAL_FAILURE(write_active(root, active));
    ASSERT_NO_FATAL_FAILURE(stage(root, credential()));
    const QString store = path_of(root, Companion_protected_file::paired_client_capabilities);
    ASSERT_TRUE(QFile::remove(store));
    // Puts a directory with a child where the file was. Neither deleting a file nor removing an
    // empty directory can take it away, so the removal fails at this point.
    ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/kept")));
    QString error;
    EXPECT_FALSE(remove_stored_client_credential(k_client, root.path(), &error, true));
    EXPECT_FALSE(error.isEmpty());
    // The confirmation is already gone while the credential is still present, so a failed removal
    // is partial and does not restore what it took.
    EXPECT_FALSE(QFileInfo::exists(path_of(root, Companion_protected_file::paired_client_confirmation)));
    EXPECT_TRUE(QFileInfo::exists(path_of(root, Companion_protected_file::paired_client_credential)));
    // The credential can still be read with its capability store unusable, so a blocked removal
    // does not cost the client its pairing.
    EXPECT_EQ(read_all(root).active->credential_id, active.credential_id);

    // A bad client identity is refused before the credential file is touched, as the last check
    // shows.
    EXPECT_FALSE(remove_stored_client_credential(QStringLiteral("client"), root.path(), &error, true));
    EXPECT_EQ(error, "companion client identity is invalid");
    EXPECT_TRUE(QFileInfo::exists(path_of(root, Companion_protected_file::paired_client_credential)));
}

}
}
