// remote_probe ui-roundtrip: random input and states from the application's bridge to the input receiver of a
// peer process, compared line for line as sent and as the peer decoded them, with the size of each frame.

#include "probe/message_json.h"
#include "probe/payload_encoding.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/corvix/support/test_seed.h"
#include "tests/remote/support/run_remote_probe.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

namespace qvx::test {
namespace {

// The piece after a final newline is empty and skipped. A line that is not valid JSON becomes an
// empty object, so it still counts and shows up in the comparison. An unreadable file gives an
// empty list.
std::vector<QJsonObject> json_lines(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// The frame of a one-way call with the session id, the start generation and the payload as a byte array.
std::int64_t input_frame_bytes(const QJsonObject& input)
{
    const remote_probe::Message_from_json read = remote_probe::message_from_json(input);
    EXPECT_TRUE(read.message) << read.error.toStdString();
    // No frame has size 0, so the caller's comparison stops the test as well.
    if (!read.message)
        return 0;
    // Rounds up to a multiple of 16: a payload of 36 bytes gives (96 + 36 + 15) / 16 = 9, so 144
    // bytes.
    return static_cast<std::int64_t>((96 + remote_probe::encode_payload(*read.message).size() + 15) / 16 *
                                     16);
}

TEST(remote_ui_bridge_roundtrip, random_messages_reach_the_peer_as_sent_in_frames_of_their_size)
{
    struct Case {
        unsigned seed;
        int inputs;
        int states;
    };
    // The first seed is fixed and repeats the same messages on each run; the second comes from the
    // test support and is named in the trace.
    const Case cases[] = {{7, 1000, 100}, {corvix::test::announced_test_seed(), 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        corvix::test::Temp_dir directory;
        const QJsonObject answer = run_remote_probe(
            {"ui-roundtrip", "--seed", QString::number(c.seed), "--inputs", QString::number(c.inputs),
             "--states", QString::number(c.states), "--dir", QString::fromStdString(directory.path())},
            QProcessEnvironment::systemEnvironment());
        const int total = c.inputs + c.states;
        EXPECT_EQ(answer["sent"].toInt(), total);
        EXPECT_EQ(answer["peer_lines"].toInt(), total);
        // The default of -2 keeps a missing key from passing as exit code 0.
        EXPECT_EQ(answer["peer_exit"].toInt(-2), 0) << "the peer ends by itself once its lifeline is closed";

        const std::vector<QJsonObject> sent = json_lines(directory.file("sent.jsonl"));
        const std::vector<QJsonObject> peer = json_lines(directory.file("peer.jsonl"));
        // Both sizes are settled before the loop indexes the two lists in step.
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(total));
        ASSERT_EQ(peer.size(), sent.size());
        int states = 0;
        int touches = 0;
        int drops = 0;
        for (std::size_t index = 0; index < sent.size(); ++index) {
            QJsonObject decoded = peer[index];
            // Taken out of the peer's object, so that the rest can be compared whole with the sent
            // line, which has no such key.
            const QJsonValue frame_bytes = decoded.take("frame_bytes");
            ASSERT_EQ(decoded, sent[index]) << "line " << index + 1;
            if (sent[index].contains("state")) {
                ++states;
                // A state has a fixed size: 64 bytes of prefix, 16 of ids and 20 of state make
                // 100, rounded up to 112.
                ASSERT_EQ(frame_bytes.toInteger(), 112) << "line " << index + 1;
                continue;
            }
            const QJsonObject input = sent[index]["input"].toObject();
            touches += input.contains("touch");
            drops += input.contains("file_drop");
            ASSERT_EQ(frame_bytes.toInteger(), input_frame_bytes(input)) << "line " << index + 1;
        }
        EXPECT_EQ(states, c.states);
        // A random mix without touches, drops or plain input would let the comparison pass without
        // covering that kind.
        EXPECT_GT(touches, 0);
        EXPECT_GT(drops, 0);
        EXPECT_GT(c.inputs - touches - drops, 0) << "plain input";
    }
}

TEST(remote_ui_bridge_roundtrip, the_probe_wants_each_option_once_with_a_number)
{
    corvix::test::Temp_dir directory;
    const QString dir = QString::fromStdString(directory.path());
    // In order: --dir missing, --seed repeated after a full set, --seed in the place of --inputs,
    // a negative count, a trailing letter, and an unknown option in the place of --states.
    const QStringList cases[] = {
        {"--seed", "1", "--inputs", "1", "--states", "1"},
        {"--seed", "1", "--inputs", "1", "--states", "1", "--dir", dir, "--seed", "2"},
        {"--seed", "1", "--seed", "1", "--states", "1", "--dir", dir},
        {"--seed", "1", "--inputs", "-1", "--states", "1", "--dir", dir},
        {"--seed", "1", "--inputs", "1x", "--states", "1", "--dir", dir},
        {"--seed", "1", "--inputs", "1", "--count", "1", "--dir", dir},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess probe;
        probe.start(QStringLiteral(REMOTE_PROBE), QStringList{"ui-roundtrip"} + arguments);
        // Also false when the probe could not be started.
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 1);
        EXPECT_EQ(QJsonDocument::fromJson(probe.readAllStandardOutput())["error"].toString(),
                  "usage: remote_probe ui-roundtrip --seed N --inputs I --states S --dir D");
        // The arguments are refused before any output is written.
        EXPECT_FALSE(QFile::exists(dir + "/sent.jsonl"));
    }
}

}
}
