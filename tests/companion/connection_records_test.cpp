/*
 * Builds handover, attempt and notice records, encodes them to JSON and checks that decoding gives
 * back the same value. From such a valid encoding the tests then alter one member at a time and
 * expect the decoder to refuse, so each refusal can be traced to that member. For notices a text
 * is first turned into a key, the key then makes the response, and the same key must open it
 * again. The identifiers below are shared by all tests, and authority() and notice() supply the
 * unaltered starting values.
 */
#include "companion/connection_attempt.h"
#include "companion/connection_notice.h"
#include "companion/handover_records.h"
#include "protocol_test_support.h"
#include "storage_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

// Needs its hex letters: the upper-case case below relies on toUpper() changing it, which it would
// not do to the digit-only identifiers.
const QString credential = QStringLiteral("1a2b3c4d-1111-4111-8111-11111111111f");
const QString epoch = QStringLiteral("22222222-2222-4222-8222-222222222222");
// Doubles as the replacement value in the proof test, so it must differ from the installation,
// credential and epoch; otherwise a variant would equal the original and keep its proof.
const QString stream = QStringLiteral("33333333-3333-4333-8333-333333333333");
const QString attempt_id = QStringLiteral("44444444-4444-4444-8444-444444444444");
const QString installation = QStringLiteral("55555555-5555-4555-8555-555555555555");

// Gives the hand-built control records a valid capability, so a refusal there comes from the
// action or the authority.
QJsonObject handover_envelope()
{
    return {{"name", "connection.handover"}, {"version", 1}};
}

Handover_authority authority()
{
    // The sequence is the largest unsigned 64-bit value, which a double cannot hold exactly, so a
    // round trip through a JSON number would show up as a mismatch.
    return Handover_authority{credential, epoch, stream, 18446744073709551615ull, true, false};
}

TEST(Handover_records, authorities_round_trip_and_refuse_non_canonical_members)
{
    const QJsonObject encoded = encode_handover_authority(authority());
    // Pins the member count that makes "extra" below the eighth.
    EXPECT_EQ(encoded.size(), 7);
    EXPECT_EQ(encoded.value("next_mutation_sequence"), QJsonValue("18446744073709551615"));
    EXPECT_EQ(decode_handover_authority(encoded), authority());

    QJsonObject zero = encoded;
    zero.insert("next_mutation_sequence", "0");
    // Zero is the lower bound and its only accepted spelling is "0"; "00" is refused below. The
    // assertion also guards the dereference that follows, since decoding may yield nothing.
    ASSERT_TRUE(decode_handover_authority(zero));
    EXPECT_EQ(decode_handover_authority(zero)->next_mutation_sequence, 0u);

    struct Case {
        const char* name;
        const char* member;
        QJsonValue value;
    };
    // The overflow case is the largest 64-bit value plus one. The others keep a readable value but
    // spell it differently, use another JSON type or name another capability.
    const Case cases[] = {
        {"leading zero", "next_mutation_sequence", "00"},
        {"plus sign", "next_mutation_sequence", "+1"},
        {"blank", "next_mutation_sequence", " 1"},
        {"overflow", "next_mutation_sequence", "18446744073709551616"},
        {"number", "next_mutation_sequence", 1},
        {"settled as text", "settled", "true"},
        {"upper-case identity", "credential_id", credential.toUpper()},
        {"envelope version 2", "capability", QJsonObject{{"name", "connection.handover"}, {"version", 2}}},
        {"other capability", "capability", QJsonObject{{"name", "connection.ownership"}, {"version", 1}}},
        {"eighth member", "extra", true},
    };
    for (const Case& c : cases) {
        QJsonObject changed = encoded;
        // insert() overwrites a member that exists and adds one that does not, so the same line
        // serves both the altered members and "extra".
        changed.insert(c.member, c.value);
        EXPECT_FALSE(decode_handover_authority(changed)) << c.name;
    }
    // The record itself is strict about its members, while the envelope is matched by name and
    // version only.
    QJsonObject loose_envelope = encoded;
    loose_envelope.insert("capability",
                          QJsonObject{{"name", "connection.handover"}, {"version", 1}, {"x", 0}});
    EXPECT_TRUE(decode_handover_authority(loose_envelope))
        << "extra members inside the envelope do not matter";
}

TEST(Handover_records, control_records_carry_an_authority_only_for_promote)
{
    for (const Handover_control& control : {Handover_control{Handover_action::prepare, std::nullopt},
                                            Handover_control{Handover_action::status, std::nullopt},
                                            Handover_control{Handover_action::promote, authority()}})
        EXPECT_EQ(decode_handover_control(encode_handover_control(control)), control);

    // The encoder reports failure with an empty object. It does so for a promote without an
    // authority and for an action value that it does not know, here 3.
    EXPECT_TRUE(encode_handover_control({Handover_action::promote, std::nullopt}).isEmpty());
    EXPECT_TRUE(encode_handover_control({static_cast<Handover_action>(3), std::nullopt}).isEmpty());
    // Built by hand to pin the member names and the action text; a round trip alone would still
    // pass if encoder and decoder both changed a spelling.
    EXPECT_EQ(decode_handover_control({{"capability", handover_envelope()}, {"action", "status"}})->action,
              Handover_action::status);
    // The authority must be there exactly when the action is promote: an extra one with status is
    // refused, as are an absent or an empty one with promote.
    EXPECT_FALSE(decode_handover_control({{"capability", handover_envelope()},
                                          {"action", "status"},
                                          {"authority", encode_handover_authority(authority())}}));
    EXPECT_FALSE(decode_handover_control({{"capability", handover_envelope()}, {"action", "promote"}}));
    EXPECT_FALSE(decode_handover_control({{"capability", handover_envelope()}, {"action", 1}}));
    EXPECT_FALSE(decode_handover_control(
        {{"capability", handover_envelope()}, {"action", "promote"}, {"authority", QJsonObject{}}}));
}

TEST(Connection_attempts, round_trip_and_refuse_bad_members)
{
    const Connection_attempt connect{attempt_id, 1, Connection_intent::connect, {}};
    const Connection_attempt recover{attempt_id, 7, Connection_intent::recover, credential};
    // Without a recovery authority that member is left out rather than written empty, which leaves
    // four.
    EXPECT_EQ(encode_connection_attempt(connect).size(), 4);
    EXPECT_EQ(decode_connection_attempt(encode_connection_attempt(connect)), connect);
    EXPECT_EQ(decode_connection_attempt(encode_connection_attempt(recover)), recover);
    // For recover the authority is optional, so its absence has to survive the round trip; for
    // connect its presence is an error, as the table below shows.
    const Connection_attempt recover_without{attempt_id, 2, Connection_intent::recover, {}};
    EXPECT_EQ(decode_connection_attempt(encode_connection_attempt(recover_without)), recover_without);
    EXPECT_TRUE(encode_connection_attempt({attempt_id, 1, static_cast<Connection_intent>(3), {}}).isEmpty());

    const QJsonObject valid = encode_connection_attempt(connect);
    struct Case {
        const char* name;
        const char* member;
        QJsonValue value;
    };
    // A generation is decimal text from 1 upwards without sign, blank or leading zero, so "0" is
    // refused here although a mutation sequence may be zero. The version is the reverse: a JSON
    // number, refused as text.
    const Case cases[] = {
        {"generation 0", "generation", "0"},
        {"generation 00", "generation", "00"},
        {"generation 01", "generation", "01"},
        {"generation +1", "generation", "+1"},
        {"generation blank", "generation", " 1"},
        {"generation number", "generation", 1},
        {"version as text", "version", "1"},
        {"version 2", "version", 2},
        {"unknown intent", "intent", "resume"},
        {"attempt id not canonical", "attempt_id", "attempt"},
        {"authority with connect", "recovery_authority_id", credential},
        {"sixth member", "extra", 1},
    };
    for (const Case& c : cases) {
        QJsonObject changed = valid;
        changed.insert(c.member, c.value);
        EXPECT_FALSE(decode_connection_attempt(changed)) << c.name;
    }
    // Starts from recover because connect refuses any authority, which would hide whether the
    // identifier's form is checked.
    QJsonObject bad_authority = encode_connection_attempt(recover);
    bad_authority.insert("recovery_authority_id", "x");
    EXPECT_FALSE(decode_connection_attempt(bad_authority));
}

// Each call returns a new value, so a test can change one field without affecting the next.
// Generation 3 and the displaced kind leave room for the different values that the variants use.
Connection_notice notice()
{
    return Connection_notice{installation,
                             credential,
                             epoch,
                             {attempt_id, 3, Connection_intent::probe, {}},
                             Connection_notice_kind::displaced};
}

TEST(Connection_notices, a_notice_opens_only_with_its_key_and_unchanged_proof)
{
    // The key depends on the text alone: equal texts give equal 32-byte keys, and a change in the
    // case of one letter gives another key.
    const QByteArray key = connection_notice_key(u"shared text");
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(connection_notice_key(u"shared text"), key);
    EXPECT_NE(connection_notice_key(u"shared texT"), key);

    const Response_message made = make_connection_notice(notice(), key);
    EXPECT_EQ(made.request_id, attempt_id);
    EXPECT_TRUE(made.ok);
    // Seven members covered by the proof, plus the proof itself.
    EXPECT_EQ(made.result.size(), 8);
    const QString proof = made.result.value("proof").toString();
    EXPECT_EQ(proof.size(), 64);
    EXPECT_EQ(proof, proof.toLower());
    EXPECT_EQ(decode_connection_notice(made, key), notice());

    EXPECT_FALSE(decode_connection_notice(made, connection_notice_key(u"other text")));
    // Upper case spells the same bytes, yet only the lower-case form is accepted.
    Response_message upper = made;
    upper.result.insert("proof", proof.toUpper());
    EXPECT_FALSE(decode_connection_notice(upper, key));
    for (int i = 0; i < proof.size(); ++i) {
        QString changed = proof;
        // Picks a digit that surely differs from the old one, so each of the 64 positions is
        // tested and a comparison of only part of the proof would be noticed.
        changed[i] = changed[i] == u'0' ? u'1' : u'0';
        Response_message tampered = made;
        tampered.result.insert("proof", changed);
        EXPECT_FALSE(decode_connection_notice(tampered, key)) << "hex digit " << i;
    }
    // Fields outside the result count too: a notice with mutation sequences is refused even though
    // its proof is unchanged.
    Response_message sequenced = made;
    sequenced.mutation_sequence = 1;
    sequenced.next_mutation_sequence = 2;
    EXPECT_FALSE(decode_connection_notice(sequenced, key));
    Response_message other_request = made;
    // Another well-formed identifier, so the refusal comes from its mismatch with the attempt
    // inside the result.
    other_request.request_id = credential;
    EXPECT_FALSE(decode_connection_notice(other_request, key));
    Response_message short_proof = made;
    // 62 digits still spell 31 whole bytes; what is wrong is the length, not the hex.
    short_proof.result.insert("proof", proof.left(62));
    EXPECT_FALSE(decode_connection_notice(short_proof, key));
}

TEST(Connection_notices, the_proof_covers_each_of_the_seven_members)
{
    const QByteArray key = connection_notice_key(u"shared text");
    const Response_message made = make_connection_notice(notice(), key);
    const QString proof = made.result.value("proof").toString();
    QList<Connection_notice> variants;
    // Covers the five members that a Connection_notice can vary; name and version, the other two
    // of the seven, are altered in the finished result further down.
    for (int member = 0; member < 5; ++member) {
        Connection_notice changed = notice();
        switch (member) {
        case 0:
            changed.installation_id = stream;
            break;
        case 1:
            changed.credential_id = stream;
            break;
        case 2:
            changed.instance_epoch = stream;
            break;
        case 3:
            changed.attempt.generation = 4;
            break;
        default:
            changed.kind = Connection_notice_kind::superseded;
            break;
        }
        variants.append(changed);
    }
    for (const Connection_notice& changed : variants) {
        const Response_message other = make_connection_notice(changed, key);
        EXPECT_NE(other.result.value("proof").toString(), proof);
        // The old proof on the changed members is refused.
        Response_message forged = other;
        forged.result.insert("proof", proof);
        EXPECT_FALSE(decode_connection_notice(forged, key));
    }
    for (const char* member : {"name", "version"}) {
        Response_message changed = made;
        // The comparison goes through QByteArray to compare text; two plain char pointers would
        // compare addresses.
        changed.result.insert(member, member == QByteArray("name") ? QJsonValue("connection.handover")
                                                                   : QJsonValue(2));
        EXPECT_FALSE(decode_connection_notice(changed, key)) << member;
    }
}

TEST(Connection_notices, texts_beyond_latin1_give_no_key_and_nothing_is_made_without_one)
{
    // U+00E9 still fits in one Latin-1 byte, U+0101 lies just past 0xFF. The euro sign in the
    // middle shows that the whole text is checked, not only its first character.
    EXPECT_EQ(connection_notice_key(u"caf\u00e9").size(), 32);
    EXPECT_TRUE(connection_notice_key(u"\u0101").isEmpty());
    EXPECT_TRUE(connection_notice_key(u"a\u20acb").isEmpty());
    // Without a key the maker returns a response that is not ok and has neither request id nor
    // result, so callers can tell failure from a notice.
    const Response_message none = make_connection_notice(notice(), QByteArray());
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.request_id.isEmpty());
    EXPECT_TRUE(none.result.isEmpty());
    const Response_message made = make_connection_notice(notice(), connection_notice_key(u"k"));
    EXPECT_FALSE(decode_connection_notice(made, QByteArray()));
    // The key is valid here, so the empty result is due to the unknown kind.
    EXPECT_TRUE(make_connection_notice({installation, credential, epoch, notice().attempt,
                                        static_cast<Connection_notice_kind>(3)},
                                       connection_notice_key(u"k"))
                    .result.isEmpty());
}

}
}
