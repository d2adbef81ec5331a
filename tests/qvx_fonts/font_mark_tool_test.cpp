/*
 * Runs the font marking tool as a separate process and judges it by its exit code, its two output
 * streams and the file it writes. A good font is then read back with fontconfig's fc-query, so the
 * new name is confirmed by a second program.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The exit code stays -1 when the program does not start or does not finish in time.
struct Tool_run {
    int exit_code = -1;
    QString out;
    QString err;
};

Tool_run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Tool_run result;
    if (!process.waitForFinished(60000))
        return result;
    result.exit_code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TEST(Font_mark_tool, fontconfig_reads_the_marked_family)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("marked.ttf");
    const Tool_run mark = run(QStringLiteral(QVX_FONT_MARK),
                              {QStringLiteral(SHIPPED_FONT_DIR "/JetBrainsMono-Regular.ttf"), out});
    ASSERT_EQ(mark.exit_code, 0) << mark.err.toStdString();
    EXPECT_EQ(mark.out, "JetBrains Mono (qvx)\n");
    const Tool_run query = run("fc-query", {"-f", "%{family}\n%{postscriptname}\n", out});
    ASSERT_EQ(query.exit_code, 0) << query.err.toStdString();
    EXPECT_EQ(query.out, "JetBrains Mono (qvx)\nJetBrainsMono-Regular-QVX\n");
}

TEST(Font_mark_tool, a_malformed_font_prints_the_reason_and_exits_1)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("short.ttf");
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An sfnt header takes 12 bytes, so ten are too few.
    file.write(QByteArray(10, '\0'));
    // Closing flushes the bytes to disk before the tool opens the file.
    file.close();
    const QString out = dir.filePath("out.ttf");
    const Tool_run mark = run(QStringLiteral(QVX_FONT_MARK), {in, out});
    EXPECT_EQ(mark.exit_code, 1);
    EXPECT_EQ(mark.out, QString());
    EXPECT_EQ(mark.err, "The font is too short to contain an sfnt header.\n");
    // A failed run must leave no output file behind.
    EXPECT_FALSE(QFile::exists(out));
}

}
