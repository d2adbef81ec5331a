/*
 * Damages valid payloads at chosen offsets, by cutting or stretching them and by random edits, and
 * checks how the decoders answer. Damaged bytes go through decode_exact, the entry that accepts
 * all three formats, and the mutation test also compares that answer with the decoders of the
 * single formats. Outputs are filled with marker values beforehand, so a decoder that writes
 * before it refuses is noticed. Accepted mutants must encode back to the same bytes, which rules
 * out two spellings of one message.
 */
#include "codec_cases.h"

#include "tests/corvix/support/test_seed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace qvx::codec_test {

namespace {

using Status = Remote_ui_input_status;

// Overwrites bytes in place and never grows the string, so offset plus the size of T must lie
// within it. T sets the width, which is why callers spell it out. memcpy is used because offsets
// such as 26 are not aligned. The value goes in with the host's byte order, while the formats
// store the low byte first: version 2 is "\x02\x00".
template <typename T> void put(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::string key_press_record()
{
    return encode_remote_ui_input(key_press_sample());
}

// A refusal must leave the output as it was.
qvx_ui_input_message_t sentinel()
{
    qvx_ui_input_message_t message;
    message.kind = 99;
    message.text = "untouched";
    return message;
}

// The name points at a string literal, so it stays valid after the list it was taken from is gone.
struct Golden {
    const char* name;
    std::string payload;
};

// A format's own decoder accepts what the payload entry accepted in that format, and writes nothing else.
template <typename Event>
void expect_format_decoder(std::string_view payload, bool (*decode)(std::string_view, Event&), bool accepted)
{
    Event out;
    // 99 is not a kind any event here uses, so it still being there after a refusal shows that the
    // decoder did not write the kind.
    out.kind = 99;
    const bool got = on_exact_copy(payload, [&](std::string_view copy) { return decode(copy, out); });
    // A fatal assertion returns from this helper only; callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(got, accepted);
    if (!got) {
        ASSERT_EQ(out.kind, 99u);
    }
}

// The three format decoders against what decode_remote_ui_input_payload answered for the same bytes.
void expect_entries_agree(std::string_view payload, Status status)
{
    // substr shortens itself to what is there, so payloads of fewer than four bytes, even empty
    // ones, get a short magic that matches neither format.
    const std::string_view magic = payload.substr(0, 4);
    qvx_ui_input_message_t plain_out = sentinel();
    const Status plain = on_exact_copy(
        payload, [&](std::string_view copy) { return decode_remote_ui_input(copy, plain_out); });
    // For the other two formats the plain decoder must refuse whatever the payload entry said, and
    // either refusal will do. For the remaining payloads both entries must give the same status,
    // down to the kind of refusal.
    if (magic == "QIUT" || magic == "QUIF") {
        ASSERT_TRUE(plain == Status::invalid || plain == Status::too_large) << static_cast<int>(plain);
    } else {
        ASSERT_EQ(plain, status);
    }
    if (plain != Status::ok) {
        ASSERT_EQ(plain_out, sentinel());
    }
    // A format's decoder is expected to accept exactly when the magic is its own and the payload
    // entry accepted. With a plain record both format decoders must therefore refuse.
    ASSERT_NO_FATAL_FAILURE(expect_format_decoder<Remote_ui_touch_event>(
        payload, decode_remote_ui_touch, magic == "QIUT" && status == Status::ok));
    ASSERT_NO_FATAL_FAILURE(expect_format_decoder<Remote_ui_file_drop_event>(
        payload, decode_remote_ui_file_drop, magic == "QUIF" && status == Status::ok));
}

// Each payload here is valid, and the cut test asserts that before it damages one. The long key
// press takes 72 bytes of fixed fields plus 65536 of text, 65608 in all, and sits at the text
// limit.
std::vector<Golden> goldens()
{
    qvx_ui_input_message_t long_text = key_press_sample();
    long_text.text.assign(65536, 'k');
    std::vector<Golden> list = {
        {"drop of /tmp/x", encode_remote_ui_file_drop(file_drop_of({"/tmp/x"}))},
        {"two-path drop", encode_remote_ui_file_drop(file_drop_of({"/a", "/tmp/caf\xc3\xa9"}))},
        {"drop probe", encode_remote_ui_file_drop({})},
        {"touch probe", encode_remote_ui_touch({})},
        {"touch begin", encode_remote_ui_touch(touch_begin_sample())},
        {"key press with 65536 text bytes", encode_remote_ui_input(long_text)},
    };
    for (const Named_message& sample : plain_samples())
        list.push_back({sample.name, encode_remote_ui_input(sample.message)});
    return list;
}

}

TEST(remote_codec_decode, headers_are_checked_in_their_order)
{
    // The untouched record is 74 bytes: 72 fixed ones and the two-byte text. The changes use these
    // offsets: version 4, reserved half 6, kind 8, modifiers 12, key 32, deltas 36 and 40,
    // auto-repeat 66, reserved byte 67, text length 68.
    const auto record_with = [](auto change) {
        std::string bytes = key_press_record();
        change(bytes);
        return bytes;
    };
    // The untouched packet is 100 bytes: a 36-byte header with the point count at 32, then two
    // points of 32 bytes. The second point begins at 36 + 32 = 68 with its id, so writing 0 there
    // repeats the first point's id.
    const auto touch_with = [](auto change) {
        std::string bytes = encode_remote_ui_touch(touch_begin_sample());
        change(bytes);
        return bytes;
    };
    // The untouched packet is 32 bytes. The count is at 12, the first length (6) at 16, its path
    // at 20 to 25, the second length (2) at 26 and its path at 30 and 31. An entry needs at least
    // 5 bytes, a length and one character, so the 16 bytes after the header hold at most 3 entries
    // and a count of 4 is refused.
    const auto drop_with = [](auto change) {
        std::string bytes = encode_remote_ui_file_drop(file_drop_of({"/tmp/x", "/y"}));
        change(bytes);
        return bytes;
    };
    // Several rows break more than one rule to pin which check answers first. Six bytes with
    // version 3 give unsupported_version although the record is far too short, while version 2 at
    // that length is invalid. A text length of 65537 in a 72-byte record gives too_large, not a
    // length mismatch. 70000 bytes are too_large as a record but invalid once they open with the
    // touch or drop magic.
    const struct {
        const char* name;
        std::string payload;
        Status expected;
    } cases[] = {
        {"empty", "", Status::invalid},
        {"three bytes", "QUI", Status::invalid},
        {"70000 bytes of anything", std::string(70000, 'x'), Status::too_large},
        {"70000 bytes opening QUIE", "QUIE" + std::string(69996, '\0'), Status::too_large},
        {"70000 bytes opening QIUT", "QIUT" + std::string(69996, '\0'), Status::invalid},
        {"70000 bytes opening QUIF", "QUIF" + std::string(69996, '\0'), Status::invalid},
        {"QUIE alone", "QUIE", Status::invalid},
        {"QUIE and version 3", "QUIE" + std::string("\x03\x00", 2), Status::unsupported_version},
        {"QUIE and version 2", "QUIE" + std::string("\x02\x00", 2), Status::invalid},
        {"QUIE, version 2 and its reserved half", "QUIE" + std::string("\x02\x00\x00\x00", 4),
         Status::invalid},
        {"other magic", record_with([](auto& b) { b[3] = 'F'; }), Status::invalid},
        {"record version 1", record_with([](auto& b) { put<std::uint16_t>(b, 4, 1); }),
         Status::unsupported_version},
        {"record with its reserved half set", record_with([](auto& b) { put<std::uint16_t>(b, 6, 1); }),
         Status::invalid},
        {"auto-repeat 2", record_with([](auto& b) { b[66] = 2; }), Status::invalid},
        {"reserved byte 1", record_with([](auto& b) { b[67] = 1; }), Status::invalid},
        {"text length one short", record_with([](auto& b) { put<std::uint32_t>(b, 68, 1); }),
         Status::invalid},
        {"text length one long", record_with([](auto& b) { put<std::uint32_t>(b, 68, 3); }), Status::invalid},
        {"text length 65537 in a 72-byte record",
         record_with([](auto& b) { b.resize(72), put<std::uint32_t>(b, 68, 65537); }), Status::too_large},
        {"text length at its maximum", record_with([](auto& b) { put<std::uint32_t>(b, 68, 0xffffffffu); }),
         Status::too_large},
        {"kind 12", record_with([](auto& b) { put<std::uint32_t>(b, 8, 12); }), Status::invalid},
        {"modifiers 64", record_with([](auto& b) { put<std::uint32_t>(b, 12, 64); }), Status::invalid},
        {"key -1", record_with([](auto& b) { put<std::int32_t>(b, 32, -1); }), Status::invalid},
        {"NaN delta", record_with([](auto& b) { put<std::uint32_t>(b, 36, 0x7fc00000u); }), Status::invalid},
        {"infinite delta", record_with([](auto& b) { put<std::uint32_t>(b, 40, 0xff800000u); }),
         Status::invalid},
        {"text cut inside a sequence", record_with([](auto& b) {
             // The new byte opens a sequence that never ends. The length is raised from 2 to 3 to
             // match, so the length check passes and the refusal has to come from the UTF-8 check.
             b += "\xed";
             put<std::uint32_t>(b, 68, 3);
         }),
         Status::invalid},
        {"touch version 2", touch_with([](auto& b) { put<std::uint16_t>(b, 4, 2); }), Status::invalid},
        {"touch reserved half", touch_with([](auto& b) { put<std::uint16_t>(b, 6, 1); }), Status::invalid},
        {"touch count one short", touch_with([](auto& b) { put<std::uint32_t>(b, 32, 1); }), Status::invalid},
        {"touch count at its maximum", touch_with([](auto& b) { put<std::uint32_t>(b, 32, 0xffffffffu); }),
         Status::invalid},
        {"touch of 21 points at their length",
         touch_with([](auto& b) { b.resize(36 + 32 * 21), put<std::uint32_t>(b, 32, 21); }), Status::invalid},
        {"touch failing its rules", touch_with([](auto& b) { put<std::int32_t>(b, 68, 0); }),
         Status::invalid},
        {"touch header only", touch_with([](auto& b) { b.resize(35); }), Status::invalid},
        {"drop version 2", drop_with([](auto& b) { put<std::uint16_t>(b, 4, 2); }), Status::invalid},
        {"drop reserved half", drop_with([](auto& b) { put<std::uint16_t>(b, 6, 1); }), Status::invalid},
        {"drop count above what the bytes can hold", drop_with([](auto& b) { put<std::uint32_t>(b, 12, 4); }),
         Status::invalid},
        {"drop count at its maximum", drop_with([](auto& b) { put<std::uint32_t>(b, 12, 0xffffffffu); }),
         Status::invalid},
        {"drop count one short", drop_with([](auto& b) { put<std::uint32_t>(b, 12, 1); }), Status::invalid},
        {"last entry ending one byte early", drop_with([](auto& b) { put<std::uint32_t>(b, 26, 1); }),
         Status::invalid},
        {"entry length past the end", drop_with([](auto& b) { put<std::uint32_t>(b, 26, 3); }),
         Status::invalid},
        {"entry length at its maximum", drop_with([](auto& b) { put<std::uint32_t>(b, 16, 0xffffffffu); }),
         Status::invalid},
        {"path with a tab", drop_with([](auto& b) { b[20] = '\t'; }), Status::invalid},
        {"path with an overlong form", drop_with([](auto& b) { b[30] = '\xc0', b[31] = '\xaf'; }),
         Status::invalid},
        {"drop probe with a path", drop_with([](auto& b) { put<std::uint32_t>(b, 8, 0); }), Status::invalid},
        {"drop kind 2", drop_with([](auto& b) { put<std::uint32_t>(b, 8, 2); }), Status::invalid},
        {"drop over 65536 bytes", encode_remote_ui_file_drop(file_drop_of({std::string(65516, 'p')})) + "p",
         Status::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh marker message for each row keeps one row's damage from hiding or causing a
        // failure in the next.
        qvx_ui_input_message_t out = sentinel();
        EXPECT_EQ(decode_exact(c.payload, out), c.expected);
        EXPECT_EQ(out, sentinel());
    }
}

TEST(remote_codec_decode, each_decoder_takes_only_its_own_format)
{
    const std::string touch = encode_remote_ui_touch(touch_begin_sample());
    const std::string drop = encode_remote_ui_file_drop(file_drop_of({"/tmp/x"}));
    const std::string record = key_press_record();
    Remote_ui_touch_event touch_out;
    Remote_ui_file_drop_event drop_out;
    qvx_ui_input_message_t message_out = sentinel();
    EXPECT_TRUE(decode_remote_ui_touch(touch, touch_out));
    EXPECT_EQ(touch_out, touch_begin_sample());
    EXPECT_FALSE(decode_remote_ui_touch(drop, touch_out));
    EXPECT_FALSE(decode_remote_ui_touch(record, touch_out));
    EXPECT_TRUE(decode_remote_ui_file_drop(drop, drop_out));
    EXPECT_EQ(drop_out, file_drop_of({"/tmp/x"}));
    EXPECT_FALSE(decode_remote_ui_file_drop(touch, drop_out));
    EXPECT_FALSE(decode_remote_ui_file_drop(record, drop_out));
    EXPECT_EQ(decode_remote_ui_input(touch, message_out), Status::invalid);
    EXPECT_EQ(decode_remote_ui_input(drop, message_out), Status::invalid);
    // This has to come before the record is decoded, since that call succeeds and replaces the
    // marker values.
    EXPECT_EQ(message_out, sentinel());
    EXPECT_EQ(decode_remote_ui_input(record, message_out), Status::ok);
    EXPECT_EQ(message_out, key_press_sample());
}

TEST(remote_codec_decode, every_cut_or_stretched_golden_is_refused)
{
    for (const Golden& golden : goldens()) {
        SCOPED_TRACE(golden.name);
        qvx_ui_input_message_t out = sentinel();
        // Without this check a golden that was refused whole would make the cuts below pass for
        // the wrong reason.
        ASSERT_EQ(decode_exact(golden.payload, out), Status::ok);
        // Tries each length from 0 up to one byte short of the whole. The work grows with the
        // square of the size, so the 65608-byte golden dominates the running time.
        for (std::size_t length = 0; length < golden.payload.size(); ++length) {
            qvx_ui_input_message_t cut = sentinel();
            ASSERT_NE(decode_exact(std::string_view(golden.payload).substr(0, length), cut), Status::ok)
                << "length " << length;
            ASSERT_EQ(cut, sentinel());
        }
        // One extra byte must be refused whatever its value, so trailing data is not skipped even
        // when it is a zero.
        for (const char extra : {'\0', 'a', '\xff'}) {
            qvx_ui_input_message_t stretched = sentinel();
            EXPECT_NE(decode_exact(golden.payload + extra, stretched), Status::ok);
        }
    }
}

// CORVIX_TEST_SEED repeats a run. A mutant may only be refused with one of the statuses, or accepted as what
// encodes back to the very same bytes; each format's own decoder answers it as the payload entry does, and
// the plain decoder refuses the other two formats.
TEST(remote_codec_decode, mutated_goldens_are_refused_or_exact)
{
    // A single generator makes all the choices, so adding, removing or reordering a draw changes
    // the mutants that a given seed produces from there on.
    std::mt19937_64 random(corvix::test::announced_test_seed());
    const std::vector<Golden> list = goldens();
    // Values near the limits that counts and lengths are checked against: 20 and 21 for touch
    // points, 13104 and 13105 for drop paths, 65535 to 65537 for the byte budgets. The largest
    // ones would overflow a 32-bit size computation.
    const std::uint32_t telling[] = {0,     1,          2,           3,           4,          5,     20,
                                     21,    0x7f,       0x80,        13104,       13105,      65535, 65536,
                                     65537, 0x7fffffff, 0x80000000u, 0xfffffffbu, 0xffffffffu};
    constexpr int mutants = 1'000'000;
    int accepted = 0;
    // i advances only once a golden is taken, so skipped picks do not use up the million mutants.
    for (int i = 0; i < mutants;) {
        const Golden& golden = list[random() % list.size()];
        // The 65608-byte golden is copied for every mutant: it takes a small share.
        if (golden.payload.size() > 1000 && random() % 64 != 0)
            continue;
        ++i;
        std::string mutant = golden.payload;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Drawn anew for each edit because earlier edits change the size. An earlier cut can
            // leave nothing, and then the position is 0, which spares a division by zero and is
            // still a valid place to insert.
            const std::size_t at = mutant.empty() ? 0 : random() % mutant.size();
            switch (random() % 5) {
            case 0:
                if (!mutant.empty())
                    mutant[at] = static_cast<char>(mutant[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                if (!mutant.empty())
                    mutant[at] = static_cast<char>(random());
                break;
            case 2:
                // At least four bytes are needed, both for the write to fit and to keep the
                // divisor from being zero. The field lands on a multiple of 4: a 10-byte mutant
                // has 10 / 4 = 2 such places, offsets 0 and 4.
                if (mutant.size() >= 4) {
                    const std::size_t field = (random() % (mutant.size() / 4)) * 4;
                    put(mutant, field, telling[random() % std::size(telling)]);
                }
                break;
            case 3:
                // The new size lies between 0 and the current one, so this cuts, may empty the
                // mutant, or leaves it as it was.
                mutant.resize(random() % (mutant.size() + 1));
                break;
            default:
                // Inserts 1 to 8 copies of one byte, which shifts the later fields off their
                // offsets.
                mutant.insert(at, 1 + random() % 8, static_cast<char>(random()));
                break;
            }
        }
        qvx_ui_input_message_t out = sentinel();
        const Status status = decode_exact(mutant, out);
        ASSERT_NO_FATAL_FAILURE(expect_entries_agree(mutant, status))
            << "mutant " << i << ": " << to_hex(mutant.substr(0, 80));
        if (status == Status::ok) {
            ++accepted;
            // Edits can cancel out or hit fields with no rule, so acceptance is not an error by
            // itself. Comparing the encoding with the mutant shows that no byte was ignored or
            // normalised.
            ASSERT_EQ(encode_payload(out), mutant) << "mutant " << i << ": " << to_hex(mutant.substr(0, 80));
            continue;
        }
        ASSERT_TRUE(status == Status::unsupported_version || status == Status::invalid ||
                    status == Status::too_large)
            << "mutant " << i << " status " << static_cast<int>(status);
        ASSERT_EQ(out, sentinel()) << "mutant " << i;
    }
    // Puts the count into the test report, where a number near zero would show that the accepting
    // path was hardly exercised.
    RecordProperty("accepted", accepted);
}

}
