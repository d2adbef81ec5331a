/*
 * Checks what the authority leaves on disk and how it reads it back: the exact document form, the
 * sealing, failed writes, interrupted writers and the lock between processes. Many tests change a
 * file behind the authority's back and then call fixture.reload(), since a loaded authority works
 * from its own state. Others drive the separate pairing_authority_tool through run_tool, which
 * passes a secret or credential on standard input and parses the JSON answer. The fixture has to
 * release its authority before another process can take the storage lock, so those tests begin
 * with fixture.release().
 */
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_document.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "pairing_authority_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Authority_fixture;
using test::k_desktop_id;

const QString k_other_installation = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");

// An exit code of -1 with an empty object means that the tool did not start or did not finish in
// time.
struct Tool_answer {
    int exit_code = -1;
    QJsonObject json;
};

// The tool is expected next to the test executable, so both have to be built into the same
// directory.
QString tool_path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pairing_authority_tool");
}

// The options that select the profile come before the command. Pinning the time to k_start_ms
// gives each run the same clock reading, so a window opened by one process has not expired when
// the next one looks.
QStringList tool_arguments(const Authority_fixture& fixture, const QStringList& command)
{
    return QStringList{QStringLiteral("--profile"),
                       fixture.root(),
                       QStringLiteral("--installation-id"),
                       k_desktop_id,
                       QStringLiteral("--now"),
                       QString::number(test::k_start_ms)} +
           command;
}

// Runs one command to its end in a process of its own. Nothing is shared between two calls except
// the files in the profile, so state seen by a later call must have been stored by an earlier one.
Tool_answer run_tool(const Authority_fixture& fixture, const QStringList& command,
                     const QByteArray& input = {})
{
    QProcess tool;
    tool.start(tool_path(), tool_arguments(fixture, command));
    Tool_answer answer;
    if (!tool.waitForStarted(30000))
        return answer;
    tool.write(input);
    // Closing the channel gives the tool an end of input, so a command that reads to the end
    // cannot wait for ever.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000))
        return answer;
    answer.exit_code = tool.exitCode();
    // Output that is not a JSON object parses to an empty object, so a test comparing fields fails
    // on the values and does not crash.
    answer.json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    return answer;
}

TEST(Companion_pairing_authority_storage, an_empty_profile_loads_and_writes_nothing_until_a_change)
{
    Authority_fixture fixture;
    // Loading alone must not create the file. Opening a window is the first change, and it writes
    // the document.
    EXPECT_FALSE(QFileInfo::exists(fixture.authority_file()));
    EXPECT_TRUE(fixture.authority().devices().isEmpty());
    fixture.open_window();
    EXPECT_TRUE(QFileInfo::exists(fixture.authority_file()));
    const QJsonObject document = QJsonDocument::fromJson(fixture.authority_plaintext()).object();
    EXPECT_EQ(document.value(QLatin1String("version")).toInt(), 3);
    EXPECT_EQ(document.value(QLatin1String("installation_id")).toString(), k_desktop_id);
}

TEST(Companion_pairing_authority_storage, a_stored_document_is_read_only_in_its_one_written_form)
{
    Authority_fixture fixture;
    fixture.pair_and_commit();
    // The open window is needed as well as the device, because most of the cases below alter a
    // field inside the window.
    fixture.open_window();
    const QByteArray good = fixture.authority_plaintext();
    ASSERT_FALSE(good.isEmpty());
    const QJsonObject object = QJsonDocument::fromJson(good).object();
    const auto replaced = [&](const char* from, const char* to) {
        QByteArray bytes = good;
        return bytes.replace(from, to);
    };
    // QJsonObject keeps its keys sorted, so parsing and writing back compactly changes nothing but
    // the given value. A refusal of such a case is therefore due to the value and not to the
    // layout.
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject changed = object;
        changed.insert(QLatin1String(key), value);
        return QJsonDocument(changed).toJson(QJsonDocument::Compact);
    };
    QJsonObject window = object.value(QLatin1String("window")).toObject();
    const auto with_window = [&](const char* key, const QJsonValue& value) {
        QJsonObject changed = window;
        changed.insert(QLatin1String(key), value);
        return with("window", changed);
    };
    QByteArray reordered = good;
    reordered.replace("\"devices\":", "\"zdevices\":");
    // The first three cases keep the meaning and change only the bytes. The counts sit just past
    // what an open window can hold: a source is shut out after 5 failures, so 6 cannot arise, and
    // 20 failures in all close the window, so an open one stores at most 19. The scope case puts
    // "pairing.device_identity" before "history.read", which breaks the sorted order.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"a space", replaced(",\"version\"", ", \"version\"")},
        {"a trailing newline", good + '\n'},
        {"reordered keys", QByteArray("{\"version\":3,") + good.mid(1).replace(",\"version\":3", "")},
        {"version 2", with("version", 2)},
        {"another installation", with("installation_id", k_other_installation)},
        {"20 global failures", with_window("global_failures", 20)},
        {"negative expiry", with_window("expires_at_ms", -1)},
        {"a source count of 6", with_window("source_failures", QJsonObject{{QStringLiteral("a"), 6}})},
        {"a padded salt",
         with_window("salt", QString(window.value(QLatin1String("salt")).toString() + QStringLiteral("==")))},
        {"an unsorted scope",
         with_window("capability_scope",
                     QJsonArray{QStringLiteral("pairing.device_identity"), QStringLiteral("history.read")})},
        {"an empty scope", with_window("capability_scope", QJsonArray())},
    };
    for (const auto& [name, bytes] : cases) {
        // Guards against a replacement that matched nothing, which would test the good document
        // under another name.
        ASSERT_NE(bytes, good) << name;
        // Sealing the altered bytes afresh lets them be unsealed normally, so the refusal has to
        // come from the check of the document. The macro is needed because a fatal failure inside
        // a helper returns only from that helper.
        ASSERT_NO_FATAL_FAILURE(fixture.seal_authority(bytes));
        const Pairing_error error = fixture.reload();
        EXPECT_EQ(error.message, "stored pairing authority is invalid") << name;
        EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable) << name;
    }
    // The same sealing path with the untouched bytes loads, which rules out the sealing itself as
    // the cause of the refusals above.
    ASSERT_NO_FATAL_FAILURE(fixture.seal_authority(good));
    EXPECT_EQ(fixture.reload().code, Pairing_error_code::none);
}

TEST(Companion_pairing_authority_storage, sealed_records_refuse_a_flipped_byte_or_another_installation)
{
    Authority_fixture fixture;
    // Pairing with a key creates the identity file and the rename below creates the names file, so
    // all three kinds of record exist before they are damaged.
    const Prepared_device_credential paired = fixture.pair_and_commit(test::local_identity('\x07'));
    ASSERT_TRUE(
        fixture.authority().rename_device(paired.device.credential_id, QStringLiteral("Kitchen"), nullptr));
    // The identity file belongs to one credential and takes its id in the path, while the names
    // file is one for the whole profile and takes an empty id.
    const QString identity_file = companion_protected_file_path(Companion_protected_file::device_identity,
                                                                fixture.root(), paired.device.credential_id);
    const QString names_file = companion_protected_file_path(Companion_protected_file::paired_device_names,
                                                             fixture.root(), QString());
    for (const QString& path : {fixture.authority_file(), identity_file, names_file}) {
        const QByteArray original = test::read_file(path);
        // The first, middle and last bytes are tried in turn, so damage near either end is caught
        // as well as damage in the body.
        for (const qsizetype at : {qsizetype(0), original.size() / 2, original.size() - 1}) {
            QByteArray flipped = original;
            // Flipping a single bit with XOR always gives a different byte, whatever was there
            // before.
            flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
            test::write_file(path, flipped);
            const Pairing_error error = fixture.reload();
            // Only the authority file is essential to loading. Damage to one of the other two lets
            // the load succeed and shows up when that record is used.
            if (path == fixture.authority_file()) {
                EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable) << at;
                continue;
            }
            ASSERT_EQ(error.code, Pairing_error_code::none);
            Pairing_error query;
            if (path == identity_file) {
                EXPECT_FALSE(fixture.authority().device_identity(paired.device.credential_id, &query));
                EXPECT_EQ(query.message, "paired device identity is unavailable");
            } else {
                // Unreadable names do not hide the device: it is listed with an empty name.
                // Renaming is refused, so the damaged list is not replaced by a fresh one.
                EXPECT_EQ(fixture.authority().devices().value(0).display_name, QString());
                EXPECT_FALSE(fixture.authority().rename_device(paired.device.credential_id,
                                                               QStringLiteral("Hall"), &query));
                EXPECT_EQ(query.message, "paired device names are unavailable");
            }
        }
        // Each file is put back before the next is damaged, so only one record is bad at a time.
        // The reload after the loop shows that the restored files work again.
        test::write_file(path, original);
    }
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    EXPECT_EQ(fixture.authority().devices().value(0).display_name, "Kitchen");

    Pairing_error error;
    auto foreign =
        Companion_pairing_authority::load(k_other_installation, fixture.root(), fixture.clock(), &error);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable);
}

// Reads the contents of every file below the root, hidden ones and subdirectories included, so a
// stray temporary or backup file would be searched too.
QList<QByteArray> files_under(const QString& root)
{
    QList<QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(test::read_file(it.next()));
    return files;
}

TEST(Companion_pairing_authority_storage, no_pairing_secret_or_credential_is_kept_in_the_clear)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    Pairing_error error;
    const auto prepared = fixture.authority().prepare_device_credential(fixture.request(offer), &error);
    ASSERT_TRUE(prepared);
    // Using the credential commits it, so the document searched below holds the lasting device
    // record and not just a pending entry.
    fixture.authority().authenticate_or_commit_pending(prepared->device.credential_id, prepared->credential);
    const QByteArray plaintext = fixture.authority_plaintext();
    // Each secret is searched for as text and as the raw bytes it decodes to, 16 for the pairing
    // secret and 32 for the credential. An empty entry could not pass unnoticed, because every
    // byte array contains the empty one.
    const QList<QByteArray> secrets = {
        offer.pairing_secret.toUtf8(), decode_base64url(offer.pairing_secret, 16),
        prepared->credential.toUtf8(), decode_base64url(prepared->credential, 32)};
    for (const QByteArray& secret : secrets) {
        // The unsealed document is searched as well, so sealing alone is not enough: the secrets
        // must not appear even inside it.
        EXPECT_FALSE(plaintext.contains(secret));
        for (const QByteArray& file : files_under(fixture.root()))
            EXPECT_FALSE(file.contains(secret));
    }
}

TEST(Companion_pairing_authority_storage, a_failed_write_keeps_the_old_state_but_not_the_failure_counts)
{
    Authority_fixture fixture;
    const Pairing_offer offer = fixture.open_window();
    ASSERT_NO_FATAL_FAILURE(fixture.break_authority_writes());

    Pairing_error error;
    // The cancellation cannot be saved, so it must not take effect in memory either: the window
    // stays active with its old expiry.
    EXPECT_FALSE(fixture.authority().cancel_pairing_window(&error));
    EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable);
    EXPECT_EQ(error.stage, Pairing_error_stage::protected_storage);
    EXPECT_TRUE(fixture.authority().pairing_window_is_active());
    EXPECT_EQ(fixture.authority().active_pairing_window_expires_at_ms(), offer.expires_at_ms);
    // The secret is right here, but the pending credential cannot be stored. The call fails, no
    // pending credential remains, and the window is not used up.
    EXPECT_FALSE(fixture.authority().prepare_device_credential(fixture.request(offer), &error));
    EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable);
    EXPECT_TRUE(fixture.authority().pairing_window_is_active());
    EXPECT_FALSE(fixture.authority().active_pending_credential_expires_at_ms());

    Pairing_request wrong = fixture.request(offer, QStringLiteral("192.0.2.30"));
    wrong.pairing_secret = test::wrong_secret(offer.pairing_secret);
    // Each wrong attempt reports the storage error, yet its failure is still counted in memory.
    // After five, the same source is refused even with the right secret, so broken storage does
    // not give unlimited guesses.
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_FALSE(fixture.authority().prepare_device_credential(wrong, &error));
        EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable);
    }
    EXPECT_FALSE(fixture.authority().prepare_device_credential(
        fixture.request(offer, QStringLiteral("192.0.2.30")), &error));
    EXPECT_EQ(error.message, "this pairing source reached its failure limit");
    // Three more sources with 5 wrong attempts each add 15 to the first 5. That makes 20 failures,
    // which closes the window for everyone.
    for (int source = 1; source < 4; ++source) {
        wrong.source_address = QStringLiteral("192.0.2.3%1").arg(source);
        for (int attempt = 0; attempt < 5; ++attempt)
            fixture.authority().prepare_device_credential(wrong, &error);
    }
    EXPECT_FALSE(fixture.authority().pairing_window_is_active());
    // A source with no failures of its own and the right secret is now turned away too, because
    // the window itself is gone.
    EXPECT_FALSE(fixture.authority().prepare_device_credential(
        fixture.request(offer, QStringLiteral("192.0.2.40")), &error));
    EXPECT_EQ(error.message, "no pairing window is active");
    ASSERT_NO_FATAL_FAILURE(fixture.mend_authority_writes());
}

TEST(Companion_pairing_authority_storage, a_writer_killed_at_any_moment_leaves_the_old_or_the_new_document)
{
    Authority_fixture fixture;
    const Prepared_device_credential paired = fixture.pair_and_commit();
    fixture.release();
    const QString directory = companion_endpoint_directory_path(fixture.root());
    const QString lock = QDir(directory).filePath(QStringLiteral("pairing_authority.lock"));
    int changes = 0;
    // Each round kills the writer 2 ms later than the round before, from 0 ms in round 0 to 46 ms
    // in round 23, so the kills are spread over the write.
    for (int round = 0; round < 24; ++round) {
        const QByteArray before = test::read_file(fixture.authority_file());
        QProcess tool;
        tool.start(tool_path(), tool_arguments(fixture, {QStringLiteral("open-window")}));
        ASSERT_TRUE(tool.waitForStarted(30000));
        // Once the writer has recorded itself in the lock it reads, seals and writes; the kill lands
        // somewhere in that stretch or after it, and what is asserted holds at every moment.
        QElapsedTimer waiting;
        waiting.start();
        // A new QFileInfo is made on each pass because an existing one may return a cached size.
        // The time limit keeps the test from hanging if the lock never gets any content.
        while (QFileInfo(lock).size() == 0 && tool.state() == QProcess::Running && waiting.elapsed() < 30000)
            QThread::usleep(100);
        QThread::usleep(static_cast<unsigned long>(round) * 2000);
        tool.kill();
        tool.waitForFinished(30000);
        // The writer's locks name a process that is gone, so the reload takes them over at once.
        changes += test::read_file(fixture.authority_file()) != before ? 1 : 0;
        // A half-written document would be refused as invalid, so a clean load means that one of
        // the two complete documents is there. The device was committed before the first round and
        // must be in both.
        const Pairing_error reloaded = fixture.reload();
        ASSERT_EQ(reloaded.code, Pairing_error_code::none) << round << ": " << reloaded.message.toStdString();
        EXPECT_TRUE(fixture.authority().authenticate(paired.device.credential_id, paired.credential).device);
        // The lock has to be free again before the next round starts its writer.
        fixture.release();
    }
    // One run that is left alone shows that the killed writers did not leave the profile in a
    // state that blocks later changes.
    const Tool_answer whole = run_tool(fixture, {QStringLiteral("open-window")});
    EXPECT_EQ(whole.exit_code, 0);
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    EXPECT_TRUE(fixture.authority().pairing_window_is_active());
    // The count is printed and not asserted, because how many kills land after the replacement
    // depends on the speed of the machine.
    std::printf("%d of 24 killed writers had replaced the document\n", changes);
}

TEST(Companion_pairing_authority_storage, a_second_load_against_a_live_holder_gives_up_after_five_seconds)
{
    Authority_fixture fixture;
    fixture.release();
    QProcess holder;
    // The holder is told to keep the storage for 120 seconds, far longer than the reload waits, so
    // the lock cannot become free by itself during the measurement.
    holder.start(tool_path(), tool_arguments(fixture, {QStringLiteral("hold"), QStringLiteral("--ms"),
                                                       QStringLiteral("120000")}));
    ASSERT_TRUE(holder.waitForStarted(30000));
    // The reload must not begin before the holder has the lock. Its first line of output is the
    // signal for that.
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    EXPECT_EQ(QJsonDocument::fromJson(holder.readLine()).object().value(QLatin1String("ok")),
              QJsonValue(true));
    QElapsedTimer waited;
    waited.start();
    const Pairing_error error = fixture.reload();
    const qint64 elapsed = waited.elapsed();
    EXPECT_EQ(error.message, "could not lock pairing authority storage");
    EXPECT_EQ(error.code, Pairing_error_code::storage_unavailable);
    // The bounds leave room around five seconds for timer precision and a busy machine: below 4.5
    // seconds the reload gave up early, above 8 it waited too long.
    EXPECT_GE(elapsed, 4500);
    EXPECT_LE(elapsed, 8000);
    holder.kill();
    holder.waitForFinished(30000);
    // Once the holder is dead its lock no longer counts, and the same call that timed out
    // succeeds.
    EXPECT_EQ(fixture.reload().code, Pairing_error_code::none);
}

TEST(Companion_pairing_authority_storage, the_tool_answers_one_line_per_operation)
{
    Authority_fixture fixture;
    fixture.release();
    const Tool_answer window = run_tool(fixture, {QStringLiteral("open-window")});
    ASSERT_EQ(window.exit_code, 0);
    const QByteArray secret = window.json.value(QLatin1String("pairing_secret")).toString().toUtf8();
    // The secret goes in on standard input with a newline at its end. Comparing the whole object
    // also checks that a refusal carries no fields beyond these four.
    const Tool_answer refused =
        run_tool(fixture, {QStringLiteral("admit"), QStringLiteral("--source"), QStringLiteral("192.0.2.8")},
                 test::wrong_secret(QString::fromUtf8(secret)).toUtf8() + '\n');
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.json, QJsonObject({{QStringLiteral("ok"), false},
                                         {QStringLiteral("code"), QStringLiteral("authentication_failed")},
                                         {QStringLiteral("stage"), QStringLiteral("none")},
                                         {QStringLiteral("message"),
                                          QStringLiteral("the pairing secret was not accepted")}}));
    // The earlier failure did not close the window, so the right secret is still admitted in a new
    // process.
    const Tool_answer admitted =
        run_tool(fixture, {QStringLiteral("admit"), QStringLiteral("--source"), QStringLiteral("192.0.2.9")},
                 secret + '\n');
    ASSERT_EQ(admitted.exit_code, 0);
    const QString id = admitted.json.value(QLatin1String("credential_id")).toString();
    const QByteArray credential = admitted.json.value(QLatin1String("credential")).toString().toUtf8() + '\n';
    // The list ends in the mode option, so each call below only has to append the value.
    const QStringList authenticate{QStringLiteral("authenticate"), QStringLiteral("--credential-id"), id,
                                   QStringLiteral("--mode")};
    // The three modes run in an order that matters. Plain refuses the credential while it is
    // pending, pending accepts it and leaves it uncommitted, and commit then still finds it there
    // to commit.
    EXPECT_EQ(run_tool(fixture, authenticate + QStringList{QStringLiteral("plain")}, credential).exit_code,
              1);
    const Tool_answer pending =
        run_tool(fixture, authenticate + QStringList{QStringLiteral("pending")}, credential);
    EXPECT_EQ(pending.json.value(QLatin1String("committed")), QJsonValue(false));
    const Tool_answer committed =
        run_tool(fixture, authenticate + QStringList{QStringLiteral("commit")}, credential);
    EXPECT_EQ(committed.json.value(QLatin1String("committed")), QJsonValue(true));
    const Tool_answer devices = run_tool(fixture, {QStringLiteral("devices")});
    // The device is now listed and the pending entry is an explicit null, which shows that the
    // credential moved from one place to the other and is not held twice.
    EXPECT_EQ(devices.json, QJsonObject({{QStringLiteral("ok"), true},
                                         {QStringLiteral("devices"),
                                          QJsonArray{QJsonObject{{QStringLiteral("credential_id"), id},
                                                                 {QStringLiteral("revoked"), false}}}},
                                         {QStringLiteral("pending"), QJsonValue(QJsonValue::Null)}}));
}

TEST(Companion_pairing_authority_storage, the_tool_opens_a_window_and_admits_a_device_for_a_given_scope)
{
    Authority_fixture fixture;
    fixture.release();
    // The scope is given out of order on purpose for the check below: the document must store it
    // sorted, with "history.read" first.
    const QStringList scope{QStringLiteral("--scope"),
                            QStringLiteral("pairing.device_identity,history.read")};
    const Tool_answer window = run_tool(fixture, scope + QStringList{QStringLiteral("open-window")});
    ASSERT_EQ(window.exit_code, 0);
    // The fixture has released its authority, but the document can still be read, as this works on
    // the file and not on loaded state.
    const QJsonObject document = QJsonDocument::fromJson(fixture.authority_plaintext()).object();
    EXPECT_EQ(document.value(QLatin1String("window")).toObject().value(QLatin1String("capability_scope")),
              QJsonArray({QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")}));

    const QByteArray secret = window.json.value(QLatin1String("pairing_secret")).toString().toUtf8();
    const Tool_answer admitted = run_tool(
        fixture,
        scope + QStringList{QStringLiteral("admit"), QStringLiteral("--source"), QStringLiteral("192.0.2.9")},
        secret + '\n');
    ASSERT_EQ(admitted.exit_code, 0)
        << admitted.json.value(QLatin1String("message")).toString().toStdString();
    // No scope is passed to this command. The device's scope must therefore come from what the
    // earlier processes stored in the profile.
    const Tool_answer committed =
        run_tool(fixture,
                 {QStringLiteral("authenticate"), QStringLiteral("--credential-id"),
                  admitted.json.value(QLatin1String("credential_id")).toString(), QStringLiteral("--mode"),
                  QStringLiteral("commit")},
                 admitted.json.value(QLatin1String("credential")).toString().toUtf8() + '\n');
    ASSERT_EQ(committed.exit_code, 0);
    // The fixture has to load again to see what the tool wrote, as the changes were made by other
    // processes.
    ASSERT_EQ(fixture.reload().code, Pairing_error_code::none);
    const QList<Paired_device_record> devices = fixture.authority().devices();
    // The size is asserted first because front() on an empty list is undefined behaviour.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.front().capability_scope,
              QSet<QString>({QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")}));
}

}
}
