/*
 * Runs pairing between real processes: a long-lived desktop that writes a bundle file, and
 * short-lived devices that take that bundle on standard input and answer in JSON. Desktop_process
 * owns the desktop and gathers its log, while run_device collects a device's exit code, answer and
 * output. The tests need the bundle before they can start a device, and the first one stops the
 * desktop before another tool reads its profile. Results are checked in the answers, in the stored
 * credentials and by searching files and logs for secrets.
 */
#include "companion/client_credential_store.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_codecs.h"
#include "storage_test_support.h"
#include "websocket_test_support.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

const QString k_desktop = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");
// Passed to the device process and used again to read back what it stored, so both uses have to
// share this value.
const QString k_client = QStringLiteral("1d2c3b4a-5e6f-4a70-8b91-c2d3e4f5a6b7");

// The helper programs are looked up beside the test binary, so they have to be built into the same
// directory.
QString program(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// The desktop end in a process of its own, serving until the object goes.
class Desktop_process {
public:
    // Returns once the bundle file exists or the process has ended. An early exit therefore also
    // ends the wait without a failure here, which is why the tests assert that bundle() is not
    // empty and print the log.
    explicit Desktop_process(const QString& profile) : profile_(profile)
    {
        const test::Test_certificate& certificate = test::shared_test_certificate();
        process_.start(program("pairing_loopback_demo"),
                       {QStringLiteral("desktop"), QStringLiteral("--profile"), profile,
                        QStringLiteral("--installation-id"), k_desktop, QStringLiteral("--cert"),
                        certificate.certificate_path, QStringLiteral("--key"), certificate.key_path,
                        QStringLiteral("--bundle-out"), bundle_path()});
        process_.waitForStarted(30000);
        // qWaitFor processes events while it polls, which lets QProcess notice that its child has
        // exited. It yields false only if the desktop is still running without a bundle after 60
        // seconds.
        const bool answered = QTest::qWaitFor(
            [this] { return QFileInfo::exists(bundle_path()) || process_.state() != QProcess::Running; },
            60000);
        EXPECT_TRUE(answered);
    }

    ~Desktop_process() { stop(); }

    QString bundle_path() const { return profile_ + QStringLiteral("/bundle.txt"); }
    QByteArray bundle() const { return test::read_file(bundle_path()); }
    // Reading drains the process buffer, so the text is appended to log_ and repeated calls still
    // return everything from the start.
    QByteArray log() { return log_ += process_.readAllStandardError(); }

    // May be called before the destructor calls it again; the second call finds the process not
    // running and returns.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(30000);
        // Collected after the process has ended, so its last error output is kept too.
        log();
    }

private:
    QString profile_;
    QProcess process_;
    QByteArray log_;
};

// The defaults describe a device that never started or did not finish: exit code -1, an empty
// answer and an empty log.
struct Device_run {
    int exit_code = -1;
    QJsonObject answer;
    QByteArray log;
};

// Gives up with the default Device_run on either timeout; a device still running then is killed
// when the QProcess is destroyed.
Device_run run_device(const QString& profile, const QByteArray& bundle)
{
    QProcess device;
    device.start(program("pairing_loopback_demo"), {QStringLiteral("device"), QStringLiteral("--profile"),
                                                    profile, QStringLiteral("--client-id"), k_client});
    Device_run run;
    if (!device.waitForStarted(30000))
        return run;
    device.write(bundle);
    // Signals end of input after the bundle is written; a child reading to the end would otherwise
    // wait until the timeout.
    device.closeWriteChannel();
    if (!device.waitForFinished(60000))
        return run;
    run.exit_code = device.exitCode();
    const QByteArray output = device.readAllStandardOutput();
    run.answer = QJsonDocument::fromJson(output).object();
    // Holds both output streams, so the later search for secrets covers the answer as well as the
    // error output.
    run.log = output + device.readAllStandardError();
    return run;
}

// Decodes, edits and encodes again, so the device gets a well-formed bundle that differs only in
// the edited field. Bytes that do not decode record a failure and give an empty result.
QByteArray with_bundle(const QByteArray& bytes, const std::function<void(Pairing_bundle&)>& change)
{
    std::optional<Pairing_bundle> bundle = decode_pairing_bundle(bytes);
    EXPECT_TRUE(bundle);
    if (!bundle)
        return {};
    change(*bundle);
    return encode_pairing_bundle(*bundle);
}

// Compares raw file bytes, hidden files and subdirectories included, and stops at the first hit.
// An empty secret would match every file.
bool contains_anywhere(const QString& root, const QList<QByteArray>& secrets)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray bytes = test::read_file(it.next());
        for (const QByteArray& secret : secrets) {
            if (bytes.contains(secret))
                return true;
        }
    }
    return false;
}

TEST(Companion_pairing_client_end_to_end, a_device_pairs_confirms_and_is_the_only_device_listed)
{
    const Temporary_root desktop_root;
    const Temporary_root device_root;
    const Temporary_root second_device_root;
    Desktop_process desktop(desktop_root.path());
    const QByteArray bundle = desktop.bundle();
    ASSERT_FALSE(bundle.isEmpty()) << desktop.log().constData();

    const Device_run paired = run_device(device_root.path(), bundle);
    ASSERT_EQ(paired.exit_code, 0) << paired.log.constData();
    const QString credential_id = paired.answer.value(QLatin1String("credential_id")).toString();
    // Comparing the whole object also fails on an extra or missing member. The id comes from the
    // answer itself, so this shows that the active credential is the one just reported.
    EXPECT_EQ(paired.answer, QJsonObject({{QStringLiteral("result"), QStringLiteral("succeeded")},
                                          {QStringLiteral("credential_id"), credential_id},
                                          {QStringLiteral("active"), credential_id},
                                          {QStringLiteral("pending"), QJsonValue(QJsonValue::Null)}}));
    EXPECT_TRUE(paired.log.contains("\"cause\":\"succeeded\",\"correlation\""));
    EXPECT_TRUE(paired.log.contains("\"stage\":\"final_status\""));

    // The desktop is still serving and the bundle is unchanged, so the failure shows that a bundle
    // already used does not pair a second device.
    const Device_run again = run_device(second_device_root.path(), bundle);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.answer.value(QLatin1String("result")).toString(), "failed");
    EXPECT_FALSE(read_stored_client_credential(k_client, second_device_root.path(), nullptr));

    desktop.stop();
    QProcess tool;
    tool.start(program("pairing_authority_tool"),
               {QStringLiteral("--profile"), desktop_root.path(), QStringLiteral("--installation-id"),
                k_desktop, QStringLiteral("devices")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QJsonObject devices = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    // One exact entry: the refused second attempt must not have left a device behind.
    EXPECT_EQ(devices.value(QLatin1String("devices")).toArray(),
              QJsonArray({QJsonObject{{QStringLiteral("credential_id"), credential_id},
                                      {QStringLiteral("revoked"), false}}}));

    QString error;
    const auto stored = read_stored_client_credential(k_client, device_root.path(), &error);
    ASSERT_TRUE(stored) << error.toStdString();
    const QString secret = decode_pairing_bundle(bundle)->pairing_secret;
    // Each secret is sought both as base64url text and as decoded bytes, 16 for the pairing secret
    // and 32 for the credential.
    const QList<QByteArray> secrets = {secret.toUtf8(), decode_base64url(secret, 16),
                                       stored->credential.toUtf8(), decode_base64url(stored->credential, 32)};
    EXPECT_FALSE(contains_anywhere(device_root.path(), secrets));
    // The search stays below this directory because bundle.txt, which carries the pairing secret,
    // lies in the profile root.
    EXPECT_FALSE(contains_anywhere(desktop_root.path() + QStringLiteral("/Brannoway"), secrets));
    for (const QByteArray& log : {paired.log, again.log, desktop.log()}) {
        for (const QByteArray& hidden : secrets)
            EXPECT_FALSE(log.contains(hidden));
    }
}

TEST(Companion_pairing_client_end_to_end, an_altered_secret_or_pin_pairs_nothing)
{
    const Temporary_root desktop_root;
    Desktop_process desktop(desktop_root.path());
    const QByteArray bundle = desktop.bundle();
    ASSERT_FALSE(bundle.isEmpty()) << desktop.log().constData();

    const Temporary_root pinned_root;
    const Device_run pinned = run_device(pinned_root.path(), with_bundle(bundle, [](Pairing_bundle& changed) {
                                             // Flips the lowest bit of one byte, so the pin keeps
                                             // its length but no longer matches the certificate.
                                             changed.leaf_certificate_sha256[5] =
                                                 static_cast<char>(changed.leaf_certificate_sha256[5] ^ 1);
                                         }));
    EXPECT_EQ(pinned.answer.value(QLatin1String("code")).toString(), "TRUST_REJECTED")
        << pinned.log.constData();
    // A wrong pin ends the attempt during the handshake, and no credential file may exist
    // afterwards.
    EXPECT_EQ(pinned.answer.value(QLatin1String("stage")).toString(), "TLS_HANDSHAKE");
    EXPECT_FALSE(QFileInfo::exists(companion_protected_file_path(
        Companion_protected_file::paired_client_credential, pinned_root.path(), QString())));

    const Temporary_root wrong_root;
    const Device_run wrong = run_device(wrong_root.path(), with_bundle(bundle, [](Pairing_bundle& changed) {
                                            // Swapping A and B always changes the value and keeps
                                            // the length and alphabet valid. The first character
                                            // carries six real bits; the last of the 22 that
                                            // encode 16 bytes carries only two, so some edits
                                            // there would touch just the unused bits.
                                            changed.pairing_secret[0] =
                                                changed.pairing_secret[0] == QLatin1Char('A')
                                                    ? QLatin1Char('B')
                                                    : QLatin1Char('A');
                                        }));
    EXPECT_EQ(wrong.answer.value(QLatin1String("code")).toString(), "PAIRING_REJECTED")
        << wrong.log.constData();
    // The pin is intact here, so the attempt gets past the handshake and is refused by the
    // desktop's response.
    EXPECT_EQ(wrong.answer.value(QLatin1String("stage")).toString(), "RESPONSE_WAIT");
    EXPECT_EQ(wrong.answer.value(QLatin1String("detail")).toString(), "the pairing request was rejected");
}

}
}
