/*
 * Runs the editor_probe program as a child process and compares its stdout and exit code with
 * fixed expectations. The syntax, styles and keymap modes are checked as literal text, while the
 * open mode prints one JSON object per line, which is parsed before single fields are compared.
 * Input files live in temporary directories and must be written out before the probe starts. Each
 * run is a new process, so a document carries over between runs only through what was saved to
 * disk.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Expects the probe next to the test executable and allows it 60 seconds. Stderr is shown just
// when the exit code differs. The checks are EXPECT, since ASSERT returns without a value and
// cannot be used in a function that returns one.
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
    // The four names cover matching that ignores case and lexers without comment tokens. An absent
    // token still keeps its tab, so "null" is followed by three.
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
    // In the first line, the text through the four spaces after "ERROR:" is 32 bytes, and "broke"
    // with its line end is 6. The final line end opens an empty fifth line, hence the extra
    // newline in the output.
    EXPECT_EQ(run_probe({"styles", path}), "1x32 5x6\n5x7\n0x1\n1x9\n\n");
    EXPECT_EQ(run_probe({"styles", path, "--dark"}), "1x32 5x6\n5x7\n0x1\n1x9\n\n");
}

TEST(Editor_probe, keymap_prints_binding_count_and_labels)
{
    EXPECT_EQ(run_probe({"keymap", "vscode", "--mac", "--label", "copy", "--label", "toggle_bookmark"}),
              "72\nCmd+C\nCtrl+M\n");
    EXPECT_EQ(run_probe({"keymap", "vscode", "--label", "copy"}), "68\nCtrl+C\n");
    // Here --mac comes after the label and still has to change it.
    EXPECT_EQ(run_probe({"keymap", "visual-studio", "--label", "toggle_bookmark", "--mac"}),
              "74\nCmd+K, Cmd+K\n");
    // An action with no label in this scheme prints an empty line.
    EXPECT_EQ(run_probe({"keymap", "emacs", "--label", "vim_escape"}), "80\n\n");
    // A keymap with no bindings still counts as built, so the exit code is 0.
    EXPECT_EQ(run_probe({"keymap", "default"}), "0\n");
    // Scheme ids are matched with case. This and the two bad labels below must fail before
    // anything is printed.
    EXPECT_EQ(run_probe({"keymap", "Vim"}, 2), "");
    EXPECT_EQ(run_probe({"keymap", "vim", "--label", "jump"}, 2), "");
    EXPECT_EQ(run_probe({"keymap", "vim", "--label"}, 2), "");
}

// The output ends in a newline, so split() yields an empty last piece, which is skipped. A line
// that is not JSON becomes an empty object and shows up later as missing fields.
QList<QJsonObject> json_lines(const QByteArray& output)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

TEST(Editor_probe, open_types_keys_into_the_document_and_saves_it)
{
    QTemporaryDir directory;
    const QString path = QDir(directory.path()).filePath(QStringLiteral("note.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc\n");
    file.close();

    // End puts the caret at 3, behind "abc", and the typed X moves it to 4.
    const QList<QJsonObject> typed = json_lines(run_probe({"open", path, "--keys", "End", "X"}));
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0].value("text").toString(), "abcX\n");
    EXPECT_TRUE(typed[0].value("modified").toBool());
    EXPECT_FALSE(typed[0].value("document_read_only").toBool());
    EXPECT_EQ(typed[0].value("caret").toInteger(), 4);
    EXPECT_TRUE(typed[0].value("title").toString().contains("note.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "abc\n") << "nothing is written without --save";
    // The same QFile is opened again below, which fails while it is still open.
    file.close();

    // The earlier run saved nothing, so this one starts from "abc" again. Its two lines are the
    // states before and after the save.
    const QList<QJsonObject> saved = json_lines(run_probe({"open", path, "--keys", "End", "X", "--save"}));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved[0].value("modified").toBool());
    EXPECT_FALSE(saved[1].value("modified").toBool());
    EXPECT_EQ(saved[1].value("text").toString(), "abcX\n");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "abcX\n");
}

TEST(Editor_probe, open_refuses_a_directory_and_unknown_options)
{
    QTemporaryDir directory;
    EXPECT_EQ(run_probe({"open", directory.path()}, 1), "");
    // The file a.txt does not exist, but options are parsed before the document is opened, so the
    // code is 2 and not 1.
    EXPECT_EQ(
        run_probe({"open", QDir(directory.path()).filePath(QStringLiteral("a.txt")), "--frobnicate"}, 2), "");
}

}

// The file is flushed and closed when the local QFile goes out of scope, so a probe started after
// the return reads all the bytes.
QString write_file(const QTemporaryDir& directory, const char* name, const QByteArray& bytes)
{
    const QString path = QDir(directory.path()).filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Each run chooses the scheme through the stored setting and reports what the settings file holds.
TEST(Editor_probe, open_with_a_scheme_runs_its_commands)
{
    QTemporaryDir directory;
    const QString python = write_file(directory, "x.py", "x = 1\n");
    const QList<QJsonObject> commented =
        json_lines(run_probe({"open", python, "--scheme", "vscode", "--keys", "Ctrl+/"}));
    ASSERT_EQ(commented.size(), 1);
    EXPECT_EQ(commented[0].value("text").toString(), "# x = 1\n");
    EXPECT_EQ(commented[0].value("context").toString(), "editing");
    EXPECT_EQ(commented[0].value("text_document/editor_keybindings").toString(), "vscode");
    // Without --save the file still holds "x = 1", so both key presses act within this one run:
    // the first adds the comment and the second removes it.
    const QList<QJsonObject> toggled =
        json_lines(run_probe({"open", python, "--scheme", "vscode", "--keys", "Ctrl+/", "Ctrl+/"}));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0].value("text").toString(), "x = 1\n");

    const QString words = write_file(directory, "words.txt", "one two\n");
    // End puts the caret at 7, and Alt+B moves back to the start of "two", at 4.
    const QList<QJsonObject> emacs =
        json_lines(run_probe({"open", words, "--scheme", "emacs", "--keys", "End", "Alt+B"}));
    ASSERT_EQ(emacs.size(), 1);
    EXPECT_EQ(emacs[0].value("caret").toInteger(), 4);
    EXPECT_EQ(emacs[0].value("text").toString(), "one two\n");
    EXPECT_EQ(emacs[0].value("text_document/editor_keybindings").toString(), "emacs");

    const QList<QJsonObject> vim =
        json_lines(run_probe({"open", words, "--scheme", "vim", "--keys", "i", "Esc"}));
    ASSERT_EQ(vim.size(), 1);
    EXPECT_EQ(vim[0].value("context").toString(), "vim_normal");
    EXPECT_EQ(vim[0].value("text").toString(), "one two\n");

    const QList<QJsonObject> plain = json_lines(run_probe({"open", words, "--keys", "End"}));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].value("context").toString(), "editing");
    EXPECT_FALSE(plain[0].contains("text_document/editor_keybindings"));
    // The id is rejected after the document has opened but before a state is printed, so stdout
    // stays empty.
    EXPECT_EQ(run_probe({"open", words, "--scheme", "Vim"}, 2), "");
}

namespace {

TEST(Editor_probe, open_runs_the_vim_engine)
{
    QTemporaryDir directory;
    const QString empty = write_file(directory, "empty.txt", "");
    // After typing, Esc leaves insert mode, 0 goes to the line start and dw deletes the word. The
    // deleted text lands on the clipboard as characters, so the whole-line tag must be absent.
    const QList<QJsonObject> typed = json_lines(run_probe(
        {"open", empty, "--scheme", "vim", "--keys", "i", "h", "e", "l", "l", "o", "Esc", "0", "d", "w"}));
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0].value("text").toString(), "");
    EXPECT_EQ(typed[0].value("context").toString(), "vim_normal");
    EXPECT_EQ(typed[0].value("clipboard").toString(), "hello");
    EXPECT_FALSE(typed[0].value("clipboard_line_tag").toBool());

    const QString words = write_file(directory, "words.txt", "one two three four five six seven\n");
    // The two counts multiply: 2 times 3 deletes six words and leaves the seventh.
    const QList<QJsonObject> deleted =
        json_lines(run_probe({"open", words, "--scheme", "vim", "--keys", "2", "d", "3", "w"}));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].value("text").toString(), "seven\n");
    EXPECT_EQ(deleted[0].value("caret").toInteger(), 0);

    // Yanking with yy takes a whole line, which must set the tag that dw left unset.
    const QList<QJsonObject> lines =
        json_lines(run_probe({"open", words, "--scheme", "vim", "--keys", "y", "y"}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].value("clipboard_line_tag").toBool());
}

// Without a size cap this paste would insert about 10 GiB.
TEST(Editor_probe, a_huge_counted_paste_leaves_the_text_unchanged)
{
    QTemporaryDir directory;
    const QString words = write_file(directory, "words.txt", "ab\n");
    // The clipboard holds 1,048,576 bytes, and the four typed nines make a count of 9999, so the
    // full paste would be 10,484,711,424 bytes.
    const QString clipboard = write_file(directory, "clip.txt", QByteArray(1 << 20, 'z'));
    const QList<QJsonObject> pasted = json_lines(run_probe(
        {"open", words, "--scheme", "vim", "--clipboard", clipboard, "--keys", "9", "9", "9", "9", "p"}));
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].value("text").toString(), "ab\n");
    EXPECT_EQ(pasted[0].value("caret").toInteger(), 0);
    // The refused paste must leave the clipboard whole as well, not cut to a size that fits.
    EXPECT_EQ(pasted[0].value("clipboard").toString().size(), 1 << 20);
    // A clipboard file that cannot be read ends the run before the document is opened.
    EXPECT_EQ(run_probe({"open", words, "--clipboard", QDir(directory.path()).filePath("missing.txt")}, 1),
              "");
}

}
