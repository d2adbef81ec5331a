#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Span_case {
    QStringList arguments;
    QString text;
    QString expected;
};

// Through the probe, as a user of the command line sees it.
TEST(Path_spans, probe_table)
{
    const QList<Span_case> cases = {
        {{}, "", ""},
        {{"--no-detect"}, "see /usr/local/bin.", ""},
        {{}, "see /usr/local/bin.", "/usr/local/bin\tposix\n"},
        {{}, "(/a/(b))", "/a/(b)\tposix\n"},
        {{}, "/a/b /c/d", "/a/b\tposix\n/c/d\tposix\n"},
        {{}, "C:\\Program Files\\App\\app.exe was", "C:\\Program Files\\App\\app.exe\twindows\n"},
        {{}, "c:/x", "c:/x\twindows\n"},
        {{}, "C:x", ""},
        {{}, "open \"/tmp/a b.txt\" now", "/tmp/a b.txt\tposix\n"},
        {{}, "open '/tmp/a, b!' now", "/tmp/a, b!\tposix\n"},
        {{}, "open `/tmp/x y` now", "/tmp/x y\tposix\n"},
        {{}, "x/y", ""},
        {{}, "a-/b", ""},
        {{}, "a /b", "/b\tposix\n"},
        {{}, "key=/etc/x", "/etc/x\tposix\n"},
        {{}, "name:/etc/x", "/etc/x\tposix\n"},
        {{}, "see https://example.org/a", "//example.org/a\tposix\n"},
        {{}, "/", ""},
        {{}, "./", "./\tposix\n"},
        {{}, "/a:b", "/a\tposix\n"},
        {{}, "file:///C:/dir/f", "file:///C:/dir/f\tposix\n"},
        // The drive colon of a file URL ends it; the colon then opens the next path.
        {{}, "file://C:/x", "file://C\tposix\n/x\tposix\n"},
        {{}, "/my dir/file.txt is here", "/my dir/file.txt\tposix\n"},
        {{}, "/usr/bin and more", "/usr/bin\tposix\n"},
        {{}, "/a/b\tc", "/a/b\tposix\n"},
        {{}, "\"/a/b\nc\"", "/a/b\tposix\n"},
        {{"--known", "/a/./b", "--no-detect"}, "at /a/b here", "/a/b\tposix\n"},
        {{"--known", "C:/a/b", "--syntax", "automatic", "--no-detect"}, "in C:\\a\\b", "C:\\a\\b\twindows\n"},
        {{"--known", "/a/b", "--known", "/a/b/c", "--no-detect"}, "x /a/b/c y", "/a/b/c\tposix\n"},
        {{"--known", "/a/b c", "--known", "c/d", "--no-detect"}, "/a/b c/d", "/a/b c/d\tposix\n"},
        // The detected "/x/dir" would end at the space; the known path goes on past it.
        {{"--known", "/x/dir name/f"}, "see /x/dir name/f.", "/x/dir name/f\tposix\n"},
        // A candidate over a known path is refused whole, never cut short in front of it.
        {{"--known", "name/f"}, "see /x/dir name/f.", "name/f\tposix\n"},
    };
    for (const Span_case& c : cases) {
        QProcess probe;
        probe.start(QStringLiteral(PATH_SPAN_PROBE), c.arguments + QStringList{c.text});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0) << c.text.toStdString();
        EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()), c.expected) << c.text.toStdString();
    }
}

}
