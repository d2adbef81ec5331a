#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray run_probe(const QStringList& arguments, int expected_exit_code = 0)
{
    QProcess probe;
    probe.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("editor_probe")),
                arguments);
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), expected_exit_code) << probe.readAllStandardError().toStdString();
    return probe.readAllStandardOutput();
}

TEST(Editor_probe, syntax_prints_lexer_and_comment_tokens)
{
    EXPECT_EQ(run_probe({"syntax", "/a/b/CMAKELISTS.TXT", "x.jsonc", "Makefile", "run.log.QVX_LOG"}),
              "cmake\t#\t#[[\t]]\njson\t//\t/*\t*/\nnull\t\t\t\nqvx_log\t\t\t\n");
}

TEST(Editor_probe, styles_prints_style_runs_per_line)
{
    QTemporaryDir directory;
    const QString path = QDir(directory.path()).filePath(QStringLiteral("run.qvx_log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("2026-Dec-16 08:50:12: ERROR:    broke\n| here\n\nx: INFO:\n");
    file.close();
    EXPECT_EQ(run_probe({"styles", path}), "1x32 5x6\n5x7\n0x1\n1x9\n\n");
    EXPECT_EQ(run_probe({"styles", path, "--dark"}), "1x32 5x6\n5x7\n0x1\n1x9\n\n");
}

TEST(Editor_probe, keymap_prints_binding_count_and_labels)
{
    EXPECT_EQ(run_probe({"keymap", "vscode", "--mac", "--label", "copy", "--label", "toggle_bookmark"}),
              "72\nCmd+C\nCtrl+M\n");
    EXPECT_EQ(run_probe({"keymap", "vscode", "--label", "copy"}), "68\nCtrl+C\n");
    EXPECT_EQ(run_probe({"keymap", "visual-studio", "--label", "toggle_bookmark", "--mac"}),
              "74\nCmd+K, Cmd+K\n");
    EXPECT_EQ(run_probe({"keymap", "emacs", "--label", "vim_escape"}), "80\n\n");
    EXPECT_EQ(run_probe({"keymap", "default"}), "0\n");
    EXPECT_EQ(run_probe({"keymap", "Vim"}, 2), "");
    EXPECT_EQ(run_probe({"keymap", "vim", "--label", "jump"}, 2), "");
    EXPECT_EQ(run_probe({"keymap", "vim", "--label"}, 2), "");
}

}
