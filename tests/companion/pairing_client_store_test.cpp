/*
 * Exercises the paired client credential store on disk, from staging a credential to promoting it,
 * under damage, contention and sudden process death. Each test works in its own temporary root and
 * judges the store by what a later read returns, by the error text and by the files left behind.
 * Damaged contents are sealed with the store's own writer, so that they get past unsealing and
 * reach the checks on content. Contention and crashes need real processes, which the
 * companion_lock_holder program supplies; it answers in JSON on standard output. The last tests
 * cover the capability file, which holds locators apart from the credentials and ties each to its
 * credential by a binding.
 */
#include "companion/client_credential_store.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "storage_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

// The client id feeds the entropy that files are sealed with, so the second id serves to show that
// one client's file can't be opened under another's. The desktop id is the installation that
// credentials point to.
const QString k_client = QStringLiteral("1d2c3b4a-5e6f-4a70-8b91-c2d3e4f5a6b7");
const QString k_other_client = QStringLiteral("9e8d7c6b-5a49-4837-a625-14f3e2d1c0b9");
const QString k_desktop = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");

// Id and secret are random on each call, so two calls give two unrelated credentials; tests use a
// second call wherever they need a foreign one. The secret is base64url text that decodes to 32
// bytes. A test that needs the same credential twice must keep the returned value.
Stored_client_credential credential(const QString& id = pairing_detail::random_id())
{
    Stored_client_credential made;
    made.credential_id = id;
    made.credential = pairing_detail::random_secret(32);
    made.capability_scope = {QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")};
    made.target.url = QUrl(QStringLiteral("wss://127.0.0.1:45123/companion"));
    made.target.installation_id = k_desktop;
    made.target.leaf_certificate_sha256 = QByteArray(32, '\x5a');
    return made;
}

// The final false makes the record start as not attempted, which is what a read right after
// staging has to report.
Pending_client_credential pending(const Stored_client_credential& made)
{
    return {made, 1767225900000, false};
}

// Puts arbitrary bytes into a protected file by way of the real writer. The label has to be the
// entropy that the reader will use for that kind of file, or the read fails at unsealing and never
// reaches the content. The function returns void because ASSERT_TRUE needs that, and a failure
// here ends just this function; callers that must stop too wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void seal(const Temporary_root& root, Companion_protected_file kind, const QByteArray& bytes,
          const QByteArray& label)
{
    QString error;
    ASSERT_TRUE(ensure_companion_endpoint_directory(root.path(), &error));
    ASSERT_TRUE(
        write_companion_protected_secret_atomically(kind, bytes, label, root.path(), &error, QString()))
        << error.toStdString();
}

// Helper programs are looked up beside the test executable, whatever the working directory is. The
// QCoreApplication must exist by then, since the directory comes from it.
QString program(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Walks one credential through the order the store expects: stage, mark the confirmation as
// attempted, promote. Calls that are out of order are tried in between and must leave the
// credential where it was, because the next step depends on it.
TEST(Companion_pairing_client_store, a_staged_credential_is_confirmed_then_promoted)
{
    const Temporary_root root;
    QString error;
    // Reading a root that was never written to is a success with neither credential set, and it
    // must not create the endpoint directory as a side effect.
    auto empty = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->active || empty->pending);
    EXPECT_FALSE(QFileInfo::exists(companion_endpoint_directory_path(root.path())));

    const Stored_client_credential staged = credential();
    // Starts from a value other than the expected one, so the check for none proves that the call
    // wrote its result.
    Client_capability_store_disposition disposition = Client_capability_store_disposition::joint_relay_stored;
    ASSERT_TRUE(stage_pending_client_credential(pending(staged), k_client, root.path(), &error, &disposition,
                                                nullptr))
        << error.toStdString();
    EXPECT_EQ(disposition, Client_capability_store_disposition::none);
    auto read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
    ASSERT_TRUE(read && read->pending);
    EXPECT_FALSE(read->pending->confirmation_attempted);
    EXPECT_EQ(read->pending->credential.credential, staged.credential);

    ASSERT_TRUE(
        mark_pending_client_confirmation_attempted(staged.credential_id, k_client, root.path(), &error));
    EXPECT_TRUE(read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr)
                    ->pending->confirmation_attempted);
    // After an attempt has been marked, this call returns false and leaves the error empty, which
    // tells a refusal to clear from a failure. The credential stays pending, as the refused write
    // below confirms.
    EXPECT_FALSE(clear_pending_client_credential_if_matches(staged.credential_id, k_client, root.path(),
                                                            &error, k_desktop, true));
    EXPECT_EQ(error, QString());

    // Writing the same credential as active would bypass promotion while its pending entry still
    // exists, so the store refuses and changes nothing.
    EXPECT_FALSE(write_stored_client_credential(staged, k_client, root.path(), &error, nullptr));
    EXPECT_EQ(error, "pending credential must be promoted explicitly");
    // The disposition passed in is the one that staging reported for this credential. Promotion
    // turns the pending entry into the active one under the same id.
    ASSERT_TRUE(promote_pending_client_credential(staged.credential_id,
                                                  Client_capability_store_disposition::none, k_client,
                                                  root.path(), &error, nullptr, {}))
        << error.toStdString();
    read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
    ASSERT_TRUE(read && read->active);
    EXPECT_FALSE(read->pending);
    EXPECT_EQ(read->active->credential_id, staged.credential_id);
    // The confirmation record belongs to the pending entry, so it has to disappear together with
    // it.
    EXPECT_FALSE(QFileInfo::exists(companion_protected_file_path(
        Companion_protected_file::paired_client_confirmation, root.path(), QString())));
    // An id that is already active can't become pending again. Otherwise both slots would hold one
    // id, a state that the reader rejects in the next test.
    EXPECT_FALSE(
        stage_pending_client_credential(pending(staged), k_client, root.path(), &error, nullptr, nullptr));
    EXPECT_EQ(error, "the client credential is already active");
}

// The reader accepts the exact bytes that the serializer writes and no other spelling of the same
// data. The first half checks contents that are sealed properly but differ in form or meaning; the
// second half checks the seal itself with a wrong client and a changed byte.
TEST(Companion_pairing_client_store, stored_files_are_read_only_in_their_one_written_form)
{
    const Stored_client_credential active = credential();
    Stored_client_credentials both{active, pending(credential())};
    const QByteArray good = serialize_client_credentials(both);
    QJsonObject object = QJsonDocument::fromJson(good).object();
    // Qt's JSON objects are values, so editing a nested one changes a copy. The altered credential
    // therefore goes back into the pending object, and that one into the root, from the inside
    // out.
    QJsonObject same_id = object;
    QJsonObject pending_object = same_id.value(QLatin1String("pending")).toObject();
    QJsonObject pending_credential = pending_object.value(QLatin1String("credential")).toObject();
    pending_credential.insert(QStringLiteral("credential_id"), active.credential_id);
    pending_object.insert(QStringLiteral("credential"), pending_credential);
    same_id.insert(QStringLiteral("pending"), pending_object);
    // The replacement depends on the compact form with the scope in sorted order. The same two
    // entries remain, with their order swapped, so the data means the same and just the form is
    // wrong.
    QByteArray unsorted = good;
    unsorted.replace("[\"history.read\",\"pairing.device_identity\"]",
                     "[\"pairing.device_identity\",\"history.read\"]");
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"a trailing newline", good + '\n'},
        {"an unsorted scope", unsorted},
        {"pending with the active id", QJsonDocument(same_id).toJson(QJsonDocument::Compact)},
        {"version 1", QByteArray(good).replace("\"version\":2", "\"version\":1")},
    };
    for (const auto& [name, bytes] : cases) {
        const Temporary_root root;
        // A replacement whose search text isn't found leaves the bytes as they were. This stops
        // the test then, instead of letting it treat good contents as a damaged case.
        ASSERT_NE(bytes, good) << name;
        ASSERT_NO_FATAL_FAILURE(
            seal(root, Companion_protected_file::paired_client_credential, bytes, client_entropy(k_client)));
        QString error;
        // Form errors and contradictory contents share one message, so a caller can't tell from
        // the text which rule was broken.
        EXPECT_FALSE(read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr)) << name;
        EXPECT_EQ(error, "stored paired client credentials are invalid") << name;
    }

    const Temporary_root root;
    // The unchanged bytes take the same route through seal and are accepted, which shows that the
    // refusals above came from the contents and not from the way the file was written.
    ASSERT_NO_FATAL_FAILURE(
        seal(root, Companion_protected_file::paired_client_credential, good, client_entropy(k_client)));
    QString error;
    EXPECT_TRUE(read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr));
    EXPECT_FALSE(read_stored_client_credentials(k_other_client, root.path(), &error, nullptr, nullptr));
    EXPECT_FALSE(error.isEmpty());
    const QString path = companion_protected_file_path(Companion_protected_file::paired_client_credential,
                                                       root.path(), QString());
    QByteArray flipped = test::read_file(path);
    // XOR with 1 changes the byte whatever its value, so the sealed file is sure to differ. The
    // read must then fail with an error and not return partial data.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    test::write_file(path, flipped);
    EXPECT_FALSE(read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr));
    EXPECT_FALSE(error.isEmpty());
}

// A lost or doubtful confirmation record must count as attempted, because the store can no longer
// show that no attempt was made. The credential itself stays readable in all five cases; the
// damage affects nothing but the flag.
TEST(Companion_pairing_client_store, only_an_intact_unattempted_confirmation_record_counts_as_not_attempted)
{
    const Stored_client_credential staged = credential();
    const QString confirmation = QStringLiteral("paired_client_confirmation.dpapi");
    enum class Damage { none, missing, linked, foreign, flipped };
    for (const Damage damage :
         {Damage::none, Damage::missing, Damage::linked, Damage::foreign, Damage::flipped}) {
        const Temporary_root root;
        QString error;
        ASSERT_TRUE(stage_pending_client_credential(pending(staged), k_client, root.path(), &error, nullptr,
                                                    nullptr));
        const QString path = companion_protected_file_path(
            Companion_protected_file::paired_client_confirmation, root.path(), QString());
        if (damage == Damage::missing)
            QFile::remove(path);
        // The record's bytes survive under the .target name, so the damage lies in the path, which
        // no longer holds the file itself.
        if (damage == Damage::linked) {
            QFile::rename(path, path + QStringLiteral(".target"));
            QFile::link(path + QStringLiteral(".target"), path);
        }
        // This record is well formed, says not attempted and is sealed with the right entropy, but
        // it was made for another credential. It may not vouch for the staged one.
        if (damage == Damage::foreign)
            seal(root, Companion_protected_file::paired_client_confirmation,
                 client_confirmation_bytes(credential(), false), client_confirmation_entropy(k_client));
        // Changes the last byte of the sealed file, so the record is still there but no longer
        // intact.
        if (damage == Damage::flipped) {
            QByteArray bytes = test::read_file(path);
            bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
            test::write_file(path, bytes);
        }
        const auto read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
        ASSERT_TRUE(read && read->pending) << static_cast<int>(damage);
        // The undamaged case expects false and the other four expect true. The cast prints the
        // case as its position in the enum, so 2 in a failure message means linked.
        EXPECT_EQ(read->pending->confirmation_attempted, damage != Damage::none) << static_cast<int>(damage);
    }
}

// A companion_lock_holder process staging a credential with this id.
std::unique_ptr<QProcess> start_staging(const Temporary_root& root, const QString& credential_id)
{
    // Starting does not wait for the child to finish, so a caller can launch several and have them
    // compete. The unique_ptr owns the process, and the caller has to keep it until the answer is
    // read.
    auto child = std::make_unique<QProcess>();
    child->start(program("companion_lock_holder"),
                 {QStringLiteral("--root"), root.path(), QStringLiteral("--client-id"), k_client,
                  QStringLiteral("stage"), QStringLiteral("--credential-id"), credential_id,
                  QStringLiteral("--installation-id"), k_desktop});
    return child;
}

// A child that prints nothing or something other than JSON yields an empty object. The counting
// below finds neither ok nor a known error in it and reports a failure.
QJsonObject staging_answer(QProcess& child)
{
    EXPECT_TRUE(child.waitForFinished(60000));
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

// Eight separate processes race to stage different credentials in one root. One must win, and the
// others must learn of the conflict without replacing the winner's entry.
TEST(Companion_pairing_client_store, eight_processes_staging_at_once_leave_one_pending_credential)
{
    const Temporary_root root;
    std::vector<QString> ids;
    std::vector<std::unique_ptr<QProcess>> children;
    // All eight are started before the first answer is read; waiting inside this loop would run
    // them one after another and remove the race. The ids are kept at the same index as their
    // process.
    for (int i = 0; i < 8; ++i) {
        ids.push_back(pairing_detail::random_id());
        children.push_back(start_staging(root, ids.back()));
    }
    QString staged;
    int succeeded = 0;
    int conflicts = 0;
    std::vector<QString> gave_up;
    // Sorts an answer into success, conflict or lock timeout, and fails the test for anything
    // else. A timeout is no verdict yet, so the id is kept for a second try.
    const auto count = [&](const QString& id, const QJsonObject& answer) {
        const QString error = answer.value(QLatin1String("error")).toString();
        if (answer.value(QLatin1String("ok")).toBool()) {
            ++succeeded;
            staged = id;
        } else if (answer.value(QLatin1String("conflict")).toBool()) {
            ++conflicts;
            EXPECT_EQ(error, "a different pending client credential is already stored");
        } else if (error == "could not lock paired client credential storage") {
            gave_up.push_back(id);
        } else {
            ADD_FAILURE() << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        }
    };
    for (std::size_t i = 0; i < children.size(); ++i)
        count(ids[i], staging_answer(*children[i]));
    // Eight calls in a row may outlast the lock's bound of five seconds on a loaded disk (the first syncs
    // three files). A call that gave up changed nothing, so staged again now it meets the stored credential.
    for (const QString& id : std::exchange(gave_up, {}))
        count(id, staging_answer(*start_staging(root, id)));
    // The list was emptied by std::exchange before the retries, which also keeps count from
    // appending to the vector being looped over. An id found here has therefore timed out twice.
    EXPECT_TRUE(gave_up.empty());
    // Each process ends up in one of the two counts. If one of the eight timed out at first, the
    // first pass gives 1 success and 6 conflicts, and the retry brings the conflicts to 7.
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(conflicts, 7);
    QString error;
    const auto read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_TRUE(read->pending);
    EXPECT_EQ(read->pending->credential.credential_id, staged);
}

// While another live process holds the lock, a store call must wait for about five seconds and
// then fail, neither hanging nor taking the lock over. Once that process is dead, the same call
// has to succeed.
TEST(Companion_pairing_client_store, a_live_lock_holder_makes_every_call_give_up_after_five_seconds)
{
    const Temporary_root root;
    QProcess holder;
    holder.start(program("companion_lock_holder"),
                 {QStringLiteral("--root"), root.path(), QStringLiteral("hold")});
    ASSERT_TRUE(holder.waitForStarted(30000));
    // The holder prints its line when it has the lock. Timing the store call before that line
    // arrives could let the call win the lock and succeed.
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(QJsonDocument::fromJson(holder.readLine()).object().value(QLatin1String("holding")),
              QJsonValue(true));
    QString error;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(stage_pending_client_credential(pending(credential()), k_client, root.path(), &error,
                                                 nullptr, nullptr));
    const qint64 elapsed = waited.elapsed();
    EXPECT_EQ(error, "could not lock paired client credential storage");
    // The lower limit proves that the call really waited, with half a second of tolerance; the
    // upper one leaves three seconds for a slow machine.
    EXPECT_GE(elapsed, 4500);
    EXPECT_LE(elapsed, 8000);
    // Killing gives the holder no chance to release the lock, so the following call must recognise
    // that its owner is gone. Waiting for the exit first matters, since a holder that is still
    // alive would keep its claim.
    holder.kill();
    holder.waitForFinished(30000);
    EXPECT_TRUE(stage_pending_client_credential(pending(credential()), k_client, root.path(), &error, nullptr,
                                                nullptr))
        << error.toStdString();
}

// Kills a staging process at sixteen different moments and requires the store to be readable after
// each one. Either there is no pending credential or the new one is complete; an unreadable file
// in between is the failure looked for.
TEST(Companion_pairing_client_store, a_store_call_killed_at_any_moment_leaves_the_old_or_the_new_file)
{
    const Temporary_root root;
    const QString directory = companion_endpoint_directory_path(root.path());
    const QString lock = QDir(directory).filePath(QStringLiteral("paired_client_credential.lock"));
    int staged = 0;
    for (int round = 0; round < 16; ++round) {
        QProcess child;
        child.start(program("companion_lock_holder"),
                    {QStringLiteral("--root"), root.path(), QStringLiteral("--client-id"), k_client,
                     QStringLiteral("stage"), QStringLiteral("--credential-id"), pairing_detail::random_id(),
                     QStringLiteral("--installation-id"), k_desktop});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Once the child holds the lock it reads, stages and writes; the kill lands somewhere in that stretch
        // or after it.
        QElapsedTimer waiting;
        waiting.start();
        // A lock file that is missing or still empty has size 0, so the loop ends about when the
        // child has written to it. A new QFileInfo on each pass avoids a cached size, and the 30
        // seconds bound the wait.
        while (QFileInfo(lock).size() == 0 && child.state() == QProcess::Running && waiting.elapsed() < 30000)
            QThread::usleep(100);
        // The delay grows by 4 ms a round, from 0 in round 0 to 60 ms in round 15, and so moves
        // the kill through the child's work.
        QThread::usleep(static_cast<unsigned long>(round) * 4000);
        child.kill();
        child.waitForFinished(30000);
        // Whatever locks the child held, here or beside the key of another directory, name a process that is
        // gone: the next call takes them over at once.
        QString error;
        const auto read = read_stored_client_credentials(k_client, root.path(), &error, nullptr, nullptr);
        ASSERT_TRUE(read) << round << ": " << error.toStdString();
        // A credential that made it to disk is cleared again, because the next round stages a
        // different id and would be turned away with a conflict.
        if (read->pending) {
            ++staged;
            ASSERT_TRUE(clear_pending_client_credential_if_matches(
                read->pending->credential.credential_id, k_client, root.path(), &error, QString(), false));
        }
    }
    // The number is printed and not checked, since it depends on how fast the machine is.
    std::printf("%d of 16 killed store calls had staged their credential\n", staged);
}

// Looks through each file below the root, hidden ones and subdirectories included, so that a
// forgotten temporary file or copy would be noticed too.
TEST(Companion_pairing_client_store, no_credential_is_kept_in_the_clear)
{
    const Temporary_root root;
    const Stored_client_credential staged = credential();
    QString error;
    ASSERT_TRUE(
        stage_pending_client_credential(pending(staged), k_client, root.path(), &error, nullptr, nullptr));
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray bytes = test::read_file(it.next());
        EXPECT_FALSE(bytes.contains(staged.credential.toUtf8()));
        // The raw 32 bytes are searched for as well, because a file holding the decoded secret
        // would not contain its base64url text.
        EXPECT_FALSE(bytes.contains(decode_base64url(staged.credential, 32)));
    }
}

// Returns the capability store as editable JSON, or an empty object if it can't be read. It takes
// no lock, which is fine here because the test has no other process at work on this root.
QJsonObject store_of(const Temporary_root& root)
{
    return read_client_capability_store_unlocked(k_client, root.path()).store.value_or(QJsonObject());
}

// Follows a locator through three states of the capability file: stored and matching, bound to
// another secret, and holding an entry the store doesn't know. In each of them the credential
// itself must remain readable.
TEST(Companion_pairing_client_store, a_locator_lives_in_the_capability_store_bound_to_its_credential)
{
    const Temporary_root root;
    Stored_client_credential located = credential();
    located.locator = Locator_capability{1, 47001};
    QString error;
    Client_capability_store_disposition disposition = Client_capability_store_disposition::none;
    ASSERT_TRUE(write_stored_client_credential(located, k_client, root.path(), &error, &disposition))
        << error.toStdString();
    EXPECT_EQ(disposition, Client_capability_store_disposition::locator_stored);
    const QString store_path = companion_protected_file_path(
        Companion_protected_file::paired_client_capabilities, root.path(), QString());
    const QByteArray sealed = test::read_file(store_path);
    // Repeating an identical write succeeds and leaves the capability file unchanged, byte for
    // byte.
    ASSERT_TRUE(write_stored_client_credential(located, k_client, root.path(), &error, &disposition));
    EXPECT_EQ(test::read_file(store_path), sealed);

    Client_capability_attachment_diagnostics diagnostics;
    auto read = read_stored_client_credentials(k_client, root.path(), &error, &diagnostics, nullptr);
    ASSERT_TRUE(read && read->active);
    EXPECT_EQ(read->active->locator, located.locator);
    ASSERT_TRUE(diagnostics.active);
    EXPECT_EQ(diagnostics.active->status, static_cast<qint32>(Client_locator_capability_status::present));

    // The same id bound to another secret: the record is not this credential's.
    QJsonObject store = store_of(root);
    // As these are copies, the edited record is put back into records and records into the store
    // before sealing.
    QJsonObject records = store.value(QLatin1String("records")).toObject();
    QJsonObject record = records.value(located.credential_id).toObject();
    record.insert(QStringLiteral("credential_binding"), credential_capability_binding(credential()));
    records.insert(located.credential_id, record);
    store.insert(QStringLiteral("records"), records);
    seal(root, Companion_protected_file::paired_client_capabilities,
         QJsonDocument(store).toJson(QJsonDocument::Compact), client_entropy(k_client));
    read = read_stored_client_credentials(k_client, root.path(), &error, &diagnostics, nullptr);
    ASSERT_TRUE(read && read->active);
    // A binding mismatch costs the credential its locator but not its validity. The rejected
    // locator is still reported as a candidate in the diagnostics, with its port 47001, for the
    // caller to inspect.
    EXPECT_FALSE(read->active->locator);
    EXPECT_EQ(diagnostics.active->status,
              static_cast<qint32>(Client_locator_capability_status::record_mismatch));
    ASSERT_TRUE(diagnostics.active->candidate);
    EXPECT_EQ(diagnostics.active->candidate->udp_port, 47001);

    // An entry this store does not know makes it read-only: nothing more can be stored in it.
    QJsonObject capabilities = record.value(QLatin1String("capabilities")).toObject();
    capabilities.insert(QStringLiteral("future"), QJsonObject{{QStringLiteral("version"), 1}});
    record.insert(QStringLiteral("capabilities"), capabilities);
    records.insert(located.credential_id, record);
    store.insert(QStringLiteral("records"), records);
    seal(root, Companion_protected_file::paired_client_capabilities,
         QJsonDocument(store).toJson(QJsonDocument::Compact), client_entropy(k_client));
    // A different credential with its own locator, so the write needs a new record in the file
    // that can no longer be changed.
    Stored_client_credential other = credential();
    other.locator = Locator_capability{1, 47002};
    EXPECT_FALSE(write_stored_client_credential(other, k_client, root.path(), &error, &disposition));
    EXPECT_EQ(error, "paired client locator capability could not be stored securely");
    EXPECT_EQ(disposition, Client_capability_store_disposition::locator_not_stored);
    // The failed write must not replace the active credential either: the old id is still there,
    // so a credential is not stored without the locator it came with.
    EXPECT_EQ(read_stored_client_credential(k_client, root.path(), &error)->credential_id,
              located.credential_id);
}

// Validation covers the capability file as a whole, so a single record that breaks a rule makes
// the read report invalid instead of skipping that record.
TEST(Companion_pairing_client_store, one_bad_record_makes_the_whole_capability_store_invalid)
{
    // Correct in itself, so that when it is filed under a bad key, the key is the one thing wrong.
    const QJsonObject good_record{
        {QStringLiteral("capabilities"),
         QJsonObject{
             {QStringLiteral("locator"), serialize_locator_capability(Locator_capability{1, 47001})}}},
        {QStringLiteral("credential_binding"), credential_capability_binding(credential())}};
    // The first case has a proper id and binding and fails for its empty capabilities; the second
    // reverses this.
    const std::vector<std::pair<const char*, QJsonObject>> records = {
        {"empty capabilities",
         {{pairing_detail::random_id(), QJsonObject{{QStringLiteral("capabilities"), QJsonObject()},
                                                    {QStringLiteral("credential_binding"),
                                                     credential_capability_binding(credential())}}}}},
        {"key not an identity", {{QStringLiteral("not-an-id"), good_record}}},
    };
    for (const auto& [name, content] : records) {
        const Temporary_root root;
        // The envelope is valid in both cases. Version 1 is right for this file, although the
        // credential file refuses that number.
        seal(root, Companion_protected_file::paired_client_capabilities,
             QJsonDocument(QJsonObject{{QStringLiteral("records"), content}, {QStringLiteral("version"), 1}})
                 .toJson(QJsonDocument::Compact),
             client_entropy(k_client));
        EXPECT_EQ(read_client_capability_store_unlocked(k_client, root.path()).status,
                  Client_capability_store_status::invalid)
            << name;
    }
    // A file that was never written is reported as absent, which callers can tell apart from a
    // damaged one.
    const Temporary_root absent;
    EXPECT_EQ(read_client_capability_store_unlocked(k_client, absent.path()).status,
              Client_capability_store_status::absent);
}

}
}
