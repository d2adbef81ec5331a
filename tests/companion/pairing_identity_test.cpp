/*
 * Exercises the installation's key pair from two sides: the signed pairing requests made with it,
 * and the protected file it is kept in. The codec tests build a fixed request and offer, load an
 * identity under a temporary root, encode, then change one thing at a time and expect the decoder
 * to refuse or the encoder to return nothing. The identity tests write or lock the protected file
 * directly and then go through the normal load call, and some of them run the separate
 * pairing_codec_tool program to cross process boundaries. Most tests have their own root
 * directory, so the order in which they run does not matter to them.
 */
#include "companion/companion_protected_files.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/pairing_record_io.h"
#include "companion/signed_pairing_request.h"
#include "storage_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

const QString k_installation_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");
const QString k_other_installation_id = QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
const QString k_credential_id = QStringLiteral("8c0d7e55-2f1a-4c3b-a9e8-6d5f4b3a2c10");

// Passing sizeof takes the whole array, zero bytes included, where the pointer-only constructor
// would stop at the first zero. Records written by these tests need the same label that the loader
// uses, or they could not be read back as the records under test.
QByteArray identity_label()
{
    return QByteArray(pairing_labels::k_installation_identity,
                      sizeof(pairing_labels::k_installation_identity));
}

QSet<QString> scope()
{
    return {QStringLiteral("pairing.device_identity"), QStringLiteral("sessions.read")};
}

// Builds an equal value on each call, so a decoded request can be compared with a fresh one. The
// pairing secret is the base64url text of 16 bytes, not the raw bytes.
Pairing_wire_request request()
{
    return {k_installation_id, encode_base64url(QByteArray(16, '\x22')), QStringLiteral("Phone"), scope(), 0};
}

// Takes its secret and scope from the same helpers as the request, so the two agree by
// construction. The expiry is a constant rather than an offset from the clock, which lets the
// tests probe the exact millisecond.
Pairing_offer offer()
{
    return {request().pairing_secret, 1767225600000, scope()};
}

// The first call for a root creates the identity and later calls return the same one. A failure is
// recorded without stopping the test, because gtest's ASSERT macros cannot be used in a function
// that returns a value, and an empty identity is handed back instead.
Pairing_installation_identity identity_of(const Temporary_root& root)
{
    QString error;
    auto loaded = load_or_create_pairing_installation_identity(root.path(), &error);
    EXPECT_TRUE(loaded) << error.toStdString();
    return loaded ? std::move(*loaded) : Pairing_installation_identity{};
}

// Skips the seven characters of "SGDIL1:" and decodes the rest. The caller must have checked the
// prefix, since it is cut off by length alone.
QByteArray envelope_of(const QByteArray& local)
{
    return QByteArray::fromBase64(local.mid(7),
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Inverse of envelope_of. Rebuilding the text from changed bytes keeps the prefix and the base64
// well formed, so a refusal has to come from what the envelope contains.
QByteArray local_of(const QByteArray& envelope)
{
    return "SGDIL1:" + envelope.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

TEST(Companion_pairing_codecs_signatures, a_signed_local_request_verifies_and_every_change_is_refused)
{
    const Temporary_root root;
    const Pairing_installation_identity identity = identity_of(root);
    const QByteArray local = encode_local_pairing_request(request(), offer(), identity, nullptr);
    ASSERT_TRUE(local.startsWith("SGDIL1:"));
    // The last argument is the expected expiry itself, so the value from the offer passes and the
    // same value plus one is refused further down.
    const auto verified = decode_local_pairing_request(local, k_installation_id, offer().expires_at_ms);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->request, request());
    ASSERT_TRUE(verified->proof);
    EXPECT_EQ(verified->proof->device_public_key, identity.public_key);
    EXPECT_TRUE(verified->proof->credential.empty());

    const QByteArray envelope = envelope_of(local);
    // Flips the lowest bit of one byte per round, starting from a new copy, so exactly one byte
    // differs each time. Covering the whole envelope shows that no position in it, framing and
    // signature included, can change unnoticed.
    for (qsizetype at = 0; at < envelope.size(); ++at) {
        QByteArray flipped = envelope;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        EXPECT_FALSE(
            decode_local_pairing_request(local_of(flipped), k_installation_id, offer().expires_at_ms))
            << "byte " << at;
    }
    // From here the inner signed form is tested without the local wrapper. The binding and the
    // carrier are supplied again by the decoder's caller, so a request signed for one channel must
    // fail when either of them differs.
    const QByteArray binding = QByteArray(32, '\x5a');
    const QByteArray signed_local =
        encode_signed_pairing_request(request(), binding, Paired_device_carrier::local, identity, {}, {});
    ASSERT_FALSE(signed_local.isEmpty());
    EXPECT_TRUE(decode_signed_pairing_request(signed_local, binding, Paired_device_carrier::local));
    EXPECT_FALSE(decode_signed_pairing_request(signed_local, binding, Paired_device_carrier::relay));
    EXPECT_FALSE(
        decode_signed_pairing_request(signed_local, QByteArray(32, '\x5b'), Paired_device_carrier::local));
    // Adding a char appends one real zero byte and makes the array longer. Trailing data has to be
    // refused even though the signed part before it is intact.
    EXPECT_FALSE(decode_signed_pairing_request(signed_local + '\0', binding, Paired_device_carrier::local));
    QByteArray short_signature = signed_local;
    short_signature.chop(1);
    // Makes the framing agree with the shortened signature, so the refusal is about its length and
    // not about truncated input. With 200 bytes originally, the signature fills 136 to 199 and its
    // length byte sits at 135; after the chop the size is 199, and 199 - 64 is again 135, where 64
    // becomes 63.
    short_signature[short_signature.size() - 64] = 63;
    EXPECT_FALSE(decode_signed_pairing_request(short_signature, binding, Paired_device_carrier::local));

    EXPECT_FALSE(decode_local_pairing_request(local, k_installation_id, offer().expires_at_ms + 1));
    EXPECT_FALSE(decode_local_pairing_request(local, k_other_installation_id, offer().expires_at_ms));
    // Padding and a line break are characters that a lenient base64 decoder skips. Refusing them
    // means one request has one accepted spelling.
    EXPECT_FALSE(decode_local_pairing_request(local + "=", k_installation_id, offer().expires_at_ms));
    EXPECT_FALSE(decode_local_pairing_request(local + '\n', k_installation_id, offer().expires_at_ms));
}

TEST(Companion_pairing_codecs_signatures, credentials_travel_as_pairs_and_oversized_requests_sign_nothing)
{
    const Temporary_root root;
    const Pairing_installation_identity identity = identity_of(root);
    const QByteArray binding(32, '\x5a');
    // The credential is handled as base64url text throughout, so the comparison after decoding is
    // against these characters and not against the 32 raw bytes.
    const QByteArray credential = encode_base64url(QByteArray(32, '\x33')).toLatin1();
    const QByteArray with_credential = encode_signed_pairing_request(
        request(), binding, Paired_device_carrier::relay, identity, k_credential_id, credential);
    const auto verified =
        decode_signed_pairing_request(with_credential, binding, Paired_device_carrier::relay);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->proof->credential_id, k_credential_id);
    EXPECT_EQ(verified->proof->credential.view(), credential);

    // Fixes everything except the credential id and its text, so each empty result below can be
    // traced to that pair.
    const auto sign = [&](const QString& id, const QByteArray& text) {
        return encode_signed_pairing_request(request(), binding, Paired_device_carrier::relay, identity, id,
                                             text);
    };
    // An id without a credential and a credential without an id are both refused. So are a
    // credential that is one character too long and an id in upper case. The encoder reports each
    // case by returning an empty array.
    EXPECT_TRUE(sign(k_credential_id, {}).isEmpty());
    EXPECT_TRUE(sign({}, credential).isEmpty());
    EXPECT_TRUE(sign(k_credential_id, credential + "A").isEmpty());
    EXPECT_TRUE(sign(k_credential_id.toUpper(), credential).isEmpty());

    // A request JSON near 4000 bytes leaves the envelope no room.
    Pairing_wire_request large = request();
    // The counter keeps the names distinct. The scope is a set, so a repeated name would add
    // nothing and the loop would never end. A name has 51 characters, about 54 bytes with quotes
    // and comma, so a last step from 3989 ends near 4043.
    for (int i = 0; encode_pairing_request(large).size() < 3990; ++i)
        large.capability_scope.insert(
            QStringLiteral("capability.with.a.long.name.to.fill.the.request.%1").arg(i, 3, 10, QChar(u'0')));
    // Shows that the request alone is still within 4096 bytes, so the empty result that follows is
    // caused by what signing adds to it.
    ASSERT_LE(encode_pairing_request(large).size(), 4096);
    EXPECT_TRUE(encode_signed_pairing_request(large, binding, Paired_device_carrier::local, identity, {}, {})
                    .isEmpty());

    // Mismatched halves sign nothing: another identity's public key beside this secret key.
    const Temporary_root other_root;
    Pairing_installation_identity swapped = identity_of(other_root);
    swapped.public_key = identity.public_key;
    EXPECT_TRUE(
        encode_signed_pairing_request(request(), binding, Paired_device_carrier::local, swapped, {}, {})
            .isEmpty());
    EXPECT_TRUE(encode_local_pairing_request(request(), offer(), swapped, nullptr).isEmpty());
}

// Runs the tool that lies beside the test program and parses its standard output as one JSON
// object. Output that is not an object comes back as an empty one, so callers should check the
// exit code or compare the members they need.
QJsonObject tool_line(const QStringList& arguments, const QByteArray& input = {}, int* exit_code = nullptr)
{
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pairing_codec_tool"), arguments);
    tool.write(input);
    // Gives the tool its end of input; a tool that reads to the end would otherwise wait until the
    // timeout. The data written above is only buffered at this point and is sent while
    // waitForFinished runs.
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    if (exit_code)
        *exit_code = tool.exitCode();
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(Companion_pairing_codecs_identity, racing_processes_on_an_empty_profile_create_one_identity)
{
    const Temporary_root root;
    std::vector<std::unique_ptr<QProcess>> tools;
    // Starts all eight before waiting for any of them, so that their first loads can overlap.
    // Waiting inside this loop would run them one after another and test no race.
    for (int i = 0; i < 8; ++i) {
        tools.push_back(std::make_unique<QProcess>());
        tools.back()->start(QCoreApplication::applicationDirPath() + QStringLiteral("/pairing_codec_tool"),
                            {QStringLiteral("identity"), QStringLiteral("--profile"), root.path()});
    }
    QSet<QString> keys;
    for (const auto& tool : tools) {
        ASSERT_TRUE(tool->waitForFinished(60000));
        EXPECT_EQ(tool->exitCode(), 0);
        keys.insert(QJsonDocument::fromJson(tool->readAllStandardOutput())
                        .object()
                        .value(QLatin1String("public_key"))
                        .toString());
    }
    // Equal keys collapse in the set, so one entry means that all eight agreed. Eight missing keys
    // would also leave one entry, an empty string, which is why the decoded length is checked
    // next.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(decode_base64url(*keys.begin(), 32).size(), 32);
    QString error;
    const auto record = read_companion_protected_secret(Companion_protected_file::relay_installation_identity,
                                                        identity_label(), root.path(), &error, {}, nullptr);
    ASSERT_TRUE(record) << error.toStdString();
    // The 8-byte version and the 32-byte seed account for 40 bytes, and the remaining 2 frame the
    // seed field.
    EXPECT_EQ(record->size(), 42);
    // Loading in this process must return the stored identity instead of making a ninth one.
    EXPECT_EQ(encode_base64url(identity_of(root).public_key), *keys.begin());

    // The tool signs and verifies with the same identity; the secret never reaches its output.
    QJsonObject members{{QStringLiteral("installation_id"), k_installation_id},
                        {QStringLiteral("pairing_secret"), request().pairing_secret},
                        {QStringLiteral("device_label"), QStringLiteral("Phone")},
                        {QStringLiteral("capability_scope"),
                         QJsonArray::fromStringList(QStringList(scope().begin(), scope().end()))},
                        {QStringLiteral("expires_at_ms"), offer().expires_at_ms}};
    int exit_code = -1;
    const QJsonObject signed_line =
        tool_line({QStringLiteral("sign-local"), QStringLiteral("--profile"), root.path()},
                  QJsonDocument(members).toJson(), &exit_code);
    ASSERT_EQ(exit_code, 0);
    const QByteArray local = signed_line.value(QLatin1String("local_request")).toString().toLatin1();
    EXPECT_FALSE(local.contains(request().pairing_secret.toLatin1()));
    // The verifying run is given no profile. It has the request text, the installation id and the
    // expiry, so the public key in its answer comes from the request.
    const QJsonObject verified =
        tool_line({QStringLiteral("verify-local"), QStringLiteral("--installation-id"), k_installation_id,
                   QStringLiteral("--expires-at-ms"), QString::number(offer().expires_at_ms)},
                  local, &exit_code);
    EXPECT_EQ(exit_code, 0);
    // Comparing the whole object also fails on an extra member, not just on a wrong value.
    EXPECT_EQ(verified,
              QJsonObject({{QStringLiteral("valid"), true}, {QStringLiteral("public_key"), *keys.begin()}}));
}

// Writes the version and the seed field, then cuts bytes off the end when extra is negative or
// appends zeros when it is positive. With a 32-byte seed, -1 gives 41 bytes, 0 gives the valid 42
// and 1 gives 43.
QByteArray record_with(quint64 version, QByteArrayView seed, qsizetype extra)
{
    pairing_detail::Pairing_writer writer(64);
    writer.u64(version);
    writer.field(seed);
    QByteArray record = writer.written().toByteArray();
    if (extra < 0)
        record.chop(-extra);
    else
        record.append(QByteArray(extra, '\0'));
    return record;
}

TEST(Companion_pairing_codecs_identity, bad_records_are_reported_and_left_alone)
{
    // The third case also has 41 bytes, but its framing is correct and only the seed is short. The
    // last one cannot even hold the 8-byte version, so it is reported as an unavailable format,
    // like version 2, and not as an invalid identity.
    const std::pair<QByteArray, const char*> cases[] = {
        {record_with(1, QByteArray(32, 's'), -1), "Pairing installation identity is invalid"},
        {record_with(1, QByteArray(32, 's'), 1), "Pairing installation identity is invalid"},
        {record_with(1, QByteArray(31, 's'), 0), "Pairing installation identity is invalid"},
        {record_with(2, QByteArray(32, 's'), 0), "Pairing installation identity format is unavailable"},
        {QByteArray(7, '\0'), "Pairing installation identity format is unavailable"},
    };
    for (const auto& [record, text] : cases) {
        const Temporary_root root;
        QString error;
        ASSERT_TRUE(
            write_companion_protected_secret_atomically(Companion_protected_file::relay_installation_identity,
                                                        record, identity_label(), root.path(), &error, {}));
        const QString path = companion_protected_file_path(
            Companion_protected_file::relay_installation_identity, root.path(), {});
        // Compared again after the failed load. Replacing an unreadable record with a new identity
        // would silently change the installation's key, so the file must keep its exact bytes.
        const QByteArray before = test::read_file(path);
        EXPECT_FALSE(load_or_create_pairing_installation_identity(root.path(), &error));
        EXPECT_EQ(error, QLatin1String(text)) << record.toHex().toStdString();
        EXPECT_EQ(test::read_file(path), before);
    }
}

TEST(Companion_pairing_codecs_identity, a_live_lock_holder_fails_the_call_and_a_dead_one_is_taken_over)
{
    const Temporary_root root;
    QString error;
    const QString lock_path = companion_protected_file_path(
                                  Companion_protected_file::relay_installation_identity, root.path(), {}) +
                              QStringLiteral(".lock");
    // The lock file lies beside the protected file, so the directory has to exist before the
    // holder can create it.
    ASSERT_TRUE(ensure_companion_protected_file_directory(
        Companion_protected_file::relay_installation_identity, root.path(), &error, {}));
    test::Lock_holder holder(lock_path);
    ASSERT_TRUE(holder.holding());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(load_or_create_pairing_installation_identity(root.path(), &error));
    // Taken before any other check, so that only the load call is measured.
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(error, QStringLiteral("Pairing installation identity storage is locked"));
    // Bounded by the lock's own 5000 ms; wide for a busy shared machine.
    EXPECT_GE(elapsed, 4500);
    EXPECT_LE(elapsed, 8000);
    holder.kill_and_reap();
    timer.restart();
    EXPECT_TRUE(load_or_create_pairing_installation_identity(root.path(), &error)) << error.toStdString();
    // Finishing below the lower bound of the locked case shows that the lock of the dead process
    // was taken over and not waited out.
    EXPECT_LT(timer.elapsed(), 4500);
}

TEST(Companion_pairing_codecs_identity, an_empty_root_means_the_application_local_data_location)
{
    // Test mode moves the standard locations away from the user's real data. It has to be on
    // before the path is asked for, because the empty root below resolves to the same place.
    QStandardPaths::setTestModeEnabled(true);
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString expected =
        QDir(location).filePath(QStringLiteral("companion/relay_installation_identity.dpapi"));
    EXPECT_EQ(companion_protected_file_path(Companion_protected_file::relay_installation_identity, {}, {}),
              expected);
    QString error;
    const auto first = load_or_create_pairing_installation_identity({}, &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(expected));
    const auto again = load_or_create_pairing_installation_identity({}, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->public_key, first->public_key);
    // Removes what was created, so that the next run again starts by creating the identity and not
    // by loading an old one.
    QDir(QDir(location).filePath(QStringLiteral("companion"))).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

// Kept at namespace scope because the observer below captures nothing. It stores copies, since the
// observed memory is about to be released.
std::vector<QByteArray> g_released;

TEST(Companion_pairing_codecs_identity,
     buffers_our_secret_classes_release_are_zeros_and_errors_hold_no_secret)
{
    g_released.clear();
    pairing_detail::set_released_secret_observer([](const unsigned char* data, std::size_t size) {
        g_released.emplace_back(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    });
    {
        // The inner block matters: the identity, the request and the decoded result are destroyed
        // at its end, while the observer is still installed.
        const Temporary_root root;
        const Pairing_installation_identity identity = identity_of(root);
        const QByteArray local = encode_local_pairing_request(request(), offer(), identity, nullptr);
        EXPECT_TRUE(decode_local_pairing_request(local, k_installation_id, offer().expires_at_ms));
    }
    // Removed before the list is walked, so that secrets released later in this test cannot append
    // to it.
    pairing_detail::set_released_secret_observer(nullptr);
    // Without a minimum count the loop below would also pass on an empty list, for instance if the
    // observer were never called.
    ASSERT_GE(g_released.size(), 4u);
    for (const QByteArray& released : g_released)
        EXPECT_EQ(released, QByteArray(released.size(), '\0'));

    // A record with a marker seed that fails its check names no byte of it in any spelling.
    const Temporary_root root;
    // Exactly 32 characters, so the seed is well formed and the one extra byte is what makes the
    // record fail. The readable text is then searched for in the error as raw bytes, hex and
    // base64url.
    const QByteArray seed = QByteArray("marker-seed-0123456789abcdefghij");
    QString error;
    ASSERT_TRUE(write_companion_protected_secret_atomically(
        Companion_protected_file::relay_installation_identity, record_with(1, seed, 1), identity_label(),
        root.path(), &error, {}));
    EXPECT_FALSE(load_or_create_pairing_installation_identity(root.path(), &error));
    for (const QByteArray& spelling : {seed, seed.toHex(), encode_base64url(seed).toLatin1()})
        EXPECT_FALSE(error.toLatin1().contains(spelling));
}

}
}
