/*
 * Runs the probe program as a child process and checks its command line behaviour: JSON in and hex
 * out for encode, hex in and JSON out for decode. run_probe feeds standard input and returns the
 * exit code with the parsed answer, which is compared as a JSON object. The tests separate two
 * outcomes: a message or payload the codec refuses is an ordinary answer with exit code 0, while
 * input the probe cannot read ends with exit code 1.
 */
#include "codec_cases.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace qvx::codec_test {

namespace {

struct Probe_answer {
    // Stays -1 if the probe does not start or does not finish in time; no test expects that value,
    // so both cases fail.
    int exit_code = -1;
    QJsonObject json;
};

Probe_answer run_probe(const char* command, const QByteArray& input)
{
    QProcess probe;
    probe.start(QStringLiteral(REMOTE_PROBE), {QString::fromLatin1(command)});
    probe.write(input);
    // Gives the probe end of input; a program that reads standard input to its end would otherwise
    // wait until the timeout.
    probe.closeWriteChannel();
    if (!probe.waitForFinished(60000))
        return {};
    const QByteArray output = probe.readAllStandardOutput();
    // Output that is not a JSON object gives an empty object, which matches none of the expected
    // answers. Standard error is not looked at.
    return {probe.exitCode(), QJsonDocument::fromJson(output).object()};
}

// Comparing parsed objects makes field order and spacing irrelevant.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

}

TEST(remote_codec_probe, encode_answers_bytes_or_the_encoders_refusal)
{
    // The drop answer has 26 bytes: a 16-byte header, a 4-byte length and 6 path characters. The
    // long text is 65537 pairs of hex digits, one byte above the limit. The touch case with 21
    // points joins twenty "{}," and a last "{}".
    const struct {
        const char* name;
        QByteArray input;
        const char* answer;
    } cases[] = {
        {"drop of /tmp/x", R"({"file_drop":{"kind":1,"paths":["/tmp/x"]}})",
         R"({"ok":true,"bytes":26,"hex":"51554946010000000100000001000000060000002f746d702f78"})"},
        {"touch probe", R"({"touch":{}})",
         R"({"ok":true,"bytes":36,"hex":"514955540100000000000000000000000000000000000000000000000000000000000000"})"},
        {"text one byte over", R"({"kind":5,"text_hex":")" + QByteArray(65537 * 2, '6') + R"("})",
         R"({"ok":false,"status":"too_large","error":"Remote UI input exceeds the 64 KiB text budget"})"},
        {"NaN delta", R"({"kind":4,"delta_x":"nan"})",
         R"({"ok":false,"status":"invalid","error":"Invalid remote UI input"})"},
        {"surrogate text", R"({"kind":7,"text_hex":"eda080"})",
         R"({"ok":false,"status":"invalid","error":"Invalid remote UI input"})"},
        {"touch with 21 points",
         R"({"touch":{"kind":4,"gesture_id":1,"points":[)" + QByteArray("{},").repeated(20) + R"({}]}})",
         R"({"ok":false,"status":"invalid","error":"Invalid remote touchscreen packet"})"},
        {"drop without paths", R"({"file_drop":{"kind":1}})",
         R"({"ok":false,"status":"invalid","error":"Invalid remote file drop"})"},
        {"touch with a timestamp around it", R"({"timestamp":5,"touch":{}})",
         R"({"ok":false,"status":"invalid","error":"Invalid remote UI input payload"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe_answer answer = run_probe("encode", c.input);
        EXPECT_EQ(answer.exit_code, 0);
        EXPECT_EQ(answer.json, parse(c.answer));
    }
}

TEST(remote_codec_probe, decode_gives_back_what_encode_was_given)
{
    // Each message spells out all plain fields, because the decoded object is compared whole.
    // Numbers are picked where JSON loses detail: the timestamp 18446744073709551615 is above the
    // signed 64-bit range and travels as a string, as does the sign of "-0". 9007199254740993 is
    // 2^53 + 1, which a double cannot hold. 0.10000000149011612 is the float nearest to 0.1,
    // widened to double.
    const char* const messages[] = {
        R"({"kind":11,"modifiers":0,"x":0,"y":0,"button":0,"buttons":0,"key":0,"delta_x":"-0","delta_y":0,)"
        R"("text":"","timestamp":"18446744073709551615","scan_code":4294967295,"native_virtual_key":0,)"
        R"("native_modifiers":0,"auto_repeat":true,"repeat_count":0})",
        R"({"kind":4,"modifiers":33,"x":-2147483648,"y":2147483647,"button":0,"buttons":0,"key":0,)"
        R"("delta_x":0.10000000149011612,"delta_y":-1.5,"text":"","timestamp":9007199254740993,"scan_code":0,)"
        R"("native_virtual_key":0,"native_modifiers":0,"auto_repeat":false,"repeat_count":1})",
        R"({"kind":5,"modifiers":2,"x":0,"y":0,"button":0,"buttons":0,"key":65,"delta_x":0,"delta_y":0,)"
        R"("text":"a\u0000é","timestamp":1,"scan_code":38,"native_virtual_key":97,"native_modifiers":20,)"
        R"("auto_repeat":false,"repeat_count":65535})",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        const Probe_answer encoded = run_probe("encode", message);
        // Fatal, because a refusal has no hex to pass on and decode would then be run on empty
        // input.
        ASSERT_TRUE(encoded.json.value(QStringLiteral("ok")).toBool());
        const Probe_answer decoded =
            run_probe("decode", encoded.json.value(QStringLiteral("hex")).toString().toLatin1());
        EXPECT_EQ(decoded.exit_code, 0);
        EXPECT_EQ(decoded.json.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(decoded.json.value(QStringLiteral("message")).toObject(), parse(message));
    }

    // The payload is encoded in this process, so decode is also tested without the probe's own
    // encode. The gesture id is 2^63 + 1 and is expected as a string.
    const Probe_answer touch =
        run_probe("decode", QByteArray::fromStdString(to_hex(encode_remote_ui_touch(touch_begin_sample()))));
    EXPECT_EQ(
        touch.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("touch")).toObject(),
        parse(R"({"kind":1,"gesture_id":"9223372036854775809","timestamp":1234,"modifiers":4,"points":[)"
              R"({"id":0,"state":1,"x":10.25,"y":-4.5,"pressure":0.5},)"
              R"({"id":1,"state":1,"x":11.25,"y":-4.5,"pressure":0.5}]})"));
}

TEST(remote_codec_probe, decode_names_the_status_and_bad_input_is_an_error)
{
    // The JSON cases go just past a limit: 2147483648 is one above the largest 32-bit key. An
    // error names the full path of the field, with the index of the point in it.
    const struct {
        const char* command;
        QByteArray input;
        int exit_code;
        const char* answer;
    } cases[] = {
        {"decode", "5155494503000000", 0, R"({"status":"unsupported_version"})"},
        {"decode", "51554945", 0, R"({"status":"invalid"})"},
        {"decode", "", 0, R"({"status":"invalid"})"},
        {"decode", "515", 1, R"({"error":"the input is not an even number of hex digits"})"},
        {"encode", "[1]", 1, nullptr},
        {"encode", R"({"kind":-1})", 1, R"({"error":"kind is out of range"})"},
        {"encode", R"({"key":2147483648})", 1, R"({"error":"key is out of range"})"},
        {"encode", R"({"repeat_count":1.5})", 1, R"({"error":"repeat_count is not a whole number"})"},
        {"encode", R"({"touch":{"points":[{"pressure":"big"}]}})", 1,
         R"({"error":"touch.points.0.pressure is not a number, \"nan\", \"inf\", \"-inf\" or \"-0\""})"},
        {"encode", R"({"kid":1})", 1, R"({"error":"kid is not a field"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const Probe_answer answer = run_probe(c.command, c.input);
        EXPECT_EQ(answer.exit_code, c.exit_code);
        // A null answer means the wording is left open and just the presence of an error is
        // checked.
        if (c.answer)
            EXPECT_EQ(answer.json, parse(c.answer));
        else
            EXPECT_TRUE(answer.json.contains(QStringLiteral("error")));
    }
}

}
