/*
 * Runs the probe as a separate process and checks both its exit code and the line it prints, so
 * the command line, the JSON shape and the storage or decoding underneath are covered together.
 * Storage tests share one temporary root across several runs, which shows that state written by
 * one process is found by the next. Their order therefore matters: sealing precedes opening, and
 * beginning an attempt precedes claiming it. Several answers are compared as whole lines, so a new
 * or renamed member breaks them.
 */
#include "probe_test_support.h"
#include "storage_test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::Probe_answer;
using test::run_probe;

// The probe runs here build on one another under the same root. The early checks are assertions
// because the later ones would say nothing useful if the secret had not been sealed or the answer
// had no such fields.
TEST(Companion_probe, seals_opens_makes_directories_and_reads_the_installation_id)
{
    const test::Temporary_root root;
    const QByteArray secret = "probe secret";
    const Probe_answer sealed = run_probe(
        {QStringLiteral("seal"), root.path(), QStringLiteral("account_identity_key"), QStringLiteral("C")},
        secret);
    ASSERT_EQ(sealed.exit_code, 0) << sealed.line.constData();
    EXPECT_EQ(sealed.json.value(QLatin1String("path")).toString(),
              root.file_path(QStringLiteral("Brannoway/Sorvane/companion/account_identity_key.dpapi")));

    const Probe_answer opened = run_probe(
        {QStringLiteral("open"), root.path(), QStringLiteral("account_identity_key"), QStringLiteral("C")});
    ASSERT_EQ(opened.exit_code, 0) << opened.line.constData();
    EXPECT_EQ(opened.json.value(QLatin1String("bytes")).toInt(), secret.size());
    EXPECT_EQ(opened.json.value(QLatin1String("sha256")).toString().toLatin1(),
              QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex());
    // The digest and length may appear in the answer, but the secret's own bytes must not.
    EXPECT_FALSE(opened.line.contains(secret));

    // Same root and record but another context: the sealed data is there, yet it must not open.
    // The answer is the general "protected secret is invalid" and doesn't mention the context.
    const Probe_answer wrong = run_probe(
        {QStringLiteral("open"), root.path(), QStringLiteral("account_identity_key"), QStringLiteral("D")});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.line, QByteArray("{\"error\":\"protected secret is invalid\",\"ok\":false}\n"));

    const Probe_answer made = run_probe({QStringLiteral("mkdir"), root.path(), QStringLiteral("a/b")});
    ASSERT_EQ(made.exit_code, 0);
    EXPECT_EQ(made.json.value(QLatin1String("path")).toString(), root.file_path(QStringLiteral("a/b")));
    // A path that climbs out of the root has to be refused.
    const Probe_answer escape = run_probe({QStringLiteral("mkdir"), root.path(), QStringLiteral("../x")});
    EXPECT_EQ(escape.exit_code, 1);
    EXPECT_EQ(escape.json.value(QLatin1String("error")).toString(),
              QStringLiteral("The Sorvane profile descendant path is invalid."));

    const Probe_answer id = run_probe({QStringLiteral("installation-id"), root.path()});
    ASSERT_EQ(id.exit_code, 0);
    // A UUID in text form without braces has 32 hex digits and 4 hyphens, hence 36 characters.
    EXPECT_EQ(id.json.value(QLatin1String("id")).toString().size(), 36);
    // A second process must load the stored identifier; creating a new one would make the two
    // answers differ.
    EXPECT_EQ(run_probe({QStringLiteral("installation-id"), root.path()}).json, id.json);
}

TEST(Companion_probe, preflight_reports_the_scan_of_standard_input)
{
    const Probe_answer accepted = run_probe({QStringLiteral("preflight")}, "{\"a\":[1,2]}");
    EXPECT_EQ(accepted.exit_code, 0);
    // Containers count as values as well: the object, the array, 1 and 2 make 4. Member names are
    // not counted.
    EXPECT_EQ(
        accepted.line,
        QByteArray("{\"error\":\"none\",\"message\":null,\"root_kind\":\"object\",\"value_count\":4}\n"));

    // Bytes count from 0, so in "[1,]" the closing bracket after the comma is byte 3. A refused
    // text reports the root kind "other" and a count of 0, although an array had been opened.
    const Probe_answer refused = run_probe({QStringLiteral("preflight")}, "[1,]");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.line,
              QByteArray("{\"error\":\"invalid_syntax\",\"message\":\"invalid JSON syntax at byte "
                         "3\",\"root_kind\":\"other\",\"value_count\":0}\n"));
}

TEST(Companion_probe, decode_reports_the_message_or_its_error)
{
    const QByteArray request = "{\"type\":\"request\",\"request_id\":\"r1\",\"operation\":\"session.follow\","
                               "\"arguments\":{}}";
    const Probe_answer decoded = run_probe({QStringLiteral("decode")}, request);
    EXPECT_EQ(decoded.exit_code, 0);
    // The five values are the root object, the three strings and the empty arguments object. The
    // 80 bytes are the length of the whole request text.
    EXPECT_EQ(decoded.line, QByteArray("{\"admitted_json_values\":5,\"admitted_wire_bytes\":80,\"ok\":true,"
                                       "\"reencoded\":true,\"type\":\"request\"}\n"));

    // The message itself is small and valid; 2 MiB of trailing spaces, which JSON permits, push it
    // over the standard limit. The same bytes are then accepted with the large size class, so size
    // is the sole reason for the first refusal.
    const QByteArray large_event =
        "{\"type\":\"event\",\"instance_epoch\":\"e\",\"stream_id\":\"s\",\"sequence\":\"1\","
        "\"name\":\"repositories.replaced\",\"payload\":{}}" +
        QByteArray(2 * 1024 * 1024, ' ');
    EXPECT_EQ(run_probe({QStringLiteral("decode")}, large_event).json.value(QLatin1String("code")).toString(),
              QStringLiteral("message_too_large"));
    const Probe_answer large = run_probe({QStringLiteral("decode"), QStringLiteral("--large")}, large_event);
    EXPECT_EQ(large.exit_code, 0);
    EXPECT_EQ(large.json.value(QLatin1String("type")).toString(), QStringLiteral("event"));

    // The type is read first and decides which fields are required. The first one missing is named
    // in the field path, although operation and arguments are absent too.
    const Probe_answer refused = run_probe({QStringLiteral("decode")}, "{\"type\":\"request\"}");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.line,
              QByteArray("{\"code\":\"missing_field\",\"field_path\":\"request_id\",\"message\":"
                         "\"required field is missing\",\"ok\":false}\n"));
}

// Beginning stores generation 1 and claiming continues it as generation 2, whose recovery
// authority is the attempt identifier of the first. The two runs are separate processes, so the
// link between them comes from what is stored under the root.
TEST(Companion_probe_attempts, begin_then_claim_continue_one_chain_and_a_stranger_is_refused)
{
    const test::Temporary_root root;
    const QString client = QStringLiteral("8c0d7e55-2f1a-4c3b-a9e8-6d5f4b3a2c10");
    const QString credential = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
    const auto begun =
        run_probe({QStringLiteral("attempt"), QStringLiteral("begin"), root.path(), client, credential});
    ASSERT_EQ(begun.exit_code, 0) << begun.line.constData();
    EXPECT_EQ(begun.json.value(QLatin1String("generation")).toString(), QStringLiteral("1"));
    EXPECT_EQ(begun.json.value(QLatin1String("intent")).toString(), QStringLiteral("connect"));
    EXPECT_TRUE(begun.json.value(QLatin1String("ok")).toBool());
    const auto claimed =
        run_probe({QStringLiteral("attempt"), QStringLiteral("claim"), root.path(), client, credential});
    ASSERT_EQ(claimed.exit_code, 0);
    EXPECT_EQ(claimed.json.value(QLatin1String("generation")).toString(), QStringLiteral("2"));
    EXPECT_EQ(claimed.json.value(QLatin1String("recovery_authority_id")),
              begun.json.value(QLatin1String("attempt_id")));
    // The client identifier is passed in the credential's place as well, giving a well-formed
    // identifier that doesn't match the saved connection. The claim is refused for the mismatch,
    // not for its format.
    const auto stranger =
        run_probe({QStringLiteral("attempt"), QStringLiteral("claim"), root.path(), client, client});
    EXPECT_EQ(stranger.exit_code, 1);
    EXPECT_EQ(
        stranger.line,
        QByteArray(
            "{\"error\":\"The saved connection changed before it could be recovered.\",\"ok\":false}\n"));
}

}
}
