/*
 * Drives a text document session through saving, refused saves and recovery drafts, and compares
 * the bytes on disk with what the session reports. A test writes a file through the fixture, opens
 * a session on it, edits, and then looks at the file, the draft directory and the session's flags.
 * The session keeps the bytes it loaded or last saved as a baseline, and a save in place succeeds
 * only while the disk still holds them. So the order counts: a write before open sets the
 * baseline, and a write after open plays another program.
 */
#include "tests/text/session_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <sys/resource.h>

#include <csignal>

namespace text_test {
namespace {

using Session_save_test = Session_fixture;

TEST_F(Session_save_test, a_save_writes_exactly_the_document_bytes_in_its_line_end_style)
{
    // One row is one full round trip. A null newline_mode keeps the style found in the file, and
    // an empty appended makes no edit. The mixed row shows that a save unifies line ends:
    // "a\r\nb\nc\rd\r\n" plus "e\n" comes out with CRLF after all five letters, although only two
    // of the loaded line ends were CRLF.
    const struct {
        const char* name;
        QByteArray on_disk;
        const char* appended;
        const char* newline_mode;
        QByteArray saved;
    } cases[] = {
        {"bom and crlf edited once",
         "\xEF\xBB\xBF"
         "one\r\ntwo\r\n",
         "three\r\n", nullptr,
         "\xEF\xBB\xBF"
         "one\r\ntwo\r\nthree\r\n"},
        {"crlf document with mixed line ends", "a\r\nb\nc\rd\r\n", "e\n", nullptr,
         "a\r\nb\r\nc\r\nd\r\ne\r\n"},
        {"cr only", "a\rb\r", "c\r", nullptr, "a\rb\rc\r"},
        {"empty file, edited", "", "x", nullptr, "x"},
        {"lf turned into crlf", "a\nb\n", "", "crlf", "a\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("doc.txt"), c.on_disk);
        // Set before the save, so that a save which swaps in a new file has a particular mode to
        // carry over.
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
        auto session = open(file);
        append(*session, c.appended);
        if (c.newline_mode)
            session->set_newline_mode(QString::fromLatin1(c.newline_mode));
        // In the last row nothing is typed, so the changed newline mode alone has to make the
        // document dirty.
        ASSERT_TRUE(session->dirty());
        ASSERT_TRUE(session->save()) << session->error_text().toStdString();
        EXPECT_EQ(read(file), c.saved);
        EXPECT_FALSE(session->dirty());
        EXPECT_TRUE(session->error_text().isEmpty());
        EXPECT_EQ(directory_entries(QFileInfo(file).path()), QStringList{QStringLiteral("doc.txt")})
            << "no temporary file left";
        // Qt also reports the rights of the current user, who owns this file. That is why ReadUser
        // and WriteUser are expected although they were not set above.
        EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser)
            << "the file keeps its mode";
        // The next row uses the same name and expects the directory to hold that one file.
        QFile::remove(file);
    }
}

TEST_F(Session_save_test, another_writer_makes_a_same_path_save_a_conflict_with_one_draft)
{
    const QString file = write(QStringLiteral("doc.txt"), "\xEF\xBB\xBF"
                                                          "line\n");
    auto session = open(file);
    append(*session, "mine\n");
    // "lime" is as long as "line", so the file's size gives no hint of the change and only its
    // content does.
    write(QStringLiteral("doc.txt"), "\xEF\xBB\xBF"
                                     "lime\n");

    EXPECT_FALSE(session->save());
    EXPECT_EQ(session->error_text(), QStringLiteral("File changed on disk. Reload before saving."));
    EXPECT_TRUE(session->changed_on_disk());
    EXPECT_EQ(read(file), "\xEF\xBB\xBF"
                          "lime\n")
        << "the other writer's file stays";
    const QStringList first = directory_entries(drafts());
    ASSERT_EQ(first.size(), 1);
    // The name has a stamp padded to twenty digits, then six random-looking letters or digits that
    // must match the pattern but cannot be predicted here.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^draft-\\d{20}-[A-Za-z0-9]{6}\\.txt$")).match(first[0]).hasMatch())
        << first[0].toStdString();
    const QString draft = QDir(drafts()).filePath(first[0]);
    EXPECT_EQ(session->recovery_draft_path(), draft);
    EXPECT_EQ(read(draft), "\xEF\xBB\xBF"
                           "line\nmine\n")
        << "the mark and the editor's bytes";
    // The flags for the current user are masked out. What remains is read and write for the owner,
    // with nothing for group or others.
    EXPECT_EQ(QFile::permissions(draft) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EXPECT_FALSE(session->save()) << "a second conflict";
    EXPECT_EQ(directory_entries(drafts()), first) << "unchanged text gets no second draft";

    // Puts the baseline bytes back with a newer time stamp. The conflict has to vanish without a
    // reload, and the next save has to succeed.
    write(QStringLiteral("doc.txt"), "\xEF\xBB\xBF"
                                     "line\n");
    EXPECT_TRUE(session->save()) << "identical bytes rewritten: content decides, not time stamps";
    EXPECT_EQ(read(file), "\xEF\xBB\xBF"
                          "line\nmine\n");
    EXPECT_FALSE(session->changed_on_disk());
    for (const QString& name : directory_entries(drafts()))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".pending")));
}

TEST_F(Session_save_test, a_failed_write_changes_nothing)
{
    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    // A title that differs from both file names shows whether a failed save to another path
    // retitles the session.
    session->set_title(QStringLiteral("Mine"));
    append(*session, "more\n");
    const auto revision_before = session->content_revision();

    // A regular file stands where a parent directory is needed, so creating the child fails
    // whatever rights the test runs with.
    write(QStringLiteral("plain_file"), "x");
    EXPECT_FALSE(session->save_to_path(path(QStringLiteral("plain_file/child.txt"))));
    EXPECT_EQ(session->error_text(), QStringLiteral("Could not save the file."));
    EXPECT_EQ(session->error_paths(), QStringList{path(QStringLiteral("plain_file/child.txt"))});

    // A file size limit makes the write itself fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit drops, so it can be raised again without privileges. The save needs ten
    // bytes, "text\nmore\n", and gets four. With SIGXFSZ ignored, the write returns an error
    // instead of ending the process.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked later because the limit holds for the whole process,
    // including anything the test itself writes to a file.
    const bool saved = session->save();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(session->error_text(), QStringLiteral("Could not save the file."));

    EXPECT_EQ(session->file_path(), file);
    EXPECT_EQ(session->title(), QStringLiteral("Mine"));
    EXPECT_TRUE(session->dirty());
    EXPECT_EQ(session->content_revision(), revision_before);
    EXPECT_EQ(read(file), "text\n");
    EXPECT_EQ(directory_entries(QFileInfo(file).path()), (QStringList{"doc.txt", "plain_file"}));
    EXPECT_TRUE(session->save()) << "the baseline is still the file's";
}

TEST_F(Session_save_test, save_as_retitles_and_takes_the_new_file_as_baseline)
{
    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    append(*session, "x");
    const QString copy = path(QStringLiteral("copy.txt"));
    ASSERT_TRUE(session->save_to_path(copy));
    EXPECT_EQ(session->file_path(), copy);
    EXPECT_EQ(session->title(), QStringLiteral("copy.txt"));
    EXPECT_FALSE(session->dirty());
    EXPECT_EQ(read(file), "text\n");
    // The second save must be measured against the copy. With the old baseline "text\n" it would
    // look like a conflict, since the copy already holds "text\nx".
    append(*session, "y");
    EXPECT_TRUE(session->save());
    EXPECT_EQ(read(copy), "text\nxy");
}

TEST_F(Session_save_test, refusals_name_their_reason)
{
    QVX_text_document_session untitled(QStringLiteral("doc-2"));
    // The name given here does not count as a save path, so the save below is still refused.
    untitled.initialize_from_text(QStringLiteral("text"), QStringLiteral("notes.md"));
    EXPECT_FALSE(untitled.save());
    EXPECT_EQ(untitled.error_text(), QStringLiteral("No save path is available."));

    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    session->set_read_only(true);
    EXPECT_FALSE(session->save());
    EXPECT_EQ(session->error_text(), QStringLiteral("Document is read-only."));
    session->set_read_only(false);
    session->set_write_pending(true);
    // Drops the message left by the read-only refusal. Otherwise the emptiness check below would
    // say nothing about the pending write.
    session->set_error_text(QString());
    EXPECT_FALSE(session->save());
    EXPECT_TRUE(session->error_text().isEmpty()) << "a pending write refuses silently";
}

TEST_F(Session_save_test, closing_a_dirty_document_needs_a_usable_draft_directory)
{
    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    EXPECT_TRUE(session->retain_recovery_draft_before_discard()) << "clean";
    append(*session, "unsaved");
    // False tells the caller not to discard, because the text could not be stored anywhere.
    session->set_recovery_draft_directory(QString());
    EXPECT_FALSE(session->retain_recovery_draft_before_discard()) << "no draft directory: the text is kept";

    session->set_recovery_draft_directory(drafts());
    write(QStringLiteral("doc.txt"), "changed\n");
    EXPECT_TRUE(session->retain_recovery_draft_before_discard());
    ASSERT_FALSE(session->recovery_draft_path().isEmpty());
    EXPECT_EQ(read(session->recovery_draft_path()), "text\nunsaved");

    write(QStringLiteral("drafts_blocker"), "x");
    session->set_recovery_draft_directory(path(QStringLiteral("drafts_blocker/sub")));
    // The text must differ from the draft just written. Unchanged text needs no new draft, and the
    // blocked directory would not be tried.
    append(*session, "!");
    EXPECT_FALSE(session->retain_recovery_draft_before_discard());
    EXPECT_EQ(session->recovery_error_text(),
              QStringLiteral("Could not create the recovery draft directory. Your draft remains open."));
}

TEST_F(Session_save_test, draft_names_follow_the_newest_stamp_and_stop_at_the_largest)
{
    QDir().mkpath(drafts());
    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    append(*session, "a");
    // Twenty nines do not fit into a qint64, so toLongLong gives 0 and this file must not push the
    // next stamp upwards.
    write(QStringLiteral("drafts/draft-99999999999999999999-abcdef.txt"), "unreadable stamp");
    write(QStringLiteral("doc.txt"), "changed\n");
    // No save is attempted here: noticing the change on disk is enough to make the session write a
    // draft.
    session->refresh_disk_state();
    ASSERT_TRUE(session->changed_on_disk());
    const QString written = QFileInfo(session->recovery_draft_path()).fileName();
    // Skips the six characters of "draft-" and takes the twenty digits after them.
    const qint64 stamp = written.mid(6, 20).toLongLong();
    EXPECT_GT(stamp, 1700000000000) << "the current time: twenty nines read as 0";

    QFile::remove(path(QStringLiteral("drafts/draft-99999999999999999999-abcdef.txt")));
    // This is the largest qint64, padded with a zero to twenty digits. A newer stamp would have to
    // be one higher, which cannot be represented, so naming must fail instead of wrapping round.
    write(QStringLiteral("drafts/draft-09223372036854775807-abcdef.txt"), "largest");
    append(*session, "b");
    EXPECT_FALSE(session->retain_recovery_draft());
    EXPECT_EQ(session->recovery_error_text(),
              QStringLiteral("Could not name a new recovery draft. Your draft remains open."));
}

TEST_F(Session_save_test, discarding_reloads_the_file_or_restores_the_untitled_text)
{
    const QString file = write(QStringLiteral("doc.txt"), "text\n");
    auto session = open(file);
    append(*session, "unsaved");
    ASSERT_TRUE(session->discard_changes());
    EXPECT_EQ(session->document_bytes(), "text\n");
    EXPECT_FALSE(session->dirty());

    QVX_text_document_session untitled(QStringLiteral("doc-2"));
    untitled.initialize_from_text(QStringLiteral("first\r\nsecond"), QString());
    EXPECT_EQ(untitled.newline_mode(), QStringLiteral("crlf"));
    append(untitled, "more");
    // Changes the mode as well as the text, so that the discard has to restore both from the
    // initial text.
    untitled.set_newline_mode(QStringLiteral("lf"));
    ASSERT_TRUE(untitled.discard_changes());
    EXPECT_EQ(untitled.document_bytes(), "first\r\nsecond");
    EXPECT_EQ(untitled.newline_mode(), QStringLiteral("crlf"));
    EXPECT_FALSE(untitled.dirty());
}

}
}
