#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Message → the line the probe prints for it.
const std::vector<std::pair<QByteArray, QByteArray>> k_samples = {
    {R"(C:\a b.c d\e)", R"({"raw":"C:\\a b.c","href":"file:///C:/a%20b.c","type":"winPath"})"},
    {R"(x (C:\a\b) y)", R"({"raw":"C:\\a\\b) y","href":"file:///C:/a/b)%20y","type":"winPath"})"},
    {R"(\\?\C:\x)", R"({"raw":"C:\\x","href":"file:///C:/x","type":"winPath"})"},
    {"file:///tmp/a%41%zz",
     R"({"raw":"file:///tmp/a%41%zz","href":"file:///tmp/a%41%25zz","type":"fileUrl"})"},
    {"cwd=/tmp", "null"},
    {"cwd=/tmp/work", R"({"raw":"/tmp/work","href":"file:///tmp/work","type":"posixPath"})"},
    {"", "null"},
    {R"(open "/Users/me/My Documents/notes.txt" now)",
     R"({"raw":"/Users/me/My Documents/notes.txt","href":"file:///Users/me/My%20Documents/notes.txt","type":"posixPath"})"},
    {"see https://host/a/b?x=1. next",
     R"({"raw":"https://host/a/b?x=1","href":"https://host/a/b?x=1","type":"http"})"},
    {"/usr/lib/b then http://host/a",
     R"({"raw":"/usr/lib/b","href":"file:///usr/lib/b","type":"posixPath"})"},
};

QString probe_program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("log_link_probe"));
}

// The next line the probe prints, without its line end; empty when none came before the deadline.
QByteArray read_line(QProcess& probe, QDeadlineTimer deadline)
{
    while (!probe.canReadLine() && !deadline.hasExpired())
        probe.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return probe.canReadLine() ? probe.readLine().chopped(1) : QByteArray();
}

TEST(Log_link_probe, prints_one_json_record_or_null_per_input_line)
{
    QByteArray input;
    QByteArray expected;
    for (const auto& [message, line] : k_samples) {
        input += message + '\n';
        expected += line + '\n';
    }
    QProcess probe;
    probe.start(probe_program(), {});
    ASSERT_TRUE(probe.waitForStarted(60000));
    probe.write(input);
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), expected.toStdString());
}

// Every log row's binding runs the parser on the GUI thread, so a link followed by a long run of closing
// brackets must be answered at once, not after a count of the whole text for each bracket.
TEST(Log_link_probe, a_link_followed_by_sixteen_thousand_closing_brackets_is_answered_at_once)
{
    const QByteArray run(16000, ')');
    const std::vector<std::pair<QByteArray, QByteArray>> samples = {
        {"see http://h/a" + run, R"({"raw":"http://h/a","href":"http://h/a","type":"http"})"},
        {"see http://h/(a" + run, R"x({"raw":"http://h/(a)","href":"http://h/(a)","type":"http"})x"},
        {"at /usr/lib/x" + QByteArray(16000, ']'),
         R"({"raw":"/usr/lib/x","href":"file:///usr/lib/x","type":"posixPath"})"},
        {R"(at C:\a\b)" + QByteArray(16000, '}'),
         R"({"raw":"C:\\a\\b","href":"file:///C:/a/b","type":"winPath"})"},
    };
    QProcess probe;
    probe.start(probe_program(), {});
    ASSERT_TRUE(probe.waitForStarted(60000));
    // The first answer shows the engine is up, so the deadline below counts the parsing alone.
    probe.write("cwd=/tmp\n");
    ASSERT_EQ(read_line(probe, QDeadlineTimer(60000)), QByteArray("null"));

    const QDeadlineTimer deadline(10000);
    for (const auto& [message, expected] : samples) {
        probe.write(message + '\n');
        const QByteArray line = read_line(probe, deadline);
        if (line.isEmpty()) {
            ADD_FAILURE() << "no answer within 10 s to a message of " << message.size() << " characters";
            break;
        }
        EXPECT_EQ(line.toStdString(), expected.toStdString());
    }
    probe.kill();
    probe.waitForFinished(60000);
}

}
