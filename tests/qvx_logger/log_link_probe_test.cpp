#include <QCoreApplication>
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

TEST(Log_link_probe, prints_one_json_record_or_null_per_input_line)
{
    QByteArray input;
    QByteArray expected;
    for (const auto& [message, line] : k_samples) {
        input += message + '\n';
        expected += line + '\n';
    }
    QProcess probe;
    probe.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("log_link_probe")), {});
    ASSERT_TRUE(probe.waitForStarted(60000));
    probe.write(input);
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), expected.toStdString());
}

}
