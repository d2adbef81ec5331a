/*
 * Checks the pairing encoders and decoders from both sides: a valid value must survive the round
 * trip, and changed bytes must be refused or, apart from a dropped locator, re-encode to
 * themselves. The fixed tests encode a small valid value and hand a table of named changes to one
 * shared refusal check; other cases spoil a field and expect the encoder to return no bytes. A
 * random test then applies single-byte changes under a printed seed. The last test covers
 * diagnostics and swaps the process-wide sink and standard error, so it has to put both back.
 */
#include "companion/companion_diagnostics.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_codecs.h"
#include "companion/pairing_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace sorvane::companion {
namespace {

const QString k_installation_id = QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01");
const QString k_credential_id = QStringLiteral("8c0d7e55-2f1a-4c3b-a9e8-6d5f4b3a2c10");

// A set has no order, so the encoder has to sort these names. The table rows search for them as
// adjacent, sorted text, and "pairing.optional_relay" ties the scope to a relay version or joint
// material.
QSet<QString> relay_scope()
{
    return {QStringLiteral("pairing.device_identity"), QStringLiteral("pairing.optional_relay"),
            QStringLiteral("sessions.read")};
}

// Each call builds a fresh, equal value, so a test can spoil one field of its copy and still
// compare against an untouched one.
Pairing_bundle valid_bundle()
{
    Pairing_bundle bundle;
    bundle.installation_id = k_installation_id;
    bundle.companion_endpoint = QUrl(QStringLiteral("wss://192.168.1.20:8443/companion"));
    bundle.leaf_certificate_sha256 = QByteArray(32, '\x11');
    // 16 bytes become 22 base64url characters without padding; the encoder refuses the secret once
    // a '=' is appended.
    bundle.pairing_secret = encode_base64url(QByteArray(16, '\x22'));
    bundle.expires_at_ms = 1767225600000;
    bundle.capability_scope = relay_scope();
    bundle.locator = Locator_capability{1, 41234};
    return bundle;
}

Pairing_wire_request valid_request()
{
    return {k_installation_id, encode_base64url(QByteArray(16, '\x22')), QStringLiteral("Phone"),
            relay_scope(), 1};
}

Pairing_wire_response valid_response()
{
    Pairing_wire_response response;
    response.ok = true;
    response.installation_id = k_installation_id;
    response.credential_id = k_credential_id;
    response.credential = encode_base64url(QByteArray(32, '\x33'));
    response.expires_at_ms = 1767225600000;
    response.capability_scope = relay_scope();
    // The joint material goes with the "pairing.optional_relay" name in the scope; a response that
    // has the material without the name is refused.
    response.optional_relay = Joint_pairing_material{1,
                                                     QByteArray(32, '\x44'),
                                                     QUrl(QStringLiteral("wss://10.0.0.2:8443/companion")),
                                                     QByteArray(32, '\x55'),
                                                     {1, 41234},
                                                     1,
                                                     QByteArray(100, '\x66')};
    return response;
}

// The array is taken by value, so the caller's bytes stay as they were. All occurrences are
// replaced, inside string values too, and a search text that is not found returns the bytes
// unchanged.
QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.replace(from, to);
}

// One document's encoded bytes with a named change; the change must have happened for the row to count.
struct Mutation {
    const char* name;
    QByteArray bytes;
};

void expect_refused(const std::function<bool(const QByteArray&)>& decodes, const QByteArray& original,
                    const std::vector<Mutation>& mutations)
{
    for (const Mutation& mutation : mutations) {
        // A row whose search text was missing would equal the original and prove nothing, so it
        // fails here. Both checks are EXPECT, so one bad row does not hide the rest.
        EXPECT_NE(mutation.bytes, original) << mutation.name;
        EXPECT_FALSE(decodes(mutation.bytes)) << mutation.name << ": " << mutation.bytes.toStdString();
    }
}

// Works for all three documents because each has the same scope names and ends with the "version"
// member, which sorts last.
std::vector<Mutation> common_mutations(const QByteArray& original)
{
    QJsonObject object = QJsonDocument::fromJson(original).object();
    // Moves the version to the front: {"a":1,"version":2} becomes {"version":2,"a":1,"version":2},
    // and the next line cuts the copy at the end. The front copy follows a brace, not a comma, so
    // it stays.
    QByteArray reordered = "{\"version\":2," + original.mid(1);
    reordered.replace(",\"version\":2}", "}");
    // QJsonObject writes its members sorted, and this name sorts last, so the added member is the
    // only departure from the canonical form.
    object.insert(QStringLiteral("zzz_unknown"), 1);
    // Spaces, member order and 2.0 for 2 parse to the same values, so refusing those rows takes a
    // check of the bytes and not only of the parsed content.
    return {
        {"added space", replaced(original, ":", ": ")},
        {"reordered members", reordered},
        {"version 2.0", replaced(original, "\"version\":2", "\"version\":2.0")},
        {"unsorted scope", replaced(original, "\"pairing.device_identity\",\"pairing.optional_relay\"",
                                    "\"pairing.optional_relay\",\"pairing.device_identity\"")},
        {"repeated scope", replaced(original, "\"sessions.read\"]", "\"sessions.read\",\"sessions.read\"]")},
        {"unknown member", QJsonDocument(object).toJson(QJsonDocument::Compact)},
        {"no bytes", QByteArray("")},
        {"trailing newline", original + '\n'},
    };
}

TEST(Companion_pairing_codecs_bundle, the_canonical_form_is_the_only_accepted_form)
{
    const QByteArray original = encode_pairing_bundle(valid_bundle());
    ASSERT_FALSE(original.isEmpty());
    EXPECT_TRUE(original.startsWith("{\"capability_scope\":[\"pairing.device_identity\""));
    EXPECT_EQ(decode_pairing_bundle(original), valid_bundle());
    EXPECT_EQ(pairing_bundle_qr_payload(valid_bundle()), original);
    EXPECT_EQ(pairing_bundle_manual_text(valid_bundle()), QString::fromUtf8(original));
    // The pairing endpoint keeps scheme, host and port and replaces the path /companion with
    // /pair.
    EXPECT_EQ(pairing_endpoint_for_bundle(valid_bundle()),
              QUrl(QStringLiteral("wss://192.168.1.20:8443/pair")));

    // Rebuilt from the fixture's filler bytes to find the digest in the encoded text. 32 bytes
    // give 43 characters, so a single '=' is the padding a standard encoder would add.
    const QString digest = encode_base64url(QByteArray(32, '\x11'));
    std::vector<Mutation> mutations = common_mutations(original);
    // Relay version and scope name must appear together, so two rows each take away one half. The
    // endpoint rows each change one part of the address and leave the rest of the bundle valid.
    const std::vector<Mutation> own = {
        {"padded base64url", replaced(original, digest.toLatin1(), digest.toLatin1() + "=")},
        {"relay version without its scope name", replaced(original, "\"pairing.optional_relay\",", "")},
        {"scope name without relay version", replaced(original, ",\"optional_relay_version\":1", "")},
        {"over the cap", QByteArray(4097, ' ')},
        {"endpoint leading zero", replaced(original, "192.168.1.20", "192.168.01.20")},
        {"endpoint ws", replaced(original, "wss://", "ws://")},
        {"endpoint host name", replaced(original, "192.168.1.20", "desktop.local")},
        {"endpoint IPv6", replaced(original, "192.168.1.20", "[::1]")},
        {"endpoint without port", replaced(original, ":8443", "")},
        {"endpoint trailing slash", replaced(original, "/companion\"", "/companion/\"")},
        {"endpoint query", replaced(original, "/companion\"", "/companion?x=1\"")},
        {"endpoint broadcast", replaced(original, "192.168.1.20", "255.255.255.255")},
    };
    mutations.insert(mutations.end(), own.begin(), own.end());
    expect_refused([](const QByteArray& bytes) { return decode_pairing_bundle(bytes).has_value(); }, original,
                   mutations);
}

TEST(Companion_pairing_codecs_bundle,
     a_locator_of_an_unknown_form_is_dropped_and_invalid_values_do_not_encode)
{
    Pairing_bundle without = valid_bundle();
    // Starting without a locator leaves a gap to fill: the loop inserts one just before
    // "optional_relay_version", its sorted place, so member order cannot be the cause of a
    // different result.
    without.locator.reset();
    const QByteArray plain = encode_pairing_bundle(without);
    // Port 0, version 2 and a value that is not an object: the bundle is still accepted, but the
    // decoded value has no locator.
    for (const char* locator :
         {"{\"udp_port\":0,\"version\":1}", "{\"udp_port\":41234,\"version\":2}", "\"x\""}) {
        QByteArray bytes = plain;
        bytes.replace(",\"optional_relay_version\"",
                      QByteArray(",\"locator\":" + QByteArray(locator) + ",\"optional_relay_version\""));
        const auto decoded = decode_pairing_bundle(bytes);
        ASSERT_TRUE(decoded) << locator;
        EXPECT_FALSE(decoded->locator.has_value());
    }
    Pairing_bundle bad = valid_bundle();
    bad.capability_scope.remove(QStringLiteral("pairing.device_identity"));
    EXPECT_TRUE(encode_pairing_bundle(bad).isEmpty());
    // The fixture is restored before each new fault, so a refusal has a single cause.
    bad = valid_bundle();
    bad.pairing_secret += u'=';
    EXPECT_TRUE(encode_pairing_bundle(bad).isEmpty());
    bad = valid_bundle();
    bad.expires_at_ms = 0;
    EXPECT_TRUE(encode_pairing_bundle(bad).isEmpty());
    // The bundle still has expiry 0 here. Its endpoint is well formed, yet an invalid bundle must
    // give no pairing endpoint.
    EXPECT_FALSE(pairing_endpoint_for_bundle(bad));
}

TEST(Companion_pairing_codecs_request, the_canonical_form_is_the_only_accepted_form)
{
    const QByteArray original = encode_pairing_request(valid_request());
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(decode_pairing_request(original), valid_request());
    Pairing_wire_request without_relay = valid_request();
    without_relay.capability_scope.remove(QStringLiteral("pairing.optional_relay"));
    // 0 stands for no relay and must go together with the missing scope name. It is left out of
    // the bytes, and the table below checks that a written 0 is refused.
    without_relay.optional_relay_version = 0;
    const QByteArray plain = encode_pairing_request(without_relay);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_FALSE(plain.contains("optional_relay_version"));

    const QString secret = valid_request().pairing_secret;
    std::vector<Mutation> mutations = common_mutations(original);
    // The zero version is inserted before "pairing_secret", its sorted place, so the value and not
    // the order is at fault. That row starts from plain and differs from original anyway, so only
    // the decoder check tells anything about it.
    const std::vector<Mutation> own = {
        {"padded secret", replaced(original, secret.toLatin1(), secret.toLatin1() + "==")},
        {"relay version apart from its scope name", replaced(original, "\"pairing.optional_relay\",", "")},
        {"zero relay version written",
         replaced(plain, "\"pairing_secret\"", "\"optional_relay_version\":0,\"pairing_secret\"")},
        {"over the cap", QByteArray("{\"device_label\":\"" + QByteArray(4090, 'a') + "\"}")},
    };
    mutations.insert(mutations.end(), own.begin(), own.end());
    expect_refused([](const QByteArray& bytes) { return decode_pairing_request(bytes).has_value(); },
                   original, mutations);

    Pairing_wire_request bad = valid_request();
    bad.device_label = QString(257, u'l');
    EXPECT_TRUE(encode_pairing_request(bad).isEmpty());
    // Overwrites the long label, so the embedded null character is the only thing wrong with the
    // request.
    bad.device_label = QStringLiteral("a") + QChar(u'\0');
    EXPECT_TRUE(encode_pairing_request(bad).isEmpty());
    bad = valid_request();
    // The scope name is still present, so this shows that the version number itself is checked and
    // not just that one is set.
    bad.optional_relay_version = 2;
    EXPECT_TRUE(encode_pairing_request(bad).isEmpty());
}

TEST(Companion_pairing_codecs_response, accepted_and_rejected_forms_are_exact)
{
    const QByteArray original = encode_pairing_response(valid_response());
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(decode_pairing_response(original), valid_response());
    // Spelled out in full so that a change to a member name, the order or the code shows up here.
    EXPECT_EQ(encode_pairing_rejection(), QByteArray("{\"code\":\"pairing_rejected\",\"ok\":false,\"type\":"
                                                     "\"sorvane.pairing.response\",\"version\":2}"));
    // A well-formed rejection is a decoded value with ok false; an empty result is kept for bytes
    // that are not a valid response.
    const auto rejection = decode_pairing_response(encode_pairing_rejection());
    ASSERT_TRUE(rejection);
    EXPECT_FALSE(rejection->ok);

    const QString credential = valid_response().credential;
    std::vector<Mutation> mutations = common_mutations(original);
    // The cap row is 16388 bytes long: 6 before the letters, 16380 letters and 2 after. The extra
    // "credential" member sits between "code" and "ok", its sorted place, so the rejection is
    // refused for having it and not for its order.
    const std::vector<Mutation> own = {
        {"padded credential", replaced(original, credential.toLatin1(), credential.toLatin1() + "=")},
        {"joint material without its scope name", replaced(original, "\"pairing.optional_relay\",", "")},
        {"over the joint cap", QByteArray("{\"x\":\"" + QByteArray(16380, 'a') + "\"}")},
        {"rejection with another code", replaced(encode_pairing_rejection(), "pairing_rejected", "rejected")},
        {"rejection with a member more",
         replaced(encode_pairing_rejection(), "\"ok\":false", "\"credential\":\"\",\"ok\":false")},
        {"joint endpoint ws", replaced(original, "wss://10.0.0.2", "ws://10.0.0.2")},
    };
    mutations.insert(mutations.end(), own.begin(), own.end());
    expect_refused([](const QByteArray& bytes) { return decode_pairing_response(bytes).has_value(); },
                   original, mutations);

    // Without joint material the cap is 4096 bytes, even though a joint response may reach 16384.
    Pairing_wire_response large = valid_response();
    large.optional_relay.reset();
    // The relay name has to go along with the joint material, or the mismatch could cause the
    // refusal instead of the size.
    large.capability_scope = {QStringLiteral("sessions.read")};
    // Zero-padded numbers 000 to 079 keep the names distinct and 45 characters long. With quotes
    // and a comma they take 80 * 48 = 3840 bytes, and the other members carry the document past
    // 4096.
    for (int i = 0; i < 80; ++i)
        large.capability_scope.insert(
            QStringLiteral("capability.with.a.rather.long.name.number.%1").arg(i, 3, 10, QChar(u'0')));
    EXPECT_TRUE(encode_pairing_response(large).isEmpty());
    Pairing_wire_response joint = valid_response();
    joint.optional_relay->material = QByteArray(8192, 'm');
    const QByteArray joint_bytes = encode_pairing_response(joint);
    // Makes sure the document really lies in the range open only to joint responses; otherwise the
    // round trip below would say nothing about the larger cap.
    ASSERT_GT(joint_bytes.size(), 4096);
    EXPECT_EQ(decode_pairing_response(joint_bytes), joint);
}

TEST(Companion_pairing_codecs_randomised, valid_documents_round_trip_and_mutants_are_refused_or_canonical)
{
    bool seeded = false;
    // toUInt leaves seeded false when the variable is unset or not a number, and a random seed is
    // used. The seed is printed, so a failing run can be repeated by setting the variable to it.
    const quint32 given = qEnvironmentVariable("SORVANE_TEST_SEED").toUInt(&seeded);
    const quint32 seed = seeded ? given : QRandomGenerator::global()->generate();
    std::fprintf(stderr, "pairing codecs seed %u\n", seed);
    QRandomGenerator random(seed);
    using Decoder = std::function<std::optional<QByteArray>(const QByteArray&)>;
    // Each entry pairs valid bytes with a function that decodes and encodes again; no value means
    // the decoder refused.
    const std::pair<QByteArray, Decoder> documents[] = {
        {encode_pairing_bundle(valid_bundle()),
         [](const QByteArray& b) -> std::optional<QByteArray> {
             const auto d = decode_pairing_bundle(b);
             return d ? std::optional(encode_pairing_bundle(*d)) : std::nullopt;
         }},
        {encode_pairing_request(valid_request()),
         [](const QByteArray& b) -> std::optional<QByteArray> {
             const auto d = decode_pairing_request(b);
             return d ? std::optional(encode_pairing_request(*d)) : std::nullopt;
         }},
        {encode_pairing_response(valid_response()),
         [](const QByteArray& b) -> std::optional<QByteArray> {
             const auto d = decode_pairing_response(b);
             return d ? std::optional(encode_pairing_response(*d)) : std::nullopt;
         }},
    };
    for (const auto& [document, reencode] : documents) {
        // The starting bytes must reproduce themselves first, or the comparisons with mutants
        // would mean nothing.
        ASSERT_EQ(reencode(document), document);
        for (int round = 0; round < 2000; ++round) {
            QByteArray mutant = document;
            const int at = random.bounded(static_cast<int>(mutant.size()));
            switch (random.bounded(3)) {
            case 0:
                // The new byte may equal the old one. That does no harm, because the result is
                // compared with the mutant and not with the original.
                mutant[at] = static_cast<char>(random.bounded(256));
                break;
            case 1:
                mutant.remove(at, 1);
                break;
            default:
                mutant.insert(at, static_cast<char>(random.bounded(256)));
            }
            const auto again = reencode(mutant);
            // A mutant may be valid, for example when one letter of the device label changes, so
            // acceptance alone is no failure. It must only encode back to the same bytes.
            if (again && *again != mutant) {
                // The one allowed difference: a bundle locator of an unknown form is dropped.
                QJsonObject object = QJsonDocument::fromJson(mutant).object();
                ASSERT_TRUE(object.contains(QLatin1String("locator")))
                    << "seed " << seed << ": " << mutant.toStdString();
                object.remove(QStringLiteral("locator"));
                // Without the locator, the compact, sorted output of QJsonDocument must match the
                // re-encoded bundle, which shows that nothing else was lost or changed.
                ASSERT_EQ(*again, QJsonDocument(object).toJson(QJsonDocument::Compact)) << "seed " << seed;
            }
        }
    }
}

// Standard error of this process written to a file for the life of the object.
class Captured_standard_error {
public:
    Captured_standard_error()
    {
        // A QTemporaryFile has no descriptor until it is opened, and dup2 below needs one.
        file_.open();
        // Text buffered earlier must leave for the real standard error before the descriptor is
        // switched, or it would end up in the capture.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~Captured_standard_error() { restore(); }

    // Ends the capture: restoring first flushes pending text into the file, and later output goes
    // to the real standard error. The seek is needed because the writes moved the shared file
    // offset to the end.
    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore()
    {
        // Lets text and the destructor both call this; the second call finds -1 and does nothing,
        // so the saved descriptor is closed once.
        if (saved_ < 0)
            return;
        // Must come while the descriptor still points at the file, or buffered lines would be
        // missing from the captured text.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

// At file level so that the sink below can reach it without a capture.
QStringList g_sink_lines;

TEST(Companion_pairing_codecs_diagnostics, names_sinks_fallback_and_milestones)
{
    EXPECT_EQ(pairing_error_code_name(Pairing_error_code::storage_unavailable),
              QStringLiteral("storage_unavailable"));
    // A value with no name of its own must give "unknown"; the same holds for the stage below.
    EXPECT_EQ(pairing_error_code_name(static_cast<Pairing_error_code>(18)), QStringLiteral("unknown"));
    EXPECT_EQ(pairing_error_stage_name(Pairing_error_stage::protected_storage),
              QStringLiteral("protected_storage"));
    EXPECT_EQ(pairing_error_stage_name(static_cast<Pairing_error_stage>(13)), QStringLiteral("unknown"));
    // Empty input gives an empty tag, not the tag of zero bytes. Other input gives 16 hexadecimal
    // digits, as the next check shows.
    EXPECT_TRUE(pairing_correlation_tag({}).isEmpty());
    EXPECT_EQ(pairing_correlation_tag("abc"), QStringLiteral("ba7816bf8f01cfea"));

    {
        Captured_standard_error captured;
        // With no sink set, lines go to standard error. The severity 7 used next has no name and
        // must print as error.
        set_companion_diagnostic_sink(nullptr);
        emit_companion_diagnostic(static_cast<Companion_diagnostic_severity>(7), u"plain line");
        // An exception from the sink must not reach the caller, and the line must not be lost: it
        // falls back to standard error.
        set_companion_diagnostic_sink(
            [](Companion_diagnostic_severity, QStringView) { throw std::runtime_error("sink"); });
        emit_companion_diagnostic(Companion_diagnostic_severity::warning, u"kept line");
        set_companion_diagnostic_sink(nullptr);
        EXPECT_EQ(captured.text(), QByteArray("[sorvane.companion][error] plain line\n"
                                              "[sorvane.companion][warning] kept line\n"));
    }

    g_sink_lines.clear();
    set_companion_diagnostic_sink(
        [](Companion_diagnostic_severity, QStringView text) { g_sink_lines.append(text.toString()); });
    // The extra "stage" clashes with the fixed member of that name. The fixed value must win,
    // while "attempt" is added beside it.
    log_pairing_milestone(
        u"mobile", u"pairing_request", u"sent", QStringLiteral("0123456789abcdef"),
        {{QStringLiteral("stage"), QStringLiteral("extra")}, {QStringLiteral("attempt"), 2}});
    // Reset before the ASSERT lines, which leave the test at once on failure and would keep the
    // sink installed for later tests.
    set_companion_diagnostic_sink(nullptr);
    ASSERT_EQ(g_sink_lines.size(), 1);
    ASSERT_TRUE(g_sink_lines.first().startsWith(QStringLiteral("SORVANE_PAIRING {")));
    // "SORVANE_PAIRING " is 16 characters long, so mid(16) starts at the opening brace.
    const QJsonObject line = QJsonDocument::fromJson(g_sink_lines.first().mid(16).toUtf8()).object();
    EXPECT_EQ(line.value(QLatin1String("stage")).toString(), QStringLiteral("pairing_request"));
    EXPECT_EQ(line.value(QLatin1String("side")).toString(), QStringLiteral("mobile"));
    EXPECT_EQ(line.value(QLatin1String("attempt")).toInt(), 2);
    EXPECT_GT(line.value(QLatin1String("ts_ms")).toInteger(), 0);
}

}
}
